// A card as the simulator sees it: which kind of barcode it carries and the
// code's data bytes.
#pragma once

#include <cstdint>
#include <string>

namespace tarkel::sim {

enum class BarcodeKind : std::uint8_t {
    Blank,  // no code printed: every read fails
    OneD,   // one-dimensional code
    Qr,     // two-dimensional (QR) code
};

struct Card {
    BarcodeKind kind = BarcodeKind::OneD;
    std::string data;  // bytes the reader returns; may hold any byte value

    friend bool operator==(const Card&, const Card&) = default;
};

const char* BarcodeKindName(BarcodeKind kind);  // "BLANK", "1D", "QR"

// Which side a card is pushed in from.
enum class CardSide : std::uint8_t { Front, Rear };

}  // namespace tarkel::sim
