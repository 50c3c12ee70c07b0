// Capture files read back by tshark with our dissector (wireshark/tarkel.lua):
//   - a run of the library against the in-process simulator, with injected
//     refusals, lost requests and corrupted answers, captured through the
//     trace hook: every request and answer decodes with the address and
//     command the simulator counted, answers pair with their requests, and
//     exactly the corrupted answers show a bad checksum;
//   - a scripted line: bytes before an answer decode as discarded, the
//     answer still pairs with its request;
//   - the simulator's echo and noise with every kind of corrupted answer, in
//     one pass of tshark: every packet's direction from its flags, the echo
//     and the noise marked as such, every corrupted answer found with the
//     reason the library refused it;
//   - a call that met PORT_GONE: its request carries the result;
//   - a scripted file of every kind the fixes were about (request-shaped
//     noise, bad answer data before the answer, a cut-off frame, a call that
//     met PORT_GONE, two ports): display filters count what the library said,
//     a user's own packet comments change no verdict, and tshark -2 pairs each
//     request with its accepted answer on its own port, also once mergecap
//     has interleaved two ports' captures.
// Skipped when tshark is not installed (CI installs it through scripts/deps.sh).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bus_simulator.h"
#include "capture_file.h"
#include "pcapng_writer.h"
#include "protocol/commands.h"
#include "pty_peer.h"
#include "tarkel_dll.h"
#include "tarkel_trace.h"
#include "test_support.h"
#include "trace_record_maker.h"
#include "traced_call.h"

namespace tarkel::test {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / program;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// One packet as tshark decodes it.
struct Decoded {
    int number = 0;
    std::string port;
    std::string comment;
    std::string kind;  // "request", "answer", or empty for bytes outside any frame
    int address = -1, command = -1, sequence = -1;
    std::string checksum;  // "1" good, "0" bad
    int requestIn = 0, answerIn = 0;
    std::string discarded;
};

const char* const kFields[] = {"frame.number",      "frame.interface_name", "frame.comment",   "tarkel.kind",
                               "tarkel.address",    "tarkel.command",       "tarkel.sequence", "tarkel.checksum.status",
                               "tarkel.request_in", "tarkel.answer_in",     "tarkel.discarded"};

int Number(const std::string& text) { return text.empty() ? -1 : static_cast<int>(std::stol(text, nullptr, 0)); }

// The fields of every packet as tshark with the dissector decodes them, one
// row a packet, one cell a field (empty where the packet has none). Two
// passes, so that a request also knows the frame of its answer.
std::vector<std::vector<std::string>> TsharkRows(const std::string& tshark, const fs::path& capture, bool twoPasses,
                                                 const std::vector<std::string>& fields,
                                                 const std::string& filter = {}) {
    std::string command = "'" + tshark + "'" + (twoPasses ? " -2" : "") + " -X lua_script:'" TARKEL_DISSECTOR "' -r '" +
                          capture.string() + "' -T fields -E separator=/t -E occurrence=f";
    if (!filter.empty()) command += " -Y '" + filter + "'";
    for (const std::string& field : fields) command += " -e " + field;
    command += " 2>/dev/null";
    std::vector<std::vector<std::string>> rows;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return rows;
    std::string output;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::stringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::stringstream cellText(line);
        for (std::string cell; std::getline(cellText, cell, '\t');) cells.push_back(cell);
        cells.resize(fields.size());
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::vector<Decoded> Tshark(const std::string& tshark, const fs::path& capture) {
    std::vector<Decoded> packets;
    for (const auto& cells :
         TsharkRows(tshark, capture, true, std::vector<std::string>(std::begin(kFields), std::end(kFields)))) {
        Decoded d;
        d.number = Number(cells[0]);
        d.port = cells[1];
        d.comment = cells[2];
        d.kind = cells[3];
        d.address = Number(cells[4]);
        d.command = Number(cells[5]);
        d.sequence = Number(cells[6]);
        d.checksum = cells[7];
        d.requestIn = Number(cells[8]);
        d.answerIn = Number(cells[9]);
        d.discarded = cells[10];
        packets.push_back(d);
    }
    return packets;
}

class CaptureWithTshark : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> found = FindOnPath("tshark");
        if (!found) GTEST_SKIP() << "tshark is not installed (apt-get install tshark); CI installs it";
        tshark_ = *found;
    }

    // Installs a capture into `file` for the life of the returned guard.
    void StartCapture(const fs::path& file) {
        ASSERT_TRUE(capture_.Open(file.string())) << capture_.Error();
        ASSERT_EQ(Tarkel_SetTraceHandler(&capture::CaptureFile::Handler, &capture_), TARKEL_OK);
    }
    void StopCapture() {
        ASSERT_EQ(Tarkel_SetTraceHandler(nullptr, nullptr), TARKEL_OK);
        ASSERT_TRUE(capture_.Close()) << capture_.Error();
    }

    TempDir temp_;
    std::string tshark_;
    capture::CaptureFile capture_;
};

TEST_F(CaptureWithTshark, ASimulatorRunDecodesAsTheSimulatorCountedIt) {
    ScopedEnv portDir("TARKEL_PORT_DIR", (temp_.Path() / "ports").c_str());
    sim::SimOptions options;
    options.bus.devices = {0, 3, 12};
    options.bus.seed = 14;
    options.bus.faults.corruptRate = 0.15;
    options.bus.faults.failRate[proto::ToByte(proto::Command::EjectOut)] = {0.3, proto::Status::Busy};
    options.bus.faults.dropRate[proto::ToByte(proto::Command::ReadRecycleCount)] = 0.2;
    options.line.comNumber = 7;
    options.line.portDir = temp_.Path() / "ports";
    sim::BusSimulator simulator;
    simulator.Start(options);

    const fs::path file = temp_.Path() / "run.pcapng";
    StartCapture(file);
    const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud("COM7", 115200);
    ASSERT_NE(h, nullptr);
    unsigned char reply[TARKEL_REPLY_SIZE];
    for (int address = 0; address <= 4; ++address) {  // a short probe: 1, 2 and 4 stay silent
        char version[TARKEL_VERSION_SIZE] = {};
        Tarkel_Reset(h, address, version, reply);
    }
    for (int round = 0; round < 6; ++round) {
        for (int address : {0, 3, 12}) {
            StatusBlock block{};
            unsigned char count = 0;
            Tarkel_QueryState(h, address, &block, reply);
            Tarkel_EjectCardOut(h, address, reply);
            Tarkel_ReadRecycleCount(h, address, &count, reply);
            Tarkel_SetAutoEjectTime(h, address, round, reply);
        }
    }
    EXPECT_EQ(Tarkel_SetAutoEjectTime(h, 16, 5, reply), TARKEL_ERR_PARAM);  // sends nothing
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
    StopCapture();
    const sim::SimRecord record = simulator.Record();
    simulator.Stop();

    const std::vector<Decoded> packets = Tshark(tshark_, file);
    ASSERT_FALSE(packets.empty());
    using Key = std::tuple<int, int>;  // address, command
    std::map<Key, std::uint64_t> requests, goodAnswers, badAnswers;
    std::map<int, const Decoded*> byNumber;
    for (const Decoded& p : packets) byNumber[p.number] = &p;
    for (const Decoded& p : packets) {
        SCOPED_TRACE("frame " + std::to_string(p.number));
        EXPECT_EQ(p.port, "COM7");
        ASSERT_TRUE(p.kind == "request" || p.kind == "answer") << "bytes outside any frame";
        const Key key{p.address, p.command};
        if (p.kind == "request") {
            ++requests[key];
            EXPECT_EQ(p.checksum, "1");
            continue;
        }
        if (p.checksum == "0") {
            ++badAnswers[key];
            EXPECT_FALSE(p.comment.empty()) << "the library discarded it";
            continue;
        }
        ++goodAnswers[key];
        ASSERT_TRUE(byNumber.count(p.requestIn)) << "an answer without its request";
        const Decoded& request = *byNumber[p.requestIn];
        EXPECT_EQ(request.kind, "request");
        EXPECT_EQ(std::tie(request.address, request.command, request.sequence),
                  std::tie(p.address, p.command, p.sequence));
        EXPECT_EQ(request.answerIn, p.number);
    }

    std::map<Key, std::uint64_t> seen, answered, corrupted;
    std::uint64_t refusals = 0, corruptions = 0;
    for (int address = 0; address < 16; ++address) {
        for (const auto& [command, counts] : record.addresses[static_cast<std::size_t>(address)].commands) {
            const Key key{address, command};
            seen[key] = counts.seen;
            if (counts.ok + counts.Refused()) answered[key] = counts.ok + counts.Refused();
            if (counts.corrupted) corrupted[key] = counts.corrupted;
            refusals += counts.Refused();
            corruptions += counts.corrupted;
        }
    }
    EXPECT_EQ(requests, seen);
    EXPECT_EQ(goodAnswers, answered);
    EXPECT_EQ(badAnswers, corrupted);
    // The run did meet the faults it is about.
    EXPECT_GT(refusals, 0u);
    EXPECT_GT(corruptions, 0u);
    EXPECT_EQ(seen.count(Key(1, proto::ToByte(proto::Command::Reset))), 1u) << "the silent address was asked";
}

TEST_F(CaptureWithTshark, BytesBeforeAnAnswerDecodeAsDiscarded) {
    PtyPeer peer([](const proto::Frame& r) { return Script{{{Bytes{0xEE, 0x13}}, {AnswerTo(r, {0x00, 0x2A})}}}; });
    const fs::path file = temp_.Path() / "noisy.pcapng";
    StartCapture(file);
    const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), 115200);
    ASSERT_NE(h, nullptr);
    unsigned char count = 0;
    EXPECT_EQ(Tarkel_ReadRecycleCount(h, 4, &count, nullptr), TARKEL_OK);
    EXPECT_EQ(count, 0x2A);
    EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
    StopCapture();

    const std::vector<Decoded> packets = Tshark(tshark_, file);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].kind, "request");
    EXPECT_EQ(packets[0].address, 4);
    EXPECT_EQ(packets[0].command, 0x40);
    EXPECT_EQ(packets[0].answerIn, 3);
    EXPECT_EQ(packets[1].kind, "");
    EXPECT_EQ(packets[1].discarded, "ee13");
    EXPECT_EQ(packets[1].comment, "tarkel-segment: noise") << "the tool's own record comes first";
    EXPECT_EQ(packets[2].kind, "answer");
    EXPECT_EQ(packets[2].checksum, "1");
    EXPECT_EQ(packets[2].requestIn, 1);
    EXPECT_EQ(packets[2].port, peer.SlavePath());
}

// One packet as a single pass of tshark decodes it, by the dissector's own fields.
struct Verdict {
    std::string direction, verdict, echo, noise, checksum;
    int requestIn = 0;
};

std::vector<Verdict> SinglePass(const std::string& tshark, const fs::path& capture) {
    std::vector<Verdict> packets;
    for (const auto& cells : TsharkRows(tshark, capture, false,
                                        {"tarkel.direction", "tarkel.verdict", "tarkel.echo", "tarkel.noise",
                                         "tarkel.checksum.status", "tarkel.request_in"}))
        packets.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], Number(cells[5])});
    return packets;
}

struct CorruptionCase {
    sim::CorruptKind kind;
    const char* verdict;  // what the library calls such an answer
};

TEST_F(CaptureWithTshark, EchoNoiseAndEveryKindOfCorruptedAnswerShowAsWhatTheyWere) {
    const CorruptionCase cases[] = {
        {sim::CorruptKind::Checksum, "bad checksum"},
        {sim::CorruptKind::Address, "wrong address"},
        {sim::CorruptKind::Sequence, "wrong sequence"},
        {sim::CorruptKind::Command, "wrong command"},
    };
    ScopedEnv portDir("TARKEL_PORT_DIR", (temp_.Path() / "ports").c_str());
    for (const CorruptionCase& c : cases) {
        SCOPED_TRACE(c.verdict);
        sim::SimOptions options;
        options.bus.devices = {2, 9};
        options.bus.seed = 41;
        options.bus.faults.corruptRate = 0.3;
        options.bus.faults.corruptKind = c.kind;
        options.bus.faults.noiseRate = 0.3;
        options.line.echo = true;
        options.line.comNumber = 8;
        options.line.portDir = temp_.Path() / "ports";
        sim::BusSimulator simulator;
        simulator.Start(options);

        const fs::path file = temp_.Path() / (std::string(c.verdict) + ".pcapng");
        StartCapture(file);
        const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud("COM8", 115200);
        ASSERT_NE(h, nullptr);
        unsigned char reply[TARKEL_REPLY_SIZE];
        std::map<int, int> results;
        for (int round = 0; round < 12; ++round) {
            for (int address : {2, 9}) {
                StatusBlock block{};
                ++results[Tarkel_QueryState(h, address, &block, reply)];
                ++results[Tarkel_SetAutoEjectTime(h, address, round, reply)];
            }
        }
        EXPECT_EQ(Tarkel_CommClose(h), TARKEL_OK);
        StopCapture();
        const sim::SimRecord record = simulator.Record();
        simulator.Stop();
        std::uint64_t seen = 0, corrupted = 0;
        for (const auto& address : record.addresses)
            for (const auto& [command, counts] : address.commands) {
                seen += counts.seen;
                corrupted += counts.corrupted;
            }
        ASSERT_GT(corrupted, 0u) << "the run met the fault it is about";
        EXPECT_GT(record.noiseBursts, 0u);
        EXPECT_EQ(results[TARKEL_ERR_BAD_FRAME], static_cast<int>(corrupted))
            << "each corrupted answer failed its call";

        std::map<std::string, std::uint64_t> verdicts;
        int lastRequest = 0, number = 0;
        for (const Verdict& p : SinglePass(tshark_, file)) {
            ++number;
            SCOPED_TRACE("frame " + std::to_string(number) + ": " + p.verdict);
            ++verdicts[p.verdict];
            if (p.verdict == "request") {
                EXPECT_EQ(p.direction, "host to device");
                lastRequest = number;
                continue;
            }
            EXPECT_EQ(p.direction, "device to host") << "the echo too came back from the line";
            EXPECT_EQ(p.requestIn, lastRequest) << "linked to its request in one pass";
            EXPECT_EQ(p.echo, p.verdict == "echo" ? "1" : "") << "a flag is there only where it is true";
            EXPECT_EQ(p.noise, p.verdict == "noise" ? "1" : "");
            if (p.verdict == "bad checksum" || p.verdict == "answer") {
                EXPECT_EQ(p.checksum, p.verdict == "answer" ? "1" : "0");
            }
        }
        EXPECT_EQ(verdicts["request"], seen);
        EXPECT_EQ(verdicts["echo"], seen) << "every request heard back";
        EXPECT_EQ(verdicts[c.verdict], corrupted) << "every corrupted answer, with its reason";
        EXPECT_EQ(verdicts["answer"], seen - corrupted);
        EXPECT_GT(verdicts["noise"], 0u);
        EXPECT_EQ(verdicts.size(), 5u) << "nothing else on the line";
    }
}

TEST_F(CaptureWithTshark, TheCallThatMetAnOutageSaysSo) {
    int calls = 0;
    PtyPeer peer([&calls](const proto::Frame& r) {
        if (++calls == 1) return Script{{{AnswerTo(r, {0x00, 0x07})}}};
        return Script{{}, true};  // the second request meets a port that disappears
    });
    const fs::path file = temp_.Path() / "outage.pcapng";
    StartCapture(file);
    const TARKEL_HANDLE h = Tarkel_CommOpenWithBaud(peer.SlavePath().c_str(), 115200);
    ASSERT_NE(h, nullptr);
    unsigned char count = 0, reply[TARKEL_REPLY_SIZE] = {};
    EXPECT_EQ(Tarkel_ReadRecycleCount(h, 2, &count, reply), TARKEL_OK);
    EXPECT_EQ(Tarkel_EjectCardFront(h, 2, reply), TARKEL_ERR_PORT_GONE);
    Tarkel_CommClose(h);
    StopCapture();

    const auto rows = TsharkRows(tshark_, file, true, {"tarkel.verdict", "tarkel.result", "tarkel.command_name"});
    const std::vector<std::vector<std::string>> expected{
        {"request", "OK", "READ_RECYCLE_COUNT"},
        {"answer", "", "READ_RECYCLE_COUNT"},
        {"request", "PORT_GONE", "EJECT_FRONT"},
    };
    EXPECT_EQ(rows, expected);
}

// Three calls written by the capture writer from trace records, classified by
// the codec as the library's are. By file order:
//   COM1 QUERY_STATE at 1: 1 request, 2 its echo, 3 a request to address 2
//     heard on the line (noise), 4 an answer with a payload too short (bad
//     answer data), 5 the accepted answer;
//   COM2 READ_RECYCLE_COUNT at 4, begun while the first call waited: 6 the
//     request, 7 an answer cut off (incomplete frame), the call BAD_FRAME;
//   COM1 EJECT_OUT at 3: 8 the request, nothing back, the call PORT_GONE.
// With `port`, only that port's calls.
void WriteKindsFixture(const fs::path& file, const std::string& port = {}) {
    const Bytes echo = EncodedFrame(proto::kRequestStart, 1, 9, 0x11, {});
    const Bytes strayRequest = EncodedFrame(proto::kRequestStart, 2, 9, 0x11, {});
    const Bytes shortAnswer = AnswerFrame(1, 0x11, {0x00, 1, 2});
    const Bytes answer = AnswerFrame(1, 0x11, {0x00, 1, 2, 3, 4, 5, 6});
    const Bytes received = Join({echo, strayRequest, shortAnswer, answer});
    RecordMaker query(1, 0x11, received, static_cast<unsigned>(received.size() - answer.size()),
                      static_cast<unsigned>(answer.size()), TARKEL_OK);
    query.SetPort("COM1");
    query.record.durationMicros = 50'000;
    const Bytes cut = AnswerFrame(4, 0x40, {0x00, 0x05});
    RecordMaker count(4, 0x40, Bytes(cut.begin(), cut.begin() + 5), 0, 0, TARKEL_ERR_BAD_FRAME);
    count.SetPort("COM2");
    count.record.wallTimeMicros += 10'000;
    count.record.durationMicros = 5'000;
    RecordMaker gone(3, 0x22, {}, 0, 0, TARKEL_ERR_PORT_GONE);
    gone.SetPort("COM1");
    gone.record.wallTimeMicros += 100'000;

    capture::PcapngWriter writer;
    ASSERT_TRUE(writer.Open(file.string())) << writer.Error();
    for (RecordMaker* made : {&query, &count, &gone}) {
        if (port.empty() || made->port == port) {
            ASSERT_TRUE(writer.Write(capture::TracedCall::From(made->record))) << writer.Error();
        }
    }
    ASSERT_TRUE(writer.Close()) << writer.Error();
}

int RunQuietly(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CaptureWithTshark, FiltersCountWhatTheLibrarySaid) {
    const fs::path file = temp_.Path() / "kinds.pcapng";
    WriteKindsFixture(file);
    struct Case {
        const char* filter;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"tarkel.echo", {"2"}},
        {"!tarkel.echo", {"1", "3", "4", "5", "6", "7", "8"}},
        {"tarkel.noise", {"3"}},
        {"tarkel.kind == \"answer\"", {"4", "5"}},  // the stray request is no answer
        {"tarkel.verdict == \"noise\"", {"3"}},
        {"tarkel.verdict == \"bad answer data\"", {"4"}},
        {"tarkel.verdict == \"answer\"", {"5"}},
        {"tarkel.verdict == \"incomplete frame\"", {"7"}},
        {"tarkel.refused", {"4"}},
        {"tarkel.no_frame", {"3"}},  // a cut-off frame the library classified is not malformed
        {"tarkel.incomplete", {"7"}},
        {"tarkel.result == \"PORT_GONE\"", {"8"}},
        {"tarkel.result != \"OK\"", {"6", "8"}},
        {"tarkel.failed", {"6", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        std::vector<std::string> frames;
        for (const auto& cells : TsharkRows(tshark_, file, false, {"frame.number"}, c.filter))
            frames.push_back(cells[0]);
        EXPECT_EQ(frames, c.frames);
    }
    // The people's lines say the same.
    const auto info = TsharkRows(tshark_, file, false, {"_ws.col.Info"});
    ASSERT_EQ(info.size(), 8u);
    EXPECT_EQ(info[2][0], "8 byte(s) outside any frame (discarded)");
    EXPECT_EQ(info[6][0], "5 byte(s) of a frame cut off (incomplete frame) (discarded)");
    EXPECT_EQ(info[7][0], "Request EJECT_OUT addr=3 seq=9 -> PORT_GONE");
}

TEST_F(CaptureWithTshark, AUsersOwnCommentsChangeNoVerdict) {
    const std::optional<std::string> editcap = FindOnPath("editcap");
    if (!editcap) GTEST_SKIP() << "editcap is not installed";
    const fs::path file = temp_.Path() / "kinds.pcapng", commented = temp_.Path() / "commented.pcapng";
    WriteKindsFixture(file);
    ASSERT_EQ(RunQuietly("'" + *editcap + "' -a '5:slow answer; see ticket 12' -a '2:noise; the bench next door' -a " +
                         "'8:answer' '" + file.string() + "' '" + commented.string() + "'"),
              0);
    const std::vector<std::string> fields{"tarkel.verdict", "tarkel.result", "tarkel.echo", "tarkel.noise"};
    const auto before = TsharkRows(tshark_, file, false, fields);
    const auto after = TsharkRows(tshark_, commented, false, fields);
    ASSERT_EQ(before.size(), 8u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(after[4][0], "answer");
    const auto commentedFrames =
        TsharkRows(tshark_, commented, false, {"frame.number"}, "frame.comment == \"slow answer; see ticket 12\"");
    EXPECT_EQ(commentedFrames, (std::vector<std::vector<std::string>>{{"5"}})) << "shown as it is";
}

TEST_F(CaptureWithTshark, TwoPassesPairEachRequestWithItsAcceptedAnswerOnItsOwnPort) {
    const std::optional<std::string> mergecap = FindOnPath("mergecap");
    if (!mergecap) GTEST_SKIP() << "mergecap is not installed";
    const fs::path file = temp_.Path() / "kinds.pcapng", sorted = temp_.Path() / "sorted.pcapng";
    WriteKindsFixture(file);
    // Each port's own capture, merged by time: COM1's request, COM2's request
    // and its cut-off answer, then everything COM1's first call received,
    // then its outage.
    WriteKindsFixture(temp_.Path() / "com1.pcapng", "COM1");
    WriteKindsFixture(temp_.Path() / "com2.pcapng", "COM2");
    ASSERT_EQ(
        RunQuietly("'" + *mergecap + "' -w '" + sorted.string() + "' '" + (temp_.Path() / "com1.pcapng").string() +
                   "' '" + (temp_.Path() / "com2.pcapng").string() + "'"),
        0);
    struct Case {
        const fs::path* file;
        bool twoPasses;
        // frame number, verdict, request_in, answer_in ("" where none)
        std::vector<std::vector<std::string>> rows;
    };
    const std::vector<std::string> fields{"frame.number", "tarkel.verdict", "tarkel.request_in", "tarkel.answer_in"};
    const Case cases[] = {
        {&file,
         true,
         {{"1", "request", "", "5"},
          {"2", "echo", "1", ""},
          {"3", "noise", "1", ""},
          {"4", "bad answer data", "1", ""},
          {"5", "answer", "1", ""},
          {"6", "request", "", ""},
          {"7", "incomplete frame", "6", ""},
          {"8", "request", "", ""}}},
        {&sorted,
         true,
         {{"1", "request", "", "7"},
          {"2", "request", "", ""},
          {"3", "incomplete frame", "2", ""},
          {"4", "echo", "1", ""},
          {"5", "noise", "1", ""},
          {"6", "bad answer data", "1", ""},
          {"7", "answer", "1", ""},
          {"8", "request", "", ""}}},
        {&sorted,
         false,
         {{"1", "request", "", ""},
          {"2", "request", "", ""},
          {"3", "incomplete frame", "2", ""},
          {"4", "echo", "1", ""},
          {"5", "noise", "1", ""},
          {"6", "bad answer data", "1", ""},
          {"7", "answer", "1", ""},
          {"8", "request", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file->filename().string() + (c.twoPasses ? ", two passes" : ", one pass"));
        EXPECT_EQ(TsharkRows(tshark_, *c.file, c.twoPasses, fields), c.rows);
    }
}

}  // namespace
}  // namespace tarkel::test
