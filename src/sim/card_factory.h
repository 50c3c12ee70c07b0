// Makes the cards that the feeder pushes into a device: each card carries a
// one-dimensional code (13 digits, EAN-13 style with a valid check digit) or,
// with the chosen share, a QR code holding a short text. Serial numbers count
// per device, so every card of a run is different.
#pragma once

#include <cstdint>

#include "card.h"
#include "sim_random.h"

namespace tarkel::sim {

class CardFactory {
public:
    CardFactory(std::uint8_t homeAddress, double qrShare) : homeAddress_(homeAddress), qrShare_(qrShare) {}

    Card Make(SimRandom& random);
    Card Make(BarcodeKind kind);

private:
    std::uint8_t homeAddress_;
    double qrShare_;
    std::uint32_t serial_ = 0;
};

}  // namespace tarkel::sim
