/*
 * Pairs each decoded status text with the identifier of the label that shows its field, found in a
 * fixed table.
 */
#include "status_labels.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "control_ids.h"

namespace tarkel {
namespace {

struct FieldLabel {
    StatusField field;
    int id;
};

// The label of each status field.
constexpr FieldLabel kFieldLabels[] = {
    {StatusField::Sensor1, ids::kSensor1},
    {StatusField::Sensor2, ids::kSensor2},
    {StatusField::Sensor3, ids::kSensor3},
    {StatusField::Channel, ids::kChannel},
    {StatusField::CardInPosition, ids::kCardInPosition},
    {StatusField::EnterCardState, ids::kEnterCardState},
    {StatusField::MachineState, ids::kMachineState},
    {StatusField::CardPosition, ids::kCardPosition},
    {StatusField::AutoEjectTime, ids::kAutoEjectTime},
};
// Only the number of rows is checked: a field listed twice in place of another still compiles, and
// LabelOf returns -1 for the missing one.
static_assert(std::size(kFieldLabels) == kStatusFieldCount, "every status field has its label");

int LabelOf(StatusField field) {
    for (const FieldLabel& entry : kFieldLabels) {
        if (entry.field == field) return entry.id;
    }
    return -1;
}

}  // namespace

StatusLabelTexts DecodeStatusLabels(const StatusBlock& block) {
    StatusLabelTexts labels;
    std::size_t next = 0;
    // The decoder's order is kept, whatever the table's; the temporary array lives until the loop
    // ends, so its texts can be moved out.
    for (StatusText& status : DecodeStatus(block)) labels[next++] = {LabelOf(status.field), std::move(status.text)};
    return labels;
}

}  // namespace tarkel
