/*
 * Turns a barcode kind into a fixed display name, with "?" for values outside the enum.
 */
#include "card.h"

namespace tarkel::sim {

const char* BarcodeKindName(BarcodeKind kind) {
    switch (kind) {
        case BarcodeKind::Blank: return "BLANK";
        case BarcodeKind::OneD: return "1D";
        case BarcodeKind::Qr: return "QR";
    }
    return "?";
}

}  // namespace tarkel::sim
