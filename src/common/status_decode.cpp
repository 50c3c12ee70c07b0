/*
 * Turns one status block into nine texts, driven by two constant tables and one separate format.
 * Sensor rows test bits of a shared byte, state rows read a byte of their own, and the eject time
 * is formatted as a number. DecodeStatus walks the tables from top to bottom, so their row order
 * is the order of the result and has to follow StatusField.
 */
#include "status_decode.h"

#include "message.h"

namespace tarkel {
namespace {

// A field that tells whether any of the sensor bits in `mask` of byte 0 is set.
struct SensorField {
    StatusField field;
    unsigned char mask;
    MessagePair haveCard;
    MessagePair empty;
};

// A field fed by one status byte that holds the character '0' or '1'; any
// other value is shown with its number.
struct StateField {
    StatusField field;
    // A pointer to member, so that StateText can serve every row with the same code.
    unsigned char StatusBlock::*byte;
    MessagePair zero;       // the byte is '0'
    MessagePair one;        // the byte is '1'
    // The format needs exactly one %d, because StateText passes the byte as an int.
    MessagePair undefined;  // anything else, formatted with the byte's value
};

constexpr SensorField kSensorFields[] = {
    {StatusField::Sensor1,
     TARKEL_SENSOR1,
     {"SENSOR1 STATUS: HAVE CARD", "传感器1状态：有卡"},
     {"SENSOR1 STATUS: EMPTY", "传感器1状态：无卡"}},
    {StatusField::Sensor2,
     TARKEL_SENSOR2,
     {"SENSOR2 STATUS: HAVE CARD", "传感器2状态：有卡"},
     {"SENSOR2 STATUS: EMPTY", "传感器2状态：无卡"}},
    {StatusField::Sensor3,
     TARKEL_SENSOR3,
     {"SENSOR3 STATUS: HAVE CARD", "传感器3状态：有卡"},
     {"SENSOR3 STATUS: EMPTY", "传感器3状态：无卡"}},
    {StatusField::Channel,
     TARKEL_SENSOR1 | TARKEL_SENSOR2 | TARKEL_SENSOR3,
     {"CHANNEL STATUS: HAVE CARD", "通道内状态：有卡"},
     {"CHANNEL STATUS: EMPTY", "通道内状态：无卡"}},
};

// The characters do not mean the same in each row: '0' is NORMAL for the machine state but MISSING
// for the card in position.
constexpr StateField kStateFields[] = {
    {StatusField::CardInPosition,
     &StatusBlock::cardInPosition,
     {"CARD IN POSITION STATUS: MISSING", "卡到位状态：未到位"},
     {"CARD IN POSITION STATUS: NORMAL", "卡到位状态：已到位"},
     {"CARD IN POSITION STATUS, value = %d UNKNOW VALUE", "卡到位状态，value = %d 未定义的状态"}},
    {StatusField::EnterCardState,
     &StatusBlock::enterCardState,
     {"ENTER CARD STATUS: ENABLE ENTER CARD", "工作状态：允许进卡"},
     {"ENTER CARD STATUS: DISABLE ENTER CARD", "工作状态：禁止进卡"},
     {"ENTER CARD STATUS, value = %d UNKNOW VALUE", "工作状态，value = %d 未定义的状态"}},
    {StatusField::MachineState,
     &StatusBlock::machineState,
     {"MACHINE STATUS: NORMAL", "机器状态：正常"},
     {"MACHINE STATUS: FAULT", "机器状态：故障"},
     {"MACHINE STATUS, value = %d UNKNOW VALUE", "机器状态，value = %d 未定义的状态"}},
    {StatusField::CardPosition,
     &StatusBlock::cardPosition,
     {"CARD POSITION: READ POSITION", "卡到位位置：读卡位置"},
     {"CARD POSITION: REAR POSITION", "卡到位位置：后端夹卡位置"},
     {"CARD POSITION, value = %d UNKNOW VALUE", "卡到位位置，value = %d 未定义的状态"}},
};

constexpr MessagePair kAutoEjectTime{"AUTO EJECT TIME: %ds", "自动弹卡时间： %d秒"};

QString SensorText(const SensorField& entry, const StatusBlock& block) {
    return FormatMessage((block.sensors & entry.mask) != 0 ? entry.haveCard : entry.empty);
}

QString StateText(const StateField& entry, const StatusBlock& block) {
    const unsigned char value = block.*entry.byte;
    // The byte is compared with characters, not numbers: a byte of 0 is not '0' (48) and comes out
    // as "value = 0", and '2' comes out as "value = 50".
    if (value == '0') return FormatMessage(entry.zero);
    if (value == '1') return FormatMessage(entry.one);
    return FormatMessage(entry.undefined, static_cast<int>(value));
}

}  // namespace

StatusTexts DecodeStatus(const StatusBlock& block) {
    StatusTexts texts;
    // The index runs on across both loops: sensor rows fill 0 to 3, state rows 4 to 7, and 8 is
    // left for the eject time. A new row needs kStatusFieldCount raised with it, or the last write
    // falls outside the array.
    std::size_t next = 0;
    for (const SensorField& entry : kSensorFields) texts[next++] = {entry.field, SensorText(entry, block)};
    for (const StateField& entry : kStateFields) texts[next++] = {entry.field, StateText(entry, block)};
    texts[next] = {StatusField::AutoEjectTime, FormatMessage(kAutoEjectTime, static_cast<int>(block.autoEjectTime))};
    return texts;
}

}  // namespace tarkel
