// Opening, naming, owning and losing ports through the C interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "pty_peer.h"
#include "tarkel_trace.h"
#include "test_support.h"

namespace tarkel::test {
namespace {

// Plays the device in tests that only need a call to succeed: it answers each request with the
// single payload byte 0x00, which the calls report as TARKEL_OK.
Script Ok(const proto::Frame& r) { return Script{{{AnswerTo(r, {0x00})}}}; }

TEST(Handles, NullForgedClosedAndDoubleClosedHandlesFail) {
    PtyPeer peer(Ok);
    const TARKEL_HANDLE h = Tarkel_CommOpen(peer.SlavePath().c_str());
    ASSERT_NE(h, nullptr);
    unsigned char reply[TARKEL_REPLY_SIZE];
    int local = 0;
    const auto value = reinterpret_cast<std::uintptr_t>(h);
    // The offsets 0x10 and 0x1000 follow the handle's layout, where the slot counts in steps of
    // 0x10 and the generation in steps of 0x1000. A change of that layout has to change them too,
    // or these two near misses no longer test what they name.
    const TARKEL_HANDLE invalid[] = {
        nullptr,
        reinterpret_cast<TARKEL_HANDLE>(&local),  // a real address
        reinterpret_cast<TARKEL_HANDLE>(std::uintptr_t{0x9}),
        reinterpret_cast<TARKEL_HANDLE>(value + 0x10),    // next slot, same generation
        reinterpret_cast<TARKEL_HANDLE>(value + 0x1000),  // same slot, next generation
        reinterpret_cast<TARKEL_HANDLE>(~std::uintptr_t{0}),
    };
    for (TARKEL_HANDLE bad : invalid) {
        EXPECT_EQ(Tarkel_EjectCardOut(bad, 0, reply), TARKEL_ERR_HANDLE);
        EXPECT_EQ(Tarkel_CommClose(bad), TARKEL_ERR_HANDLE);
    }
    // Shows that none of the refused closes in the loop touched the live port.
    EXPECT_EQ(Tarkel_EjectCardOut(h, 0, reply), TARKEL_OK);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_ERR_HANDLE);
    EXPECT_EQ(Tarkel_EjectCardOut(h, 0, reply), TARKEL_ERR_HANDLE);

    // The slot is used again, but the old handle stays dead.
    const TARKEL_HANDLE again = Tarkel_CommOpen(peer.SlavePath().c_str());
    ASSERT_NE(again, nullptr);
    // If the two values were equal, an old copy of h would control the port of the new owner.
    EXPECT_NE(again, h);
    EXPECT_EQ(Tarkel_EjectCardOut(h, 0, reply), TARKEL_ERR_HANDLE);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_ERR_HANDLE);
    EXPECT_EQ(Tarkel_EjectCardOut(again, 0, reply), TARKEL_OK);
    EXPECT_EQ(Tarkel_CommClose(again), TARKEL_OK);
    // One request went out through h before its close and one through again; the refused calls
    // sent nothing.
    EXPECT_EQ(peer.Requests().size(), 2u);
}

TEST(Handles, APortIsOpenOnlyOnceAtATime) {
    PtyPeer peer(Ok);
    const TARKEL_HANDLE first = Tarkel_CommOpen(peer.SlavePath().c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Tarkel_CommOpen(peer.SlavePath().c_str()), nullptr);
    EXPECT_EQ(Tarkel_CommClose(first), TARKEL_OK);
    const TARKEL_HANDLE second = Tarkel_CommOpen(peer.SlavePath().c_str());
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(Tarkel_CommClose(second), TARKEL_OK);
}

// The calling thread's reason of its last open, as Tarkel_GetOpenError gives it.
struct Reason {
    int code;
    std::string text;
    int osError;
};

Reason LastReason() {
    char text[512];
    // Starts at -1, which no test expects, so a call that left it unwritten could not pass for the
    // 0 of a success.
    int osError = -1;
    const int code = Tarkel_GetOpenError(text, sizeof text, &osError);
    return {code, text, osError};
}

TEST(Handles, OpenRefusesBadNamesPathsAndRatesAndSaysWhy) {
    PtyPeer peer(Ok);
    TempDir dir;
    // COM names are looked up in this directory, so COM3 and COM4 below depend on what the test
    // puts there and not on the ports of the machine.
    ScopedEnv portDir("TARKEL_PORT_DIR", dir.Path().c_str());
    const std::string regularFile = (dir.Path() / "plain").string();
    {
        std::FILE* f = std::fopen(regularFile.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const std::string dangling = (dir.Path() / "COM4").string();
    // The target ttyUSB9 is never created. A symbolic link may point at nothing, so COM4 exists
    // while its device does not, and that gets a different code from COM3, which has no link at
    // all.
    std::filesystem::create_symlink(dir.Path() / "ttyUSB9", dangling);
    const std::string missing = (dir.Path() / "missing").string();
    // Keeps the port taken during the whole table for the busy case. The two bad rates use this
    // same port and still expect TARKEL_OPEN_BAD_BAUD, so a bad rate has to win over a busy port.
    const TARKEL_HANDLE held = Tarkel_CommOpen(peer.SlavePath().c_str());
    ASSERT_NE(held, nullptr);

    struct Case {
        const char* what;
        const char* port;
        int baud;
        int code;
        std::string inText;  // a part of the reason's text
        int osError;
    };
    const Case cases[] = {
        {"null name", nullptr, 9600, TARKEL_OPEN_BAD_NAME, "malformed port name", 0},
        {"empty name", "", 9600, TARKEL_OPEN_BAD_NAME, "malformed port name", 0},
        {"no COMn", "COMx", 9600, TARKEL_OPEN_BAD_NAME, "malformed port name", 0},
        {"not a terminal", regularFile.c_str(), 9600, TARKEL_OPEN_NOT_SERIAL, regularFile + " is not a serial port",
         ENOTTY},
        {"no such device", missing.c_str(), 9600, TARKEL_OPEN_NO_SUCH_PORT, "no such device: " + missing, ENOENT},
        {"no link", "COM3", 9600, TARKEL_OPEN_NO_SUCH_PORT,
         "no such port: " + (dir.Path() / "COM3").string() + " is missing; make it with: tarkel_ports link COM3", 0},
        {"dangling link", "COM4", 9600, TARKEL_OPEN_DANGLING_LINK,
         dangling + " is a link to a device that is not there", ENOENT},
        {"held by another open", peer.SlavePath().c_str(), 9600, TARKEL_OPEN_BUSY,
         "another program holds " + peer.SlavePath(), EWOULDBLOCK},
        {"odd rate", peer.SlavePath().c_str(), 12345, TARKEL_OPEN_BAD_BAUD, "unsupported baud rate", 0},
        {"negative rate", peer.SlavePath().c_str(), -9600, TARKEL_OPEN_BAD_BAUD, "unsupported baud rate", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tarkel_CommOpenWithBaud(c.port, c.baud), nullptr) << c.what;
        const Reason reason = LastReason();
        EXPECT_EQ(reason.code, c.code) << c.what << ": " << reason.text;
        EXPECT_NE(reason.text.find(c.inText), std::string::npos) << c.what << ": " << reason.text;
        EXPECT_EQ(reason.osError, c.osError) << c.what;
    }
    // Has to come before the loop over the rates, which opens the same port and would otherwise be
    // refused as busy. Each pass closes its handle for the same reason.
    EXPECT_EQ(Tarkel_CommClose(held), TARKEL_OK);
    for (int baud : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
        const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), baud);
        EXPECT_NE(h, nullptr) << baud;
        // A success clears the reason of the failure before it.
        const Reason reason = LastReason();
        // The first pass is the telling one: the table ended with the rate -9600, so
        // TARKEL_OPEN_BAD_BAUD and its text were still stored when 1200 was opened.
        EXPECT_EQ(reason.code, TARKEL_OPEN_OK) << baud;
        EXPECT_EQ(reason.text, "") << baud;
        EXPECT_EQ(reason.osError, 0) << baud;
        EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
    }
}

// Each thread reads the reason of its own opens, as with errno: a failure on
// one thread leaves another thread's reason as it was.
TEST(Handles, EachThreadKeepsTheReasonOfItsOwnOpen) {
    // Leaves TARKEL_OPEN_BAD_NAME on this thread. The other thread ends with a different code,
    // TARKEL_OPEN_NO_SUCH_PORT, so a reason shared between threads would show in the check after
    // the join.
    EXPECT_EQ(Tarkel_CommOpenWithBaud("COMx", 9600), nullptr);
    std::thread other([] {
        EXPECT_EQ(LastReason().code, TARKEL_OPEN_OK) << "nothing opened on this thread yet";
        EXPECT_EQ(Tarkel_CommOpenWithBaud("/nonexistent/ttyUSB0", 9600), nullptr);
        EXPECT_EQ(LastReason().code, TARKEL_OPEN_NO_SUCH_PORT);
    });
    other.join();
    EXPECT_EQ(LastReason().code, TARKEL_OPEN_BAD_NAME);
    // Without buffers only the code comes back.
    EXPECT_EQ(Tarkel_GetOpenError(nullptr, 0, nullptr), TARKEL_OPEN_BAD_NAME);
}

TEST(Handles, ComNameOpensTheLinkInThePortDirectory) {
    PtyPeer peer(Ok);
    TempDir dir;
    ScopedEnv portDir("TARKEL_PORT_DIR", dir.Path().c_str());
    std::filesystem::create_symlink(peer.SlavePath(), dir.Path() / "COM7");
    // The link is spelled COM7 on disk, so on a case-sensitive file system com7 works only if the
    // library maps the name to upper case.
    for (const char* name : {"COM7", "com7"}) {
        const TARKEL_HANDLE h = Tarkel_CommOpen(name);
        ASSERT_NE(h, nullptr) << name;
        unsigned char reply[TARKEL_REPLY_SIZE];
        EXPECT_EQ(Tarkel_ClearRecycleCount(h, 2, reply), TARKEL_OK);
        EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
    }
    EXPECT_EQ(peer.Requests().size(), 2u);
}

// A missing link is no port, and so is a missing folder of links (udev
// removes it with its last link while the adapter is away): nothing else is
// tried, least of all the legacy port of the same number.
TEST(Handles, AMissingLinkOrPortDirectoryIsNoSuchPort) {
    TempDir dir, logs;
    ScopedEnv notChosen("TARKEL_LEGACY_PORTS", nullptr);
    // The first directory exists but is empty, the second is never created; both must end in the
    // same kind of message.
    for (const std::filesystem::path& portDir : {dir.Path(), dir.Path() / "removed-by-udev"}) {
        ScopedEnv portDirEnv("TARKEL_PORT_DIR", portDir.c_str());
        ASSERT_EQ(Tarkel_setlog(1, logs.Path().c_str()), TARKEL_OK);
        EXPECT_EQ(Tarkel_CommOpen("COM1"), nullptr);
        ASSERT_EQ(Tarkel_setlog(0, nullptr), TARKEL_OK);
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logs.Path())) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), {});
        }
        // The message holds the full path of the link, so a line left in the logs by the first
        // pass cannot satisfy the second, which looks for COM1 under removed-by-udev.
        EXPECT_NE(text.find("no such port: " + (portDir / "COM1").string() + " is missing"), std::string::npos) << text;
        EXPECT_EQ(text.find("/dev/ttyS0 at "), std::string::npos) << "nothing else was tried: " << text;
    }
}

TEST(Handles, PortDisappearingMidTransactionFailsThisAndLaterCalls) {
    // The device reads the request, sends half an answer and vanishes.
    PtyPeer peer([](const proto::Frame& r) {
        const Bytes answer = AnswerTo(r, {0x00});
        // Four bytes are too few for a whole frame, so no answer can be accepted before the line
        // goes. The true after the steps makes the device vanish.
        return Script{{{Bytes(answer.begin(), answer.begin() + 4)}}, true};
    });
    const TARKEL_HANDLE h = Tarkel_CommOpen(peer.SlavePath().c_str());
    ASSERT_NE(h, nullptr);
    unsigned char reply[TARKEL_REPLY_SIZE] = {};
    EXPECT_EQ(Tarkel_EjectCardFront(h, 1, reply), TARKEL_ERR_PORT_GONE);
    // The device did send bytes, but the first byte of the zeroed buffer must still be 0 after the
    // failed call.
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(Tarkel_EjectCardFront(h, 1, reply), TARKEL_ERR_PORT_GONE);
    EXPECT_EQ(peer.Requests().size(), 1u);  // the second call did not try the dead line
    // Losing the device does not end the handle: the caller still owns it, and closing it
    // succeeds.
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
}

}  // namespace
}  // namespace tarkel::test
