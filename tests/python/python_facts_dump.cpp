// python_facts_dump: the C++ side of the tables that the Python package keeps
// as data of its own (python/tarkel/bus_facts.py, status.py, device_text.py),
// printed as JSON for test_bus_facts.py to hold the Python ones against:
// addresses, baud rates, command codes, status names, the result name of
// every code a call can return, the texts of the status fields (the
// console's status labels) in both languages for a set of status blocks, the
// kinds of a failed open and port names as messages show them.
//
//   python_facts_dump             the JSON object on standard output
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "bus_facts.h"
#include "connect_messages.h"
#include "message.h"
#include "port_url.h"
#include "protocol/commands.h"
#include "status_decode.h"
#include "tarkel_dll.h"

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string Quoted(const QString& text) { return Quoted(text.toStdString()); }

// Blocks that reach every branch of the status decoding: each sensor bit
// alone and together, '0', '1' and other values in the character bytes, and
// eject times 0, 17 and 255.
std::vector<StatusBlock> SampleBlocks() {
    std::vector<StatusBlock> blocks;
    const unsigned char values[] = {'0', '1', '2', 0, 0xFF};
    for (unsigned sensors = 0; sensors < 8; ++sensors) {
        for (const unsigned char value : values) {
            StatusBlock block{};
            block.sensors = static_cast<unsigned char>(sensors);
            block.cardInPosition = value;
            block.enterCardState = sensors % 2 ? '1' : value;
            block.machineState = sensors % 3 ? value : '0';
            block.cardPosition = sensors % 4 ? '1' : value;
            block.autoEjectTime = static_cast<unsigned char>(sensors == 7 ? 255 : sensors * 17 % 60);
            blocks.push_back(block);
        }
    }
    return blocks;
}

std::string StatusTexts(const StatusBlock& block) {
    std::string out = "[";
    const char* separator = "";
    for (const tarkel::StatusText& status : tarkel::DecodeStatus(block)) {
        out += separator + Quoted(status.text);
        separator = ",";
    }
    return out + "]";
}

}  // namespace

int main() {
    namespace bus = tarkel::bus;
    namespace proto = tarkel::proto;
    std::string out = "{\"addressCount\":" + std::to_string(bus::kAddressCount) + ",\"baudRates\":[";
    for (std::size_t i = 0; i < bus::kBaudRates.size(); ++i) {
        out += (i ? "," : "") + std::to_string(bus::kBaudRates[i]);
    }
    out += std::string("],\"defaultBaud\":") + std::to_string(TARKEL_DEFAULT_BAUD) + ",\"commands\":{";
    const char* separator = "";
    for (const proto::CommandInfo& info : proto::AllCommands()) {
        out += separator + Quoted(std::string(info.name)) + ":" + std::to_string(proto::ToByte(info.command));
        separator = ",";
    }
    // Every code a call returns, the refusals with every status byte, and
    // codes around them that the library does not document.
    out += "},\"resultNames\":{";
    separator = "";
    for (int result = -2; result <= TARKEL_ERR_DEVICE + 0x101; ++result) {
        out += separator + Quoted(std::to_string(result)) + ":" + Quoted(bus::ResultName(result));
        separator = ",";
    }
    out += "},\"statusBlocks\":[";
    separator = "";
    for (const StatusBlock& block : SampleBlocks()) {
        out += separator;
        out += "{\"bytes\":[";
        const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
        for (int i = 0; i < 6; ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
        g_english = 1;
        out += "],\"english\":" + StatusTexts(block);
        g_english = 0;
        out += ",\"chinese\":" + StatusTexts(block) + "}";
        separator = ",";
    }
    // The kinds of a failed open (codes 1..), and names as messages show them.
    out += "],\"openFailures\":[";
    for (int code = 1; code < static_cast<int>(tarkel::kOpenFailureKinds.size()); ++code)
        out += (code > 1 ? "," : "") + Quoted(std::string(tarkel::kOpenFailureKinds[code].english));
    out += "],\"redactedNames\":{";
    separator = "";
    for (const char* name :
         {"COM3", "/dev/ttyUSB0", "/dev/serial/by-id/usb-A@B", "rfc2217://kiosk:4001", "rfc2217://u:se?cret@host:1",
          "tcp://a@b@host:2", "rfc2217:/u:pw@host:1", "\\\\.\\COM3@x", "@"}) {
        out += separator + Quoted(std::string(name)) + ":" + Quoted(bus::RedactedPortName(name));
        separator = ",";
    }
    out += "}}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}
