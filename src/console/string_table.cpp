#include "string_table.h"

#include <array>

#include "control_ids.h"

namespace tarkel::ui {
namespace {

struct ResourceString {
    int id;
    const char* text;  // UTF-8
};

// "A" is the entry's access key.
constexpr std::array<ResourceString, 1> kStrings{{
    {ids::kStringAboutEntry, "关于 tarkel_demo(&A)..."},
}};

}  // namespace

QString LoadResourceString(int id) {
    for (const ResourceString& entry : kStrings) {
        if (entry.id == id) return QString::fromUtf8(entry.text);
    }
    return {};
}

}  // namespace tarkel::ui
