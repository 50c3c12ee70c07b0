// Decoding of the status block into the nine label texts, both languages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control_ids.h"
#include "globals.h"
#include "status_block_maker.h"
#include "status_labels.h"

namespace {

using namespace tarkel;

// Bytes 6..99 are filled with 0xEE: they must not matter.
StatusBlock Block(unsigned char sensors, unsigned char inPosition, unsigned char entry, unsigned char machine,
                  unsigned char position, unsigned char ejectTime) {
    // A zero filler could hide a decoder that reads past byte 5, because zero is also a value the
    // cases use; 0xEE would surface as 238 in a text.
    return MakeStatusBlock(sensors, inPosition, entry, machine, position, ejectTime, 0xEE);
}

// The labels in the order they are set, by number, typed out independently of
// control_ids.h so that a label renumbered or set out of order fails here.
const int kLabelsInSettingOrder[] = {1052, 1053, 1054, 1055, 1056, 1059, 1060, 1057, 1058};

// One row of the table: a block, the language to decode it in and the nine texts expected. The
// texts go by position, so entry 5 belongs to label 1059 and entry 7 to label 1057.
struct DecodeCase {
    // Becomes the test's name suffix, so it must be unique and hold only characters that
    // GoogleTest accepts in a name.
    const char* name;
    StatusBlock block;
    int english;
    // The text of each label of kLabelsInSettingOrder, in that order.
    std::vector<std::string> texts;
};

// Bits 0 to 2 of the first byte are sensors 1 to 3, and the channel has a card when one of them is
// set: 0x03 fills sensors 1 and 2 and the channel, while 0x08 fills nothing. The next four bytes
// are the characters '0' and '1'; other values are printed in decimal, so '2' appears as 50. The
// eject time is a plain number: 200 gives 200s.
const DecodeCase kCases[] = {
    {"ZeroBlockEnglish",
     Block(0, 0, 0, 0, 0, 0),
     1,
     {"SENSOR1 STATUS: EMPTY", "SENSOR2 STATUS: EMPTY", "SENSOR3 STATUS: EMPTY", "CHANNEL STATUS: EMPTY",
      "CARD IN POSITION STATUS, value = 0 UNKNOW VALUE", "ENTER CARD STATUS, value = 0 UNKNOW VALUE",
      "MACHINE STATUS, value = 0 UNKNOW VALUE", "CARD POSITION, value = 0 UNKNOW VALUE", "AUTO EJECT TIME: 0s"}},
    {"ZeroBlockChinese",
     Block(0, 0, 0, 0, 0, 0),
     0,
     {"传感器1状态：无卡", "传感器2状态：无卡", "传感器3状态：无卡", "通道内状态：无卡",
      "卡到位状态，value = 0 未定义的状态", "工作状态，value = 0 未定义的状态", "机器状态，value = 0 未定义的状态",
      "卡到位位置，value = 0 未定义的状态", "自动弹卡时间： 0秒"}},
    {"OnlyBit3IsIgnored",
     Block(0x08, '0', '0', '0', '0', 5),
     1,
     {"SENSOR1 STATUS: EMPTY", "SENSOR2 STATUS: EMPTY", "SENSOR3 STATUS: EMPTY", "CHANNEL STATUS: EMPTY",
      "CARD IN POSITION STATUS: MISSING", "ENTER CARD STATUS: ENABLE ENTER CARD", "MACHINE STATUS: NORMAL",
      "CARD POSITION: READ POSITION", "AUTO EJECT TIME: 5s"}},
    {"Sensor3FillsChannel",
     Block(0x04, '1', '1', '1', '1', 200),
     1,
     {"SENSOR1 STATUS: EMPTY", "SENSOR2 STATUS: EMPTY", "SENSOR3 STATUS: HAVE CARD", "CHANNEL STATUS: HAVE CARD",
      "CARD IN POSITION STATUS: NORMAL", "ENTER CARD STATUS: DISABLE ENTER CARD", "MACHINE STATUS: FAULT",
      "CARD POSITION: REAR POSITION", "AUTO EJECT TIME: 200s"}},
    {"Sensor3FillsChannelChinese",
     Block(0x04, '1', '1', '1', '1', 200),
     0,
     {"传感器1状态：无卡", "传感器2状态：无卡", "传感器3状态：有卡", "通道内状态：有卡", "卡到位状态：已到位",
      "工作状态：禁止进卡", "机器状态：故障", "卡到位位置：后端夹卡位置", "自动弹卡时间： 200秒"}},
    {"AllSensorsChinese",
     Block(0xFF, '0', '0', '0', '0', 255),
     0,
     {"传感器1状态：有卡", "传感器2状态：有卡", "传感器3状态：有卡", "通道内状态：有卡", "卡到位状态：未到位",
      "工作状态：允许进卡", "机器状态：正常", "卡到位位置：读卡位置", "自动弹卡时间： 255秒"}},
    {"NumbersInsteadOfCharacters",
     Block(0x03, 0x01, '2', 0xFF, 0x80, 59),
     1,
     {"SENSOR1 STATUS: HAVE CARD", "SENSOR2 STATUS: HAVE CARD", "SENSOR3 STATUS: EMPTY", "CHANNEL STATUS: HAVE CARD",
      "CARD IN POSITION STATUS, value = 1 UNKNOW VALUE", "ENTER CARD STATUS, value = 50 UNKNOW VALUE",
      "MACHINE STATUS, value = 255 UNKNOW VALUE", "CARD POSITION, value = 128 UNKNOW VALUE", "AUTO EJECT TIME: 59s"}},
    {"NumbersInsteadOfCharactersChinese",
     Block(0x01, '2', 0x01, 0xFE, 0x7F, 1),
     0,
     {"传感器1状态：有卡", "传感器2状态：无卡", "传感器3状态：无卡", "通道内状态：有卡",
      "卡到位状态，value = 50 未定义的状态", "工作状态，value = 1 未定义的状态", "机器状态，value = 254 未定义的状态",
      "卡到位位置，value = 127 未定义的状态", "自动弹卡时间： 1秒"}},
};

class StatusDecodeTest : public ::testing::TestWithParam<DecodeCase> {
protected:
    // Runs after a failed ASSERT too, so an English case cannot leave its language to later tests
    // in the process.
    void TearDown() override { g_english = 0; }
};

TEST_P(StatusDecodeTest, TextsFollowTheBlockAndLanguage) {
    const DecodeCase& c = GetParam();
    g_english = c.english;
    // The decoder takes no language argument; it follows g_english, which therefore has to be set
    // before this call.
    const StatusLabelTexts texts = DecodeStatusLabels(c.block);
    // Both lengths are asserted before the loop, which indexes the two lists with the same i; a
    // short list ends the test here instead of being read past its end.
    ASSERT_EQ(texts.size(), std::size(kLabelsInSettingOrder));
    ASSERT_EQ(c.texts.size(), std::size(kLabelsInSettingOrder));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].first, kLabelsInSettingOrder[i]) << "position " << i;
        EXPECT_EQ(texts[i].second.toStdString(), c.texts[i]) << "label " << kLabelsInSettingOrder[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, StatusDecodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Any non-zero language flag selects English.
TEST(StatusDecodeLanguage, AnyNonZeroFlagIsEnglish) {
    // Neither 0 nor 1, so a decoder comparing the flag with 1 would fall back to Chinese and fail.
    // Index 8 below is the last label set, the eject time.
    g_english = 7;
    EXPECT_EQ(DecodeStatusLabels(Block(0, 0, 0, 0, 0, 9))[8].second.toStdString(), "AUTO EJECT TIME: 9s");
    // This test has no fixture to restore the flag. EXPECT_EQ does not leave the function, so the
    // line is reached after a mismatch as well.
    g_english = 0;
}

}  // namespace
