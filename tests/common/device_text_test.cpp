// Decoding of device texts: GBK, invalid bytes and control characters escaped,
// cut at the first zero byte or at the buffer's last byte.
#include <gtest/gtest.h>

#include <string>

#include "device_text.h"

namespace {

using tarkel::DecodeDeviceText;

struct TextCase {
    const char* name;
    std::string bytes;        // the buffer's content; the buffer is exactly this long
    std::string expectedUtf8; // what the log shows
};

const TextCase kCases[] = {
    {"Empty", std::string("\0", 1), ""},
    {"PlainAscii", std::string("V1.23\0", 6), "V1.23"},
    {"StopsAtFirstZero", std::string("AB\0CD\0", 6), "AB"},
    {"GbkChinese", std::string("\xB9\xCC\xBC\xFE V2\0", 8), "固件 V2"},
    {"FullWidthPunctuation", std::string("\xA3\xBA\xA3\xAC\0", 5), "：，"},
    {"CarriageReturnLineFeed", std::string("123\r\n456\0", 9), "123\\r\\n456"},
    {"TabAndOtherControls", std::string("a\tb\x01\x1B\x1F\x7F" "c\0", 9), "a\\tb\\x01\\x1B\\x1F\\x7Fc"},
    {"ForgedLogLine", std::string("X\n12:00:00:000\xA3\xBA" "FAKE\0", 21), "X\\n12:00:00:000：FAKE"},
    {"BackslashKept", std::string("a\\b\0", 4), "a\\b"},
    {"InvalidLeadByte", std::string("\xFF" "A\0", 3), "\\xFFA"},
    {"LoneHighBytes", std::string("\x80\xFF\0", 3), "\\x80\\xFF"},
    {"LeadByteWithAsciiAfter", std::string("\x81" "0\0", 3), "\\x810"},
    {"LeadByteAtTheEnd", std::string("OK\xB9\0", 4), "OK\\xB9"},
    {"LeadByteBeforeControl", std::string("\xB9\n\0", 3), "\\xB9\\n"},
    {"FullBufferCutBeforeLastByte", std::string("ABCDE", 5), "ABCD"},
    {"FullBufferCutInsideCharacter", std::string("A\xB9\xCC", 3), "A\\xB9"},
};

class DeviceTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DeviceTextTest, DecodesAndEscapes) {
    const TextCase& c = GetParam();
    EXPECT_EQ(DecodeDeviceText(c.bytes.data(), c.bytes.size()).toStdString(), c.expectedUtf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, DeviceTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceTextLimits, NoLineBreakSurvivesAnyByte) {
    // Every byte value in every position next to every other class of byte:
    // the result never holds a character that ends or hides a log line.
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        bytes += static_cast<char>(b);
        bytes += static_cast<char>(256 - b);
    }
    bytes += '\0';
    const QString text = DecodeDeviceText(bytes.data(), bytes.size());
    for (QChar c : text) {
        EXPECT_GE(c.unicode(), 0x20) << "control character left in the text";
        EXPECT_NE(c.unicode(), 0x7F);
        EXPECT_NE(c.category(), QChar::Separator_Line);
        EXPECT_NE(c.category(), QChar::Separator_Paragraph);
        EXPECT_NE(c, QChar::ReplacementCharacter);
    }
}

TEST(DeviceTextLimits, ThousandTwentyThreeBytesOfAFullBarcodeBuffer) {
    const std::string full(1024, 'Z');
    EXPECT_EQ(DecodeDeviceText(full.data(), full.size()).size(), 1023);
    EXPECT_TRUE(DecodeDeviceText(nullptr, 10).isEmpty());
    EXPECT_TRUE(DecodeDeviceText(full.data(), 0).isEmpty());
}

}  // namespace
