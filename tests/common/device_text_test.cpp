// Decoding of device texts: GBK, invalid bytes and control characters escaped,
// cut at the first zero byte or at the buffer's last byte.
#include <gtest/gtest.h>

#include <string>

#include "device_text.h"
#include "device_text_cases.h"

namespace {

using tarkel::DecodeDeviceText;
using tarkel::test::TextCase;

class DeviceTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DeviceTextTest, DecodesAndEscapes) {
    const TextCase& c = GetParam();
    EXPECT_EQ(DecodeDeviceText(c.bytes.data(), c.bytes.size()).toStdString(), c.expectedUtf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, DeviceTextTest, ::testing::ValuesIn(tarkel::test::kDeviceTextCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DeviceTextLimits, NoLineBreakSurvivesAnyByte) {
    // Every byte value in every position next to every other class of byte:
    // the result never holds a character that ends or hides a log line.
    const std::string bytes = tarkel::test::EveryBytePair();
    const QString text = DecodeDeviceText(bytes.data(), bytes.size());
    const qsizetype at = tarkel::test::FirstUnsafeCharacter(text);
    EXPECT_EQ(at, -1) << "U+" << std::hex << (at < 0 ? 0 : text[at].unicode()) << " at " << std::dec << at;
}

TEST(DeviceTextLimits, ThousandTwentyThreeBytesOfAFullBarcodeBuffer) {
    const std::string full(1024, 'Z');
    EXPECT_EQ(DecodeDeviceText(full.data(), full.size()).size(), 1023);
    EXPECT_TRUE(DecodeDeviceText(nullptr, 10).isEmpty());
    EXPECT_TRUE(DecodeDeviceText(full.data(), 0).isEmpty());
}

}  // namespace
