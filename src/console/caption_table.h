// The console's language-dependent captions, as data: every control whose
// caption follows the language, its English and its Chinese text, and the
// items of the barcode action list 1048. The captions depend on the language
// alone.
#pragma once

#include <QString>
#include <array>
#include <vector>

namespace tarkel::captions {

// Items of list 1048, in list order; the position is the barcode action.
inline constexpr int kBarcodeActionCount = 6;

struct Caption {
    int id;
    QString text;
};

// Every language-dependent caption of the console (69 controls) in one language.
std::vector<Caption> CaptionsIn(bool english);

// The six items of list 1048 in one language, in list order.
std::array<QString, kBarcodeActionCount> BarcodeActionsIn(bool english);

}  // namespace tarkel::captions
