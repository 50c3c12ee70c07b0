// The traced call kept by the monitor, the pcapng writer (read back here
// byte by byte), the capture file a program writes from the trace hook, and
// the dissector's tables against the protocol's.
#include <gtest/gtest.h>

#include <cstddef>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "capture_file.h"
#include "pcapng_reader.h"
#include "pcapng_writer.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "test_support.h"
#include "trace_record_maker.h"
#include "traced_call.h"

namespace tarkel::test {
namespace {

// Makes an owned copy of the span, because std::span has no == and the checks compare against
// Bytes.
Bytes ToBytes(std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); }

// An answer at address 3 to command 0x40: the first data byte, 0x00, comes back as the status and
// the second, 0x05, as the payload. The tests share it as their well-formed answer.
const Bytes kCountAnswer = AnswerFrame(3, 0x40, {0x00, 0x05});

TEST(TracedCall, CopiesTheRecordAndTellsAnswerFromDiscardedBytes) {
    // Two stray bytes, the answer, one stray byte. With offset 2 and the answer's length, the
    // received bytes split into [0, 2) before the answer, the answer itself, and the single 0xFF
    // after it.
    RecordMaker made(3, 0x40, Join({{0xEE, 0x13}, kCountAnswer, {0xFF}}), 2, static_cast<unsigned>(kCountAnswer.size()),
                     TARKEL_OK);
    const capture::TracedCall call = capture::TracedCall::From(made.record);
    // Overwrites the source after From has run. The length stays the same, so the bytes change in
    // place, and a call that had kept pointers instead of copies would show zeros or COM9 in the
    // checks below.
    made.received.assign(made.received.size(), 0);  // the library reuses its buffers
    made.port = "COM9";

    EXPECT_EQ(call.port, "COM7");
    EXPECT_EQ(call.address, 3);
    EXPECT_EQ(call.command, 0x40);
    EXPECT_EQ(call.sequence, 9);
    EXPECT_EQ(call.wallTimeMicros, 1'700'000'000'123'456);
    EXPECT_EQ(call.durationMicros, 2'500);
    EXPECT_EQ(ToBytes(call.Request()), made.request);
    EXPECT_EQ(ToBytes(call.DiscardedBefore()), (Bytes{0xEE, 0x13}));
    EXPECT_EQ(ToBytes(call.Answer()), kCountAnswer);
    EXPECT_EQ(ToBytes(call.DiscardedAfter()), (Bytes{0xFF}));
    EXPECT_EQ(call.AnswerStatus(), std::optional<std::uint8_t>(0));
    EXPECT_EQ(ToBytes(call.AnswerPayload()), (Bytes{0x05}));
    EXPECT_FALSE(call.Failed());
}

TEST(TracedCall, WithoutAnAcceptedAnswerEveryReceivedByteIsDiscarded) {
    struct Case {
        const char* what;
        unsigned size;  // of the record as the library filled it
        unsigned answerOffset, answerLength;
    };
    const Bytes received = Join({{0x5A}, kCountAnswer});
    // Each row must lead to the same reading by its own route. Length 0 means no answer. Offset 2
    // with the full received length ends two bytes past the data, so the span is refused whole,
    // not clipped. In the last row the span is correct (it skips the 0x5A), but the record's size
    // stops just before the field that holds it.
    const Case cases[] = {
        {"no answer accepted", sizeof(TarkelTraceRecord), 0, 0},
        {"an answer span past the received bytes", sizeof(TarkelTraceRecord), 2,
         static_cast<unsigned>(received.size())},
        {"a library that fills no answer span", offsetof(TarkelTraceRecord, answerOffset), 1,
         static_cast<unsigned>(kCountAnswer.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordMaker made(3, 0x40, received, c.answerOffset, c.answerLength, TARKEL_ERR_BAD_FRAME);
        // Only the size shrinks; the values beyond it stay in the record. From must therefore
        // check the size before it reads a field, or the last case would find an answer.
        made.record.size = c.size;
        const capture::TracedCall call = capture::TracedCall::From(made.record);
        EXPECT_TRUE(call.Answer().empty());
        EXPECT_EQ(ToBytes(call.DiscardedBefore()), received);
        EXPECT_TRUE(call.DiscardedAfter().empty());
        // The status is absent rather than 0, since 0 is what a good answer carries.
        EXPECT_FALSE(call.AnswerStatus().has_value());
        // A field beyond the filled size keeps its default.
        EXPECT_EQ(call.result, c.size == sizeof(TarkelTraceRecord) ? TARKEL_ERR_BAD_FRAME : TARKEL_OK);
    }
}

// Five calls give nine packets: clean 2, noisy 4 (request, noise, answer, noise), broken 2, silent
// 1 and refused 0, because a call that sent nothing leaves no trace in the file.
TEST(PcapngWriter, OnePacketPerFrameWithItsDirectionAndTheDiscardedMarked) {
    TempDir dir;
    const auto path = dir.Path() / "bus.pcapng";
    // One flipped bit in the last byte leaves the address, command and data as they were, so the
    // codec's verdict is a bad checksum and not some other mismatch.
    const Bytes badCrc = [] {
        Bytes frame = AnswerFrame(5, 0x22, {0x00});
        frame.back() ^= 0x40;
        return frame;
    }();
    RecordMaker clean(3, 0x40, kCountAnswer, TARKEL_OK);
    RecordMaker noisy(3, 0x40, Join({{0xEE, 0x13}, kCountAnswer, {0xFF}}), 2,
                      static_cast<unsigned>(kCountAnswer.size()), TARKEL_OK);
    // Offset and length 0 mean that no answer was accepted, so the whole received frame is written
    // as a discarded segment. The other port makes the writer declare a second interface in the
    // middle of the file.
    RecordMaker broken(5, 0x22, badCrc, 0, 0, TARKEL_ERR_BAD_FRAME);
    broken.SetPort("COM9");
    RecordMaker silent(6, 0x22, {}, 0, 0, TARKEL_ERR_NO_ANSWER);
    RecordMaker refused(16, 0x22, {}, 0, 0, TARKEL_ERR_PARAM);
    refused.SendNothing();

    capture::PcapngWriter writer;
    ASSERT_TRUE(writer.Open(path.string())) << writer.Error();
    // The order matters for the block list below: COM9 first appears third, and the silent call
    // then returns to COM7, which must reuse interface 0 instead of declaring it again.
    for (RecordMaker* made : {&clean, &noisy, &broken, &silent, &refused}) {
        ASSERT_TRUE(writer.Write(capture::TracedCall::From(made->record))) << writer.Error();
    }
    ASSERT_TRUE(writer.Close()) << writer.Error();

    const std::optional<PcapngFile> file = ReadPcapng(path);
    ASSERT_TRUE(file.has_value()) << "blocks do not add up";
    EXPECT_EQ(file->byteOrderMagic, 0x1A2B3C4Du);
    // Section, COM7's interface, 2 + 4 packets, COM9's interface where it
    // first appears, 2 packets, then the silent call's request.
    const std::vector<std::uint32_t> blocks{0x0A0D0D0A, 1, 6, 6, 6, 6, 6, 6, 1, 6, 6, 6};
    EXPECT_EQ(file->blockTypes, blocks);
    EXPECT_EQ(file->linkTypes, (std::vector<std::uint16_t>{147, 147}));
    EXPECT_EQ(file->interfaceNames, (std::vector<std::string>{"COM7", "COM9"}));

    // The flags are compared whole, so a packet must carry its direction and no other flag bit.
    constexpr std::uint32_t kIn = 1, kOut = 2;
    const std::string noise = "noise; " + std::string(capture::kDiscardedComment);
    const std::string badChecksum = "bad checksum; " + std::string(capture::kDiscardedComment);
    const std::string ok = "tarkel-result: OK", answer = "tarkel-segment: answer", isNoise = "tarkel-segment: noise";
    struct Expected {
        std::uint32_t interfaceId;
        std::uint32_t flags;
        Bytes bytes;
        std::string record;   // the tool's own, read by the dissector
        std::string comment;  // for people
        bool answerTime;
    };
    // A request's record carries the result of its call; a received segment's record carries what
    // the segment is. The comment for people is filled just on discarded segments, where it
    // repeats the reason ahead of the fixed text.
    const std::vector<Expected> expected{
        {0, kOut, clean.request, ok, "", false},
        {0, kIn, kCountAnswer, answer, "", true},
        {0, kOut, noisy.request, ok, "", false},
        {0, kIn, {0xEE, 0x13}, isNoise, noise, true},
        {0, kIn, kCountAnswer, answer, "", true},
        {0, kIn, {0xFF}, isNoise, noise, true},
        {1, kOut, broken.request, "tarkel-result: BAD_FRAME", "", false},
        {1, kIn, badCrc, "tarkel-segment: bad checksum", badChecksum, true},
        {0, kOut, silent.request, "tarkel-result: NO_ANSWER", "", false},
    };
    // The loop indexes both lists by the same i, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(file->packets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const PcapngPacket& p = file->packets[i];
        EXPECT_EQ(p.interfaceId, expected[i].interfaceId);
        EXPECT_EQ(p.flags, expected[i].flags);
        EXPECT_EQ(p.bytes, expected[i].bytes);
        EXPECT_EQ(p.record, expected[i].record);
        EXPECT_EQ(p.comment, expected[i].comment);
        // A request is stamped with the start of its call, and everything received with start plus
        // duration: 1'700'000'000'123'456 + 2'500 = 1'700'000'000'125'956. Noise before an answer
        // gets the same time as the answer.
        EXPECT_EQ(p.micros, 1'700'000'000'123'456u + (expected[i].answerTime ? 2'500u : 0u));
    }
}

TEST(PcapngWriter, AFileThatCannotBeCreatedGivesOneClearError) {
    TempDir dir;
    // The folder "missing" is not created, so the open fails. Write and Close after it must return
    // false too, without replacing the first error.
    const std::string path = (dir.Path() / "missing" / "bus.pcapng").string();
    capture::PcapngWriter writer;
    EXPECT_FALSE(writer.Open(path));
    EXPECT_EQ(writer.Error(), path + ": No such file or directory");
    RecordMaker clean(3, 0x40, kCountAnswer, TARKEL_OK);
    EXPECT_FALSE(writer.Write(capture::TracedCall::From(clean.record)));
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.Error(), path + ": No such file or directory") << "the first failure is the one told";
}

TEST(CaptureFile, RecordsFromTheHandlerAndTellsAFailedWriteOnce) {
    TempDir dir;
    const auto path = dir.Path() / "run.pcapng";
    RecordMaker clean(3, 0x40, kCountAnswer, TARKEL_OK);
    {
        capture::CaptureFile capture;
        ASSERT_TRUE(capture.Open(path.string()));
        // The handler gets its CaptureFile through the opaque user pointer, as the library would
        // pass it, so the test can call it directly without opening a port.
        capture::CaptureFile::Handler(&clean.record, &capture);
        EXPECT_TRUE(capture.Close());
    }
    const std::optional<PcapngFile> file = ReadPcapng(path);
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->packets.size(), 2u);
    EXPECT_EQ(file->packets[1].bytes, kCountAnswer);

    // A device that takes nothing: writes fail once the buffer is flushed.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    // Declared before the capture, so that it outlives the object whose callback refers to it.
    std::vector<std::string> told;
    capture::CaptureFile full;
    ASSERT_TRUE(full.Open("/dev/full", [&](const std::string& error) { told.push_back(error); }));
    // Enough calls to overflow the write buffer, with many more after the first failure. The error
    // must be told from within the handler, before Close, and the later calls must not tell it
    // again.
    for (int i = 0; i < 2000; ++i) capture::CaptureFile::Handler(&clean.record, &full);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "/dev/full: No space left on device");
    EXPECT_FALSE(full.Close());
    EXPECT_EQ(full.Error(), told[0]);
}

// A ring keeps the newest files, each a whole capture of its own, named in
// the order they were started; together they hold the newest calls.
TEST(CaptureFile, ARingKeepsTheNewestFilesEachWhole) {
    TempDir dir;
    const std::string path = (dir.Path() / "run.pcapng").string();
    RecordMaker clean(3, 0x40, kCountAnswer, TARKEL_OK);
    constexpr std::uint64_t kFileBytes = 4096;
    // Enough to push files out of the ring: 800 packets at 32 bytes of fixed block fields alone
    // take 25'600 bytes, while three files of at most 4'096 + 512 bytes hold 13'824.
    constexpr int kCalls = 400;
    capture::CaptureFile capture;
    ASSERT_TRUE(capture.Open(path, {}, {kFileBytes, 3}));
    for (int i = 0; i < kCalls; ++i) capture::CaptureFile::Handler(&clean.record, &capture);
    // Copied before Close and compared with the folder afterwards, so closing must neither add,
    // rename nor remove a file.
    const std::deque<std::string> kept = capture.RingFiles();
    EXPECT_TRUE(capture.Close()) << capture.Error();

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().string());
    // Directory order is unspecified. Sorting by name gives the order of starting, because the
    // zero-padded number stands before the time.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, std::vector<std::string>(kept.begin(), kept.end())) << "the oldest removed, nothing else left";
    ASSERT_EQ(names.size(), 3u);
    const std::regex name(R"(run_(\d{5})_\d{14}\.pcapng)");
    std::vector<int> numbers;
    std::size_t packets = 0;
    for (const std::string& file : names) {
        std::smatch match;
        const std::string base = std::filesystem::path(file).filename().string();
        ASSERT_TRUE(std::regex_match(base, match, name)) << base;
        numbers.push_back(std::stoi(match[1]));
        const std::optional<PcapngFile> read = ReadPcapng(file);
        ASSERT_TRUE(read.has_value()) << file;
        EXPECT_EQ(read->interfaceNames.size(), 1u) << "every file declares its port";
        const std::uint64_t size = std::filesystem::file_size(file);
        // The limit is applied between calls, so that no call is split over two files. A file may
        // therefore pass it by its last call, for which 512 bytes are allowed.
        EXPECT_LE(size, kFileBytes + 512) << "a file ends at the call that filled it";
        // The newest file was still being filled when the run ended, so it has no lower bound.
        if (file != names.back()) {
            EXPECT_GE(size, kFileBytes) << file << " was started before it was full";
        }
        EXPECT_EQ(read->packets.size() % 2, 0u) << "whole calls: request and answer";
        packets += read->packets.size();
    }
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    EXPECT_EQ(numbers[2], numbers[1] + 1);
    EXPECT_GT(numbers[0], 1) << "the first files were removed";
    EXPECT_LT(packets, 2u * kCalls) << "the oldest calls went with their files";
}

TEST(CaptureFile, RingFileNamesFollowDumpcap) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so month 11 is December and shows as 12 in
    // the name. Single digits are padded: 9:05:07 becomes 090507.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 18;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    EXPECT_EQ(capture::RingFileName("/runs/bench 3.pcapng", 12, local), "/runs/bench 3_00012_20261218090507.pcapng");
    // Without an extension the number and time go at the end; above, they go in front of it.
    EXPECT_EQ(capture::RingFileName("run", 1, local), "run_00001_20261218090507");
}

// The dissector is Lua and cannot include the command table: its own tables
// must say what protocol/commands.h says.
std::map<int, std::string> LuaTable(const std::string& source, const std::string& name) {
    const std::size_t start = source.find("local " + name + " = {");
    // Ends at the first closing brace, so this reads flat tables only. The payload table has
    // braces inside each entry and is read separately below.
    const std::size_t end = source.find('}', start);
    std::map<int, std::string> table;
    // A table that is not found gives an empty map, which then fails the comparison with the
    // protocol's table.
    if (start == std::string::npos || end == std::string::npos) return table;
    const std::string body = source.substr(start, end - start);
    // Takes entries written as a two-digit hex key and a quoted name of capitals and underscores.
    // An entry in another form is passed over and shows up as missing.
    const std::regex entry(R"re(\[0x([0-9A-Fa-f]{2})\] = "([A-Z_]+)")re");
    for (std::sregex_iterator it(body.begin(), body.end(), entry), last; it != last; ++it) {
        table[std::stoi((*it)[1].str(), nullptr, 16)] = (*it)[2].str();
    }
    return table;
}

TEST(Dissector, CommandAndStatusTablesAreTheProtocols) {
    std::ifstream in(TARKEL_DISSECTOR);
    std::stringstream source;
    source << in.rdbuf();
    std::map<int, std::string> commands, statuses;
    for (const proto::CommandInfo& info : proto::AllCommands()) commands[proto::ToByte(info.command)] = info.name;
    // There is no list of statuses to walk here, so every byte value is asked for its name, and
    // those called UNKNOWN are left out. Comparing whole maps then catches both missing and
    // surplus entries in the Lua table.
    for (int status = 0; status < 256; ++status) {
        const std::string name = proto::StatusName(static_cast<std::uint8_t>(status));
        if (name != "UNKNOWN") statuses[status] = name;
    }
    EXPECT_EQ(LuaTable(source.str(), "commands"), commands);
    EXPECT_EQ(LuaTable(source.str(), "statuses"), statuses);

    // The OK payload sizes the first pass of tshark -2 pairs answers by.
    std::map<int, std::pair<std::size_t, std::size_t>> sizes, luaSizes;
    for (const proto::CommandInfo& info : proto::AllCommands())
        sizes[proto::ToByte(info.command)] = {info.minOkPayload, info.maxOkPayload};
    const std::string text = source.str();
    const std::size_t start = text.find("local ok_payload = {");
    // Looks for a brace at the start of a line, since the first plain one would close just the
    // first entry.
    const std::size_t end = text.find("\n}", start);
    ASSERT_NE(start, std::string::npos);
    const std::string body = text.substr(start, end - start);
    // Captures the command, the smallest and the largest size: an entry [0x11] = { 2, 3 } would
    // give key 17 with the pair (2, 3).
    const std::regex entry(R"re(\[0x([0-9A-Fa-f]{2})\] = \{ (\d+), (\d+) \})re");
    for (std::sregex_iterator it(body.begin(), body.end(), entry), last; it != last; ++it)
        luaSizes[std::stoi((*it)[1].str(), nullptr, 16)] = {std::stoul((*it)[2].str()), std::stoul((*it)[3].str())};
    EXPECT_EQ(luaSizes, sizes);
}

}  // namespace
}  // namespace tarkel::test
