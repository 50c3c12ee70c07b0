// The trace log as a caller switches it on: where it goes, what a line says.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "pty_peer.h"
#include "tarkel_dll.h"
#include "test_support.h"

namespace tarkel::test {
namespace {

// Reads each file directly inside the folder into one list. The order between files is
// unspecified, so a caller that relies on line order needs a folder with a single file. A missing
// folder throws, which is why the first test asserts that the folder exists beforehand.
std::vector<std::string> Lines(const std::filesystem::path& folder) {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

// Gives the first match, or an empty string when nothing matches, so the checks on the result then
// fail instead of reading out of range.
std::string LineWith(const std::vector<std::string>& lines, const std::string& needle) {
    for (const std::string& line : lines) {
        if (line.find(needle) != std::string::npos) return line;
    }
    return {};
}

TEST(TraceLog, OneLinePerTransactionInTheMappedFolder) {
    TempDir state;
    ScopedEnv stateHome("XDG_STATE_HOME", state.Path().c_str());
    // The address picks the behaviour: 2 stays silent, and any other address gets two noise bytes
    // and then a refusal with status 0x04.
    PtyPeer peer([](const proto::Frame& r) {
        if (r.address == 2) return Script{};                          // absent device
        return Script{{{Bytes{0xEE, 0x5A}}, {AnswerTo(r, {0x04})}}};  // noise, then "no card"
    });
    ASSERT_EQ(Tarkel_setlog(1, "C:\\ovra\\tarkel\\"), TARKEL_OK);
    // The drive letter becomes a lower-case folder below the state home, and the trailing
    // backslash adds no level.
    const std::filesystem::path folder = state.Path() / "tarkel" / "log" / "c" / "ovra" / "tarkel";
    ASSERT_TRUE(std::filesystem::is_directory(folder));

    const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), 115200);
    ASSERT_NE(h, nullptr);
    // A refusal reaches the caller as the device's status byte added to the base code, here 4.
    EXPECT_EQ(Tarkel_EjectCardOut(h, 1, nullptr), TARKEL_ERR_DEVICE + 4);
    EXPECT_EQ(Tarkel_EjectCardOut(h, 2, nullptr), TARKEL_ERR_NO_ANSWER);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
    // Logging goes off before the failing open below, so the count of four lines also proves that
    // this open left no record.
    ASSERT_EQ(Tarkel_setlog(0, nullptr), TARKEL_OK);
    EXPECT_EQ(Tarkel_CommOpen(nullptr), nullptr);  // not logged any more

    const std::vector<std::string> lines = Lines(folder);
    ASSERT_EQ(lines.size(), 4u);  // open, two transactions, close
    const std::vector<std::filesystem::path> files{std::filesystem::directory_iterator(folder), {}};
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(tarkel_\d{8}\.log)")));

    // The space after the number keeps the search from matching a longer address such as 10.
    const std::string refused = LineWith(lines, "addr=1 ");
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} port=".*)");
    EXPECT_TRUE(std::regex_match(refused, stamp)) << refused;
    EXPECT_NE(refused.find("port=\"" + peer.SlavePath() + "\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("cmd=EJECT_OUT"), std::string::npos) << refused;
    EXPECT_NE(refused.find("tx=[A5 01 "), std::string::npos) << refused;
    // EE 5A is the noise and the second 5A starts the answer from address 1. The noise stays
    // visible in rx although discarded=2 counts it as skipped.
    EXPECT_NE(refused.find("rx=[EE 5A 5A 01 "), std::string::npos) << refused;
    EXPECT_NE(refused.find("discarded=2"), std::string::npos) << refused;
    EXPECT_NE(refused.find("result=DEVICE+NO_CARD"), std::string::npos) << refused;
    // The pattern is anchored at the end, so the duration has to be the last field of the line.
    EXPECT_TRUE(std::regex_search(refused, std::regex(R"( took=\d+\.\d{3}ms$)"))) << refused;

    const std::string silent = LineWith(lines, "addr=2 ");
    EXPECT_NE(silent.find("rx=[]"), std::string::npos) << silent;
    EXPECT_NE(silent.find("result=NO_ANSWER note=\"no answer\""), std::string::npos) << silent;
}

TEST(TraceLog, RefusedFoldersAndAnUnwritableLogLeaveCallsWorking) {
    TempDir state;
    ScopedEnv stateHome("XDG_STATE_HOME", state.Path().c_str());
    // Covers climbing out with dots in both path styles, a relative path, a drive without a slash,
    // an empty name and a control character.
    for (const char* folder : {"C:\\ovra\\..\\..\\etc", "/tmp/a/../b", "relative\\dir", "C:ovra", "", "C:\\a\nb"}) {
        EXPECT_EQ(Tarkel_setlog(1, folder), TARKEL_ERR_PARAM) << folder;
    }
    EXPECT_EQ(Tarkel_setlog(1, nullptr), TARKEL_ERR_PARAM);
    // A refused folder must not leave even a part of its path behind.
    EXPECT_TRUE(std::filesystem::is_empty(state.Path()));

    // A file where the log folder should be: the log cannot be written.
    const std::filesystem::path blocked = state.Path() / "blocked";
    { std::ofstream(blocked) << "x"; }
    // Switching on succeeds even though the path is a plain file, so the calls below run with a
    // log that cannot be written and must still return their normal results.
    ASSERT_EQ(Tarkel_setlog(1, blocked.c_str()), TARKEL_OK);
    PtyPeer peer([](const proto::Frame& r) { return Script{{{AnswerTo(r, {0x00})}}}; });
    const TARKEL_HANDLE h = Tarkel_CommOpen(peer.SlavePath().c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Tarkel_CaptureCardOut(h, 0, nullptr), TARKEL_OK);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
    Tarkel_setlog(0, nullptr);
}

// A late answer names the request it answers: on a bus polled in turn it
// carries the address of the device asked before, and the technician is to
// see a slow device, not an address conflict. One whose request is not among
// the port's latest says where it came from.
TEST(TraceLog, ALateAnswerNamesTheRequestItAnswers) {
    TempDir logs;
    std::optional<proto::Frame> first;  // the peer's thread alone touches it
    PtyPeer peer([&](const proto::Frame& r) {
        if (!first) {
            first = r;
            return Script{};  // too slow for the first call
        }
        proto::Frame stranger = r;
        stranger.address = 4;
        // The cast wraps at 256. If the first request had sequence 200, this one has 201 and the
        // stranger gets 301 - 256 = 45, the same value as (200 + 101) % 256 in the expected text.
        stranger.sequence = static_cast<std::uint8_t>(r.sequence + 100);
        const Bytes status{0x00, 0x00, '1', '0', '0', '0', 0};
        Bytes answers;
        // All three answers arrive in one piece with the valid one last, so the call has to pass
        // over two complete frames before it succeeds. Their order is also the order of the
        // remarks in the note.
        for (const proto::Frame& asked : {*first, stranger, r}) {
            const Bytes answer = AnswerTo(asked, status);
            answers.insert(answers.end(), answer.begin(), answer.end());
        }
        return Script{{{answers}}};
    });
    ASSERT_EQ(Tarkel_setlog(1, logs.Path().c_str()), TARKEL_OK);
    const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), 115200);
    ASSERT_NE(h, nullptr);
    StatusBlock block{};
    // The first call gets nothing and times out, which leaves its sequence open for the late
    // answer during the next call.
    EXPECT_EQ(Tarkel_QueryState(h, 0, &block, nullptr), TARKEL_ERR_NO_ANSWER);
    EXPECT_EQ(Tarkel_QueryState(h, 1, &block, nullptr), TARKEL_OK);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
    ASSERT_EQ(Tarkel_setlog(0, nullptr), TARKEL_OK);
    ASSERT_TRUE(first.has_value());

    // The note belongs to the call that received the late answers, so it is looked up under
    // address 1 and not under address 0, which was asked first.
    const std::string line = LineWith(Lines(logs.Path()), "addr=1 ");
    const int late = first->sequence;
    const std::string expected =
        "note=\"late answer to seq=" + std::to_string(late) +
        " (address 0, QUERY_STATE, 1 call before); late answer to seq=" + std::to_string((late + 101) % 256) +
        " (from address 4, no request of the latest 7)\"";
    EXPECT_NE(line.find(expected), std::string::npos) << line;
}

}  // namespace
}  // namespace tarkel::test
