// Where a card can be in a simulated dispenser, and what the machine's three
// sensors see for each place.
//
// The card channel runs from the front mouth to the rear:
//
//   front mouth [sensor 1] - scan position - read head [sensor 2] - print heads - [sensor 3] rear clamp - retain bin
//
// A card held in the front clamp covers sensor 1 only; at the scan position it
// spans sensors 1 and 2; at the read head it covers sensor 2; print position 1
// lies between the read head and the rear, over sensors 2 and 3; print
// position 2 and the rear clamp are past sensor 2 and cover sensor 3 only. A
// card handed out at the front, a card in the retain bin and an empty channel
// cover no sensor.
#pragma once

#include <cstdint>

namespace tarkel::sim {

enum class CardPosition : std::uint8_t {
    None,        // no card has been in the machine yet
    FrontClamp,  // held at the front mouth, the customer can see it
    RearClamp,
    Read,
    Scan,
    Print1,
    Print2,
    OutFront,   // handed out at the front: the card has left the machine
    RetainBin,  // retained: the card has left the channel into the bin
};

struct PositionTraits {
    CardPosition position;
    const char* name;
    std::uint8_t sensors;  // bit0 sensor 1, bit1 sensor 2, bit2 sensor 3
    bool inMachine;        // the card stands in the channel ("card in position")
};

const PositionTraits& TraitsOf(CardPosition position);

}  // namespace tarkel::sim
