/*
 * Gives each card position its name, its sensor bits and whether the card is still in the channel,
 * from one constant table that is indexed by the enum value and therefore has to follow the enum's
 * order.
 */
#include "card_position.h"

#include <array>

namespace tarkel::sim {
namespace {

constexpr std::uint8_t kS1 = 0x01, kS2 = 0x02, kS3 = 0x04;

// Indexed by CardPosition; see the channel drawing in the header.
constexpr std::array<PositionTraits, 9> kTraits{{
    {CardPosition::None, "NONE", 0, false},
    {CardPosition::FrontClamp, "FRONT_CLAMP", kS1, true},
    {CardPosition::RearClamp, "REAR_CLAMP", kS3, true},
    {CardPosition::Read, "READ", kS2, true},
    {CardPosition::Scan, "SCAN", kS1 | kS2, true},
    {CardPosition::Print1, "PRINT1", kS2 | kS3, true},
    {CardPosition::Print2, "PRINT2", kS3, true},
    {CardPosition::OutFront, "OUT_FRONT", 0, false},
    {CardPosition::RetainBin, "RETAIN_BIN", 0, false},
}};

// An entry out of order fails the build instead of giving a card another position's sensors.
constexpr bool TableFollowsEnumOrder() {
    for (std::size_t i = 0; i < kTraits.size(); ++i) {
        if (static_cast<std::size_t>(kTraits[i].position) != i) return false;
    }
    return true;
}
static_assert(TableFollowsEnumOrder(), "kTraits is indexed by CardPosition");

}  // namespace

// Expects a listed enum value, as the index is used directly.
const PositionTraits& TraitsOf(CardPosition position) { return kTraits[static_cast<std::size_t>(position)]; }

}  // namespace tarkel::sim
