/*
 * Builds cards whose codes combine the device's home address with a running serial number. The
 * kind is given or drawn at random first. Both kinds of code share the one serial, which advances
 * before each card.
 */
#include "card_factory.h"

#include <cstdio>
#include <string>

namespace tarkel::sim {
namespace {

char Ean13CheckDigit(const std::string& twelveDigits) {
    int sum = 0;
    for (std::size_t i = 0; i < twelveDigits.size(); ++i) {
        const int digit = twelveDigits[i] - '0';
        sum += (i % 2 == 0) ? digit : 3 * digit;
    }
    // The outer modulo turns 10 into 0. For 690300000001 the sum is 6 + 3 * 13 = 45, so the digit
    // is 5.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace

Card CardFactory::Make(SimRandom& random) {
    return Make(random.Chance(qrShare_) ? BarcodeKind::Qr : BarcodeKind::OneD);
}

Card CardFactory::Make(BarcodeKind kind) {
    ++serial_;
    char text[64];
    switch (kind) {
        case BarcodeKind::Qr:
            // The modulo keeps the serial to six digits: 1000001 prints as 000001.
            std::snprintf(text, sizeof text, "TARKEL-CARD/A%02u/N%06u", unsigned{homeAddress_},
                          static_cast<unsigned>(serial_ % 1000000));
            return Card{kind, text};
        case BarcodeKind::OneD: {
            std::snprintf(text, sizeof text, "69%02u%08u", unsigned{homeAddress_},
                          static_cast<unsigned>(serial_ % 100000000));
            std::string digits = text;
            digits += Ean13CheckDigit(digits);
            return Card{kind, digits};
        }
        case BarcodeKind::Blank: break;
    }
    return Card{BarcodeKind::Blank, {}};
}

}  // namespace tarkel::sim
