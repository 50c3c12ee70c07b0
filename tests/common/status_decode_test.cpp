// The windowless status decoding: every field once, in the order of
// StatusField, each with the text of its own byte (the console maps the
// fields onto its labels, tests/console_devices; the texts of every branch
// in both languages are held against the Python package's in tests/python).
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "message.h"
#include "status_decode.h"

namespace {

using tarkel::StatusField;

// A block whose fields all differ, so a text on the wrong field shows.
StatusBlock MixedBlock() {
    StatusBlock block{};
    block.sensors = 0x05;  // sensors 1 and 3
    block.cardInPosition = '1';
    block.enterCardState = '0';
    block.machineState = '2';
    block.cardPosition = '1';
    block.autoEjectTime = 30;
    return block;
}

struct FieldCase {
    StatusField field;
    const char* english;
    const char* chinese;  // UTF-8
};

// Typed out here in the order the fields must come.
const FieldCase kFields[] = {
    {StatusField::Sensor1, "SENSOR1 STATUS: HAVE CARD", "传感器1状态：有卡"},
    {StatusField::Sensor2, "SENSOR2 STATUS: EMPTY", "传感器2状态：无卡"},
    {StatusField::Sensor3, "SENSOR3 STATUS: HAVE CARD", "传感器3状态：有卡"},
    {StatusField::Channel, "CHANNEL STATUS: HAVE CARD", "通道内状态：有卡"},
    {StatusField::CardInPosition, "CARD IN POSITION STATUS: NORMAL", "卡到位状态：已到位"},
    {StatusField::EnterCardState, "ENTER CARD STATUS: ENABLE ENTER CARD", "工作状态：允许进卡"},
    {StatusField::MachineState, "MACHINE STATUS, value = 50 UNKNOW VALUE", "机器状态，value = 50 未定义的状态"},
    {StatusField::CardPosition, "CARD POSITION: REAR POSITION", "卡到位位置：后端夹卡位置"},
    {StatusField::AutoEjectTime, "AUTO EJECT TIME: 30s", "自动弹卡时间： 30秒"},
};

TEST(StatusDecode, EveryFieldInOrderWithTheTextOfItsByte) {
    static_assert(std::size(kFields) == tarkel::kStatusFieldCount);
    for (const int english : {1, 0}) {
        g_english = english;
        const tarkel::StatusTexts texts = tarkel::DecodeStatus(MixedBlock());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].field, kFields[i].field) << "position " << i;
            EXPECT_EQ(texts[i].text.toStdString(), english ? kFields[i].english : kFields[i].chinese)
                << "position " << i << ", english " << english;
        }
    }
    g_english = 0;
}

}  // namespace
