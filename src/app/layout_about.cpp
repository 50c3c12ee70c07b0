#include "layout_about.h"

#include <array>

#include "control_ids.h"

namespace tarkel::ui {
namespace {

// Places and sizes in dialog units. The icon control shows the application
// icon; the About box fills it in (layouts carry no images).
constexpr std::array<ControlEntry, 4> kAboutControls{{
    {-1, ControlKind::Icon, 14, 14, 21, 20, nullptr, kStyleNone},
    {-1, ControlKind::Label, 42, 14, 114, 8, "tarkel_demo，1.0 版", kStyleNoPrefix},
    {-1, ControlKind::Label, 42, 26, 114, 8, "Copyright (C) 2026", kStyleNoPrefix},
    {ids::kIdOk, ControlKind::PushButton, 113, 41, 50, 14, "确定", kStyleDefault | kStyleTabStop},
}};

constexpr std::array<int, 1> kAboutTabOrder{ids::kIdOk};

}  // namespace

const DialogLayout& AboutLayout() {
    static const DialogLayout layout{ids::kDialogAbout, "关于 tarkel_demo", 170, 62, "MS Shell Dlg", 9,
                                     kAboutControls,    kAboutTabOrder};
    return layout;
}

}  // namespace tarkel::ui
