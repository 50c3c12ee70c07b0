/*
 * Replaces the device library's C functions with scripted ones that touch no port. A test first
 * sets results, versions, status blocks and so on; the device functions then pack their arguments
 * into a Call and pass it to Record, which logs it, runs the test's hook and returns the scripted
 * result. Output buffers are filled afterwards from tables keyed by address. g_mutex guards the
 * script and the call log, while the trace handler has a mutex of its own and is not touched by
 * Reset.
 */
#include "fake_tarkel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace tarkel::fake {
namespace {

// Everything a test can set sits in this one struct, so Reset restores all defaults by assigning a
// new one. By default openable is empty, so every open fails until SetOpenablePorts is called.
struct Script {
    std::vector<Call> calls;
    std::map<std::string, int> results;
    std::map<std::pair<std::string, int>, int> addressResults;
    std::set<std::string> openable;
    std::map<int, std::string> versions;
    std::map<int, StatusBlock> statuses;
    std::map<int, std::string> barcodes;
    std::map<int, std::uint8_t> counts;
    BlockOnFailure blockOnFailure = BlockOnFailure::Leave;
    std::function<void(const Call&)> hook;
    int openErrorCode = TARKEL_OPEN_NO_SUCH_PORT;
    std::string openErrorText = "no such port";
};

// Not recursive: ResultFor expects it to be held already, whereas Lookup locks it itself and must
// be called without it.
std::mutex g_mutex;
Script g_script;

// The reason of the last open, per thread as the library keeps it.
struct LastOpen {
    int code = TARKEL_OPEN_OK;
    std::string text;
};
// A thread sees only the outcome of its own opens, and Reset does not clear it.
thread_local LastOpen t_lastOpen;

std::mutex g_traceMutex;
TarkelTraceHandler g_traceHandler = nullptr;  // guarded by g_traceMutex
void* g_traceContext = nullptr;               // guarded by g_traceMutex

// A result for the exact address wins over one for the function, and without either the call
// succeeds. With 5 set for a function and 0 for the same function at address 3, address 3 gets 0
// and the others get 5.
int ResultFor(const std::string& function, int address) {
    auto byAddress = g_script.addressResults.find({function, address});
    if (byAddress != g_script.addressResults.end()) return byAddress->second;
    auto all = g_script.results.find(function);
    return all != g_script.results.end() ? all->second : TARKEL_OK;
}

// Records the call, runs the hook outside the lock, and returns the scripted result.
int Record(Call call) {
    std::function<void(const Call&)> hook;
    int result;
    {
        std::lock_guard lock(g_mutex);
        g_script.calls.push_back(call);
        // Hook and result are both taken under the lock. The hook can therefore call Calls or
        // SetResult without a deadlock, but a result it sets counts only from the next call on.
        hook = g_script.hook;
        result = ResultFor(call.function, call.address);
    }
    if (hook) hook(call);
    return result;
}

// Returns false and leaves `out` as it was if nothing is scripted for the address.
template <class T>
bool Lookup(const std::map<int, T>& table, int address, T& out) {
    std::lock_guard lock(g_mutex);
    auto it = table.find(address);
    if (it == table.end()) return false;
    out = it->second;
    return true;
}

// Cuts at the capacity and adds no terminating zero: "1.0" writes three bytes and leaves the rest
// of the buffer alone. A null buffer is skipped.
void CopyBytes(const std::string& bytes, void* buffer, std::size_t capacity) {
    if (buffer) std::memcpy(buffer, bytes.data(), std::min(bytes.size(), capacity));
}

Call DeviceCall(const char* function, TARKEL_HANDLE h, int addr, std::vector<long long> args,
                const unsigned char* reply) {
    Call call;
    call.function = function;
    call.handle = h;
    // Only the low byte counts, here and in the table lookups: 259 is recorded as 3 and -1 as 255.
    call.address = addr & 0xFF;
    call.args = std::move(args);
    // Only whether a reply buffer was passed is noted; nothing is written to it.
    call.replyPassed = reply != nullptr;
    return call;
}

TARKEL_HANDLE Open(const char* function, const char* port, std::vector<long long> args) {
    Call call;
    call.function = function;
    call.text = port ? port : "";
    call.args = std::move(args);
    bool openable;
    {
        std::lock_guard lock(g_mutex);
        // Decided before the hook runs, so a hook that changes the openable ports affects only
        // later opens. Record's result is ignored, which means SetResult has no influence on
        // opening.
        openable = g_script.openable.count(call.text) != 0;
        t_lastOpen = openable ? LastOpen{} : LastOpen{g_script.openErrorCode, g_script.openErrorText};
    }
    Record(call);
    return openable ? HandleFor(call.text) : nullptr;
}

}  // namespace

void Reset() {
    std::lock_guard lock(g_mutex);
    g_script = Script{};
}

std::vector<Call> Calls() {
    std::lock_guard lock(g_mutex);
    return g_script.calls;
}

std::vector<Call> CallsOf(const std::string& function) {
    std::vector<Call> out;
    // Calls returns a copy, so the loop runs without the lock.
    for (auto& call : Calls())
        if (call.function == function) out.push_back(call);
    return out;
}

void SetResult(const std::string& function, int result) {
    std::lock_guard lock(g_mutex);
    g_script.results[function] = result;
}

void SetResult(const std::string& function, int address, int result) {
    std::lock_guard lock(g_mutex);
    g_script.addressResults[{function, address}] = result;
}

void SetOpenablePorts(std::set<std::string> names) {
    std::lock_guard lock(g_mutex);
    g_script.openable = std::move(names);
}

// The same name gives the same value within a run, so a test can compare handles. A hash of
// 0x12345 leaves 0x2345, times 16 is 0x23450, plus 0x1000 is 0x24450. The smallest value is
// 0x1000, so the handle is never null.
TARKEL_HANDLE HandleFor(const std::string& portName) {
    // A distinct, recognisable non-null value per name.
    std::size_t value = 0x1000 + std::hash<std::string>{}(portName) % 0x10000 * 16;
    return reinterpret_cast<TARKEL_HANDLE>(value);
}

void SetVersion(int address, std::string bytes) {
    std::lock_guard lock(g_mutex);
    g_script.versions[address] = std::move(bytes);
}

void SetStatus(int address, const StatusBlock& block) {
    std::lock_guard lock(g_mutex);
    g_script.statuses[address] = block;
}

void SetBarcode(int address, std::string bytes) {
    std::lock_guard lock(g_mutex);
    g_script.barcodes[address] = std::move(bytes);
}

void SetRetainCount(int address, std::uint8_t count) {
    std::lock_guard lock(g_mutex);
    g_script.counts[address] = count;
}

void SetBlockOnFailure(BlockOnFailure mode) {
    std::lock_guard lock(g_mutex);
    g_script.blockOnFailure = mode;
}

// An empty function removes the hook.
void SetCallHook(std::function<void(const Call&)> hook) {
    std::lock_guard lock(g_mutex);
    g_script.hook = std::move(hook);
}

void SetOpenError(int code, std::string text) {
    std::lock_guard lock(g_mutex);
    g_script.openErrorCode = code;
    g_script.openErrorText = std::move(text);
}

bool TraceHandlerInstalled() {
    std::lock_guard lock(g_traceMutex);
    return g_traceHandler != nullptr;
}

// Copies handler and context together under the lock and calls outside it, so the handler may
// replace itself. Returns false if none is installed.
bool EmitTrace(const TarkelTraceRecord& record) {
    TarkelTraceHandler handler;
    void* context;
    {
        std::lock_guard lock(g_traceMutex);
        handler = g_traceHandler;
        context = g_traceContext;
    }
    if (handler == nullptr) return false;
    handler(&record, context);
    return true;
}

}  // namespace tarkel::fake

using namespace tarkel::fake;

extern "C" {

// A null handler uninstalls the current one.
int Tarkel_SetTraceHandler(TarkelTraceHandler handler, void* context) {
    std::lock_guard lock(g_traceMutex);
    g_traceHandler = handler;
    g_traceContext = context;
    return TARKEL_OK;
}

// Not recorded as a call: it asks the library nothing about the bus.
int Tarkel_GetOpenError(char* text, int size, int* osError) {
    if (text != nullptr && size > 0) {
        // Keeps one byte for the zero: with size 5, "no such port" becomes "no s". The check for
        // size > 0 keeps the subtraction from wrapping.
        const std::size_t n = std::min(t_lastOpen.text.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(text, t_lastOpen.text.data(), n);
        text[n] = '\0';
    }
    if (osError != nullptr) *osError = 0;
    return t_lastOpen.code;
}

int Tarkel_setlog(int enable, const char* folder) {
    Call call;
    call.function = "Tarkel_setlog";
    call.args = {enable};
    call.text = folder ? folder : "";
    return Record(call);
}

TARKEL_HANDLE Tarkel_CommOpen(const char* port) { return Open("Tarkel_CommOpen", port, {}); }

TARKEL_HANDLE Tarkel_CommOpenWithBaud(const char* port, int baud) {
    return Open("Tarkel_CommOpenWithBaud", port, {baud});
}

int Tarkel_CommClose(TARKEL_HANDLE h) {
    Call call;
    call.function = "Tarkel_CommClose";
    call.handle = h;
    return Record(call);
}

int Tarkel_Reset(TARKEL_HANDLE h, int addr, char* version, unsigned char* reply) {
    int result = Record(DeviceCall("Tarkel_Reset", h, addr, {}, reply));
    std::string text;
    // After a failure, or with no version scripted, the caller's buffer stays untouched.
    if (result == TARKEL_OK && Lookup(g_script.versions, addr & 0xFF, text))
        CopyBytes(text, version, TARKEL_VERSION_SIZE);
    return result;
}

int Tarkel_QueryState(TARKEL_HANDLE h, int addr, StatusBlock* block, unsigned char* reply) {
    int result = Record(DeviceCall("Tarkel_QueryState", h, addr, {}, reply));
    bool fill = result == TARKEL_OK;
    // Lets a test choose whether a failed query still fills the block. The lock ends with these
    // braces because Lookup takes it again.
    if (!fill) {
        std::lock_guard lock(g_mutex);
        fill = g_script.blockOnFailure == BlockOnFailure::Fill;
    }
    StatusBlock scripted;
    if (fill && block && Lookup(g_script.statuses, addr & 0xFF, scripted)) *block = scripted;
    return result;
}

int Tarkel_MoveCard(TARKEL_HANDLE h, int addr, int position) {
    return Record(DeviceCall("Tarkel_MoveCard", h, addr, {position}, nullptr));
}

// #name records the exported name itself, which is the key SetResult has to use.
#define TARKEL_FAKE_SIMPLE(name) \
  int name(TARKEL_HANDLE h, int addr, unsigned char* reply) { return Record(DeviceCall(#name, h, addr, {}, reply)); }
TARKEL_FAKE_SIMPLE(Tarkel_EjectCardFront)
TARKEL_FAKE_SIMPLE(Tarkel_EjectCardOut)
TARKEL_FAKE_SIMPLE(Tarkel_CaptureCardBack)
TARKEL_FAKE_SIMPLE(Tarkel_CaptureCardOut)
TARKEL_FAKE_SIMPLE(Tarkel_ClearRecycleCount)
#undef TARKEL_FAKE_SIMPLE

#define TARKEL_FAKE_ONE_VALUE(name)                                      \
  int name(TARKEL_HANDLE h, int addr, int value, unsigned char* reply) { \
    return Record(DeviceCall(#name, h, addr, {value}, reply));           \
  }
TARKEL_FAKE_ONE_VALUE(Tarkel_SetCardTerminationPos)
TARKEL_FAKE_ONE_VALUE(Tarkel_EnableWork)
TARKEL_FAKE_ONE_VALUE(Tarkel_SetMacAddr)
TARKEL_FAKE_ONE_VALUE(Tarkel_SetAutoEjectTime)
TARKEL_FAKE_ONE_VALUE(Tarkel_SetBarcode)
#undef TARKEL_FAKE_ONE_VALUE

int Tarkel_ReadRecycleCount(TARKEL_HANDLE h, int addr, unsigned char* count, unsigned char* reply) {
    int result = Record(DeviceCall("Tarkel_ReadRecycleCount", h, addr, {}, reply));
    std::uint8_t scripted;
    if (result == TARKEL_OK && count && Lookup(g_script.counts, addr & 0xFF, scripted)) *count = scripted;
    return result;
}

int Tarkel_MacInit(TARKEL_HANDLE h, int addr, int code, int reserved, unsigned char* reply) {
    return Record(DeviceCall("Tarkel_MacInit", h, addr, {code, reserved}, reply));
}

int Tarkel_ReadBarcode(TARKEL_HANDLE h, int addr, char* data, int* length, unsigned char* reply) {
    int result = Record(DeviceCall("Tarkel_ReadBarcode", h, addr, {}, reply));
    std::string bytes;
    if (result == TARKEL_OK && Lookup(g_script.barcodes, addr & 0xFF, bytes)) {
        CopyBytes(bytes, data, TARKEL_BARCODE_SIZE);
        // Gives the length after the cut; as the data carries no terminating zero, this is how the
        // caller knows where it ends.
        if (length) *length = static_cast<int>(std::min<std::size_t>(bytes.size(), TARKEL_BARCODE_SIZE));
    }
    return result;
}

}  // extern "C"
