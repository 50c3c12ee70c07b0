// The library's capture calls (Tarkel_CaptureOpen, Tarkel_CaptureWrite,
// Tarkel_CaptureClose in tarkel_trace.h) through the shared library: they
// write the very file the tools' writer writes, refuse with reasons, and
// may be called from inside a trace handler.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "capture_file.h"
#include "pcapng_reader.h"
#include "tarkel_trace.h"
#include "test_support.h"
#include "trace_record_maker.h"

namespace tarkel::test {
namespace {

// Binary mode keeps the bytes as they are on disk, which the comparison of two capture files
// needs.
std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const Bytes kCountAnswer = AnswerFrame(3, 0x40, {0x00, 0x05});

// The same records go through the library's calls and through CaptureFile, and the two files must
// match byte for byte. One of them is then read back, so that the marks themselves are checked too
// and not just that both writers agree.
TEST(CaptureCalls, WriteTheSameFileAsTheToolsWriter) {
    // Records of every shape: the library's own segments, none (the writer
    // classifies), a record of an older library that stops before them, a
    // call that sent nothing, a second port.
    RecordMaker classified(3, 0x40, Join({{0x13, 0x37}, kCountAnswer}), 2, static_cast<unsigned>(kCountAnswer.size()),
                           TARKEL_OK);
    // Offset, length and kind: the two echoed bytes come first and the answer follows at offset 2.
    // The record holds a pointer to this array, so the array has to outlive the writes.
    const TarkelTraceSegment segments[] = {{0, 2, TARKEL_SEGMENT_ECHO},
                                           {2, static_cast<unsigned>(kCountAnswer.size()), TARKEL_SEGMENT_ANSWER}};
    classified.record.segments = segments;
    classified.record.segmentCount = 2;
    // One stray byte stands before the answer and one after it, with no segments set. The writer
    // has to work out noise, answer, noise from the answer's offset 1 and its length.
    RecordMaker unclassified(3, 0x40, Join({{0xEE}, kCountAnswer, {0xFF}}), 1,
                             static_cast<unsigned>(kCountAnswer.size()), TARKEL_OK);
    RecordMaker older(3, 0x40, Join({{0xEE}, kCountAnswer}), 1, static_cast<unsigned>(kCountAnswer.size()), TARKEL_OK);
    // The size tells the writer where the record ends; ending it at the offset of segments makes
    // that field and those behind it count as absent.
    older.record.size = offsetof(TarkelTraceRecord, segments);
    older.record.segments = segments;  // beyond its size: not to be read
    // The segments set here would mark an echo. The expected marks say noise for this record, so
    // reading past its size would show up as a wrong mark.
    older.record.segmentCount = 2;
    RecordMaker silent(4, 0x40, {}, 0, 0, TARKEL_ERR_NO_ANSWER);
    RecordMaker nothingSent(3, 0x40, {}, 0, 0, TARKEL_ERR_PARAM);
    // This record leaves no mark in the file, as the expected list shows, yet writing it still has
    // to return TARKEL_OK.
    nothingSent.SendNothing();
    RecordMaker otherPort(3, 0x40, kCountAnswer, TARKEL_OK);
    // The other records keep the maker's own port, which reads back as COM7; this one makes the
    // writer add a second interface.
    otherPort.SetPort("COM9");
    const TarkelTraceRecord* records[] = {&classified.record, &unclassified.record, &older.record,
                                          &silent.record,     &nothingSent.record,  &otherPort.record};

    TempDir dir;
    const auto ours = dir.Path() / "library.pcapng", tools = dir.Path() / "tools.pcapng";
    // Filled beforehand so that the empty string after a successful open shows that the call
    // cleared the buffer, not that it was empty all along.
    char why[256] = "untouched";
    TarkelCapture* capture = Tarkel_CaptureOpen(ours.string().c_str(), why, sizeof why);
    ASSERT_NE(capture, nullptr) << why;
    EXPECT_STREQ(why, "");
    for (const TarkelTraceRecord* record : records) EXPECT_EQ(Tarkel_CaptureWrite(capture, record), TARKEL_OK);
    EXPECT_EQ(Tarkel_CaptureClose(capture, why, sizeof why), TARKEL_OK);
    EXPECT_STREQ(why, "");

    capture::CaptureFile file;
    ASSERT_TRUE(file.Open(tools.string()));
    // CaptureFile::Handler takes the record and a context pointer like a trace handler, so it is
    // called here directly with the file as its context.
    for (const TarkelTraceRecord* record : records) capture::CaptureFile::Handler(record, &file);
    ASSERT_TRUE(file.Close());
    // Compared after both files are closed, since a writer may hold bytes in its buffer until
    // then.
    EXPECT_EQ(Contents(ours), Contents(tools));

    const std::optional<PcapngFile> read = ReadPcapng(ours);
    ASSERT_TRUE(read.has_value());
    // Interfaces are listed in the order their ports first appear in the records.
    EXPECT_EQ(read->interfaceNames, (std::vector<std::string>{"COM7", "COM9"}));
    std::vector<std::string> marks;
    for (const PcapngPacket& packet : read->packets) marks.push_back(packet.record);
    EXPECT_EQ(marks, (std::vector<std::string>{
                         "tarkel-result: OK", "tarkel-segment: echo", "tarkel-segment: answer",   // classified
                         "tarkel-result: OK", "tarkel-segment: noise", "tarkel-segment: answer",  // by the writer
                         "tarkel-segment: noise",                                                 // (its tail)
                         "tarkel-result: OK", "tarkel-segment: noise", "tarkel-segment: answer",  // older record
                         "tarkel-result: NO_ANSWER",                                              // silent
                         "tarkel-result: OK", "tarkel-segment: answer"}));                        // COM9
}

TEST(CaptureCalls, OpenRefusesWithItsReason) {
    TempDir dir;
    // Both paths are kept in local strings because the table below stores bare pointers into them.
    const std::string missing = (dir.Path() / "no-such-folder" / "x.pcapng").string();
    const std::string folder = dir.Path().string();
    struct Case {
        const char* name;
        const char* path;
        std::string reason;
    };
    // A missing name has a fixed reason. For the others the reason is the path, a colon and the
    // system's own error text.
    const Case cases[] = {
        {"no path", nullptr, "no capture file named"},
        {"an empty path", "", "no capture file named"},
        {"a folder that is not there", missing.c_str(), missing + ": No such file or directory"},
        {"a folder", folder.c_str(), folder + ": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char why[512] = "untouched";
        EXPECT_EQ(Tarkel_CaptureOpen(c.path, why, sizeof why), nullptr);
        EXPECT_EQ(std::string(why), c.reason);
        // Without room for the reason: still refused, nothing written.
        char none[4] = "abc";
        // A size of 0 means that nothing may be written, not even a terminator, so the three
        // letters must survive.
        EXPECT_EQ(Tarkel_CaptureOpen(c.path, none, 0), nullptr);
        EXPECT_STREQ(none, "abc");
        // A null buffer has to be left alone even though a size of 64 is given with it.
        EXPECT_EQ(Tarkel_CaptureOpen(c.path, nullptr, 64), nullptr);
        // A short buffer holds the reason's start.
        char shortBuffer[8];
        EXPECT_EQ(Tarkel_CaptureOpen(c.path, shortBuffer, sizeof shortBuffer), nullptr);
        // Eight bytes hold seven characters and the terminator: "no capture file named" becomes
        // "no capt".
        EXPECT_EQ(std::string(shortBuffer), c.reason.substr(0, sizeof shortBuffer - 1));
    }
}

TEST(CaptureCalls, AnExistingFileIsReplacedAsTheRunnerDoes) {
    TempDir dir;
    const auto path = dir.Path() / "run.pcapng";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the capture opens. It is far longer than an empty capture, so bytes left over from it
    // would spoil the read below.
    std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
    TarkelCapture* capture = Tarkel_CaptureOpen(path.string().c_str(), nullptr, 0);
    ASSERT_NE(capture, nullptr);
    ASSERT_EQ(Tarkel_CaptureClose(capture, nullptr, 0), TARKEL_OK);
    const std::optional<PcapngFile> read = ReadPcapng(path);
    ASSERT_TRUE(read.has_value()) << "the old bytes are gone";
    EXPECT_EQ(read->blockTypes.size(), 1u);  // the section header alone
    EXPECT_TRUE(read->packets.empty());
}

// A null record and a null capture are both parameter errors, but a null record leaves the open
// capture usable: its close still returns TARKEL_OK. The close without a capture also gives its
// reason in the buffer.
TEST(CaptureCalls, NullArgumentsAreRefused) {
    TempDir dir;
    RecordMaker made(3, 0x40, kCountAnswer, TARKEL_OK);
    TarkelCapture* capture = Tarkel_CaptureOpen((dir.Path() / "x.pcapng").string().c_str(), nullptr, 0);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(Tarkel_CaptureWrite(nullptr, &made.record), TARKEL_ERR_PARAM);
    EXPECT_EQ(Tarkel_CaptureWrite(capture, nullptr), TARKEL_ERR_PARAM);
    EXPECT_EQ(Tarkel_CaptureClose(capture, nullptr, 0), TARKEL_OK) << "a refused write does not stop the capture";
    char why[64] = "untouched";
    EXPECT_EQ(Tarkel_CaptureClose(nullptr, why, sizeof why), TARKEL_ERR_PARAM);
    EXPECT_STREQ(why, "no capture");
}

TEST(CaptureCalls, AFailedWriteStopsTheCaptureAndTheCloseSaysWhy) {
    RecordMaker made(3, 0x40, kCountAnswer, TARKEL_OK);
    // The device exists on Linux; elsewhere this half is passed over and the removed folder below
    // still tests the close.
    if (std::filesystem::exists("/dev/full")) {
        // A device that takes nothing: writes fail once the buffer is flushed.
        TarkelCapture* full = Tarkel_CaptureOpen("/dev/full", nullptr, 0);
        ASSERT_NE(full, nullptr);
        // Early writes may succeed because they only reach the buffer, so the loop goes on to the
        // first failure. The bound of 5000 keeps it from running forever if no failure is
        // reported.
        int writes = 0;
        while (writes < 5000 && Tarkel_CaptureWrite(full, &made.record) == TARKEL_OK) ++writes;
        EXPECT_LT(writes, 5000) << "the failure was never told";
        // The failure sticks: a later write returns the same error instead of trying again.
        EXPECT_EQ(Tarkel_CaptureWrite(full, &made.record), TARKEL_ERR_PORT) << "stopped for good";
        char why[256];
        EXPECT_EQ(Tarkel_CaptureClose(full, why, sizeof why), TARKEL_ERR_PORT);
        EXPECT_STREQ(why, "/dev/full: No space left on device");
    }
    // Its folder removed under it: the file written is lost, and the close says so.
    auto dir = std::make_optional<TempDir>();
    // Copied out while the folder's object still exists, because the path is needed for the check
    // after the reset.
    const std::string path = (dir->Path() / "run.pcapng").string();
    TarkelCapture* capture = Tarkel_CaptureOpen(path.c_str(), nullptr, 0);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(Tarkel_CaptureWrite(capture, &made.record), TARKEL_OK);
    // Destroys the TempDir and its folder while the capture is still open. The write before this
    // has already returned TARKEL_OK, so the close is what has to report the loss.
    dir.reset();
    char why[512];
    EXPECT_EQ(Tarkel_CaptureClose(capture, why, sizeof why), TARKEL_ERR_PORT);
    // Just the path and the colon are checked; the system's wording after them is left open.
    EXPECT_TRUE(std::string(why).starts_with(path + ": ")) << why;
}

// The way to capture as calls happen: the handler writes each record. A
// device call on a bad handle gives a record (nothing sent) without a port.
struct Handed {
    TarkelCapture* capture = nullptr;
    // Results are collected in the handler and checked by the test once the handler is removed.
    std::vector<int> results;
};

// The context must be the Handed given to Tarkel_SetTraceHandler, and it must live until the
// handler is taken out again.
void TARKEL_CALL WriteEach(const TarkelTraceRecord* record, void* context) {
    auto* handed = static_cast<Handed*>(context);
    handed->results.push_back(Tarkel_CaptureWrite(handed->capture, record));
}

TEST(CaptureCalls, MayBeMadeFromInsideATraceHandler) {
    TempDir dir;
    Handed handed;
    handed.capture = Tarkel_CaptureOpen((dir.Path() / "x.pcapng").string().c_str(), nullptr, 0);
    ASSERT_NE(handed.capture, nullptr);
    ASSERT_EQ(Tarkel_SetTraceHandler(&WriteEach, &handed), TARKEL_OK);
    StatusBlock block{};
    // The null handle makes the call fail at once, so no device is needed, yet the handler still
    // gets its record.
    EXPECT_EQ(Tarkel_QueryState(nullptr, 0, &block, nullptr), TARKEL_ERR_HANDLE);
    // The handler goes before the capture is closed and before handed leaves scope, so no later
    // call can reach either through it.
    ASSERT_EQ(Tarkel_SetTraceHandler(nullptr, nullptr), TARKEL_OK);
    // Comparing the whole list also proves the count: one device call gave exactly one record, and
    // setting or removing the handler gave none.
    EXPECT_EQ(handed.results, std::vector<int>{TARKEL_OK}) << "not refused as a reentrant call";
    EXPECT_EQ(Tarkel_CaptureClose(handed.capture, nullptr, 0), TARKEL_OK);
}

}  // namespace
}  // namespace tarkel::test
