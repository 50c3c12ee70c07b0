/*
 * Builds a dialog from a layout table and lets handlers work its controls through integer ids.
 * Build creates, places and registers a widget for each table entry in turn, and later lookups go
 * through that id table. The text, check, enable and list operations pass their widget work to
 * RunOnUiThread and bring results back through captured locals. Setters ignore an id that is
 * unknown or names the wrong kind of control; getters then give an empty or neutral value. Enter
 * and the tab order follow the layout's declarations, not Qt's defaults.
 */
#include "control_layer.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <climits>

#include "app_icon.h"
#include "dialog_units.h"

namespace tarkel::ui {
namespace {

// The size at which icon controls show the application icon, as the
// system's large icon.
constexpr int kIconPixels = 32;

QString Caption(const ControlSpec& entry) {
    return entry.caption != nullptr ? QString::fromUtf8(entry.caption) : QString();
}

QWidget* CreateGroupBox(const ControlSpec& entry, QWidget* parent) {
    auto* frame = new QGroupBox(Caption(entry), parent);
    frame->setAlignment(Qt::AlignHCenter);
    return frame;
}

QWidget* CreateLabel(const ControlSpec& entry, QWidget* parent) {
    auto* label = new QLabel(Caption(entry), parent);
    label->setTextFormat(Qt::PlainText);  // captions are text, never markup
    const Qt::Alignment horizontal = (entry.style & kStyleAlignRight) != 0 ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
}

QWidget* CreateIcon(QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setPixmap(tarkel::AppIcon().pixmap(kIconPixels, kIconPixels));
    return icon;
}

QWidget* CreatePushButton(const ControlSpec& entry, QWidget* parent) {
    auto* button = new QPushButton(Caption(entry), parent);
    // Only a layout's declared default button is ever the default: a focused
    // button is pressed by Enter through the dialog's own key handling.
    button->setAutoDefault(false);
    button->setDefault((entry.style & kStyleDefault) != 0);
    return button;
}

// The parent is the dialog itself, not the surrounding frame, so Qt treats all radio buttons of
// one layout as a single exclusive group.
QWidget* CreateRadioButton(const ControlSpec& entry, QWidget* parent) {
    auto* radio = new QRadioButton(Caption(entry), parent);
    radio->setAutoExclusive(true);  // choosing one unchecks its sibling
    return radio;
}

QWidget* CreateDropDownList(QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);                             // pick only
    list->setInsertPolicy(QComboBox::NoInsert);           // items only at explicit positions
    list->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return list;
}

QWidget* CreateReadOnlyEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setFrame(true);
    return edit;
}

QWidget* CreateLogBox(QWidget* parent) {
    auto* log = new QPlainTextEdit(parent);
    log->setReadOnly(true);
    // Read-only, but the operator can select and copy lines.
    log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Each log line stays one row; a line wider than the box runs past its right edge.
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setTabChangesFocus(true);
    return log;
}

// Widgets that take part in the tab order take the focus from the keyboard;
// the others only from a click (buttons) or never (frames, labels).
void SetFocusPolicy(QWidget* widget, const ControlSpec& entry) {
    switch (entry.kind) {
        case ControlKind::GroupBox:
        case ControlKind::Label:
        case ControlKind::Icon:
            widget->setFocusPolicy(Qt::NoFocus);
            break;
        default:
            widget->setFocusPolicy((entry.style & kStyleTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
            break;
    }
}

// Leading blanks, an optional sign and the decimal digits up to the first
// other character, as the Windows dialog manager reads a number; 0 when there
// are no digits or the value does not fit an int.
int ParseDialogInt(const QString& text) {
    // For "  -15 s" the blanks take pos to 2 and the sign to 3, then two digits make 15 and the
    // next blank ends the number: the result is -15. "- 5" gives 0, because no digit follows the
    // sign directly.
    int pos = 0;
    while (pos < text.size() && text.at(pos) == QLatin1Char(' ')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text.at(pos) == QLatin1Char('-') || text.at(pos) == QLatin1Char('+'))) {
        negative = text.at(pos) == QLatin1Char('-');
        ++pos;
    }
    long long value = 0;
    int digits = 0;
    for (; pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9'); ++pos) {
        value = value * 10 + (text.at(pos).unicode() - u'0');
        // Leaves long before value could overflow. The limit is one above INT_MAX so that
        // -2147483648 still gets through; the range check after the sign is applied turns away
        // +2147483648.
        if (value > static_cast<long long>(INT_MAX) + 1) return 0;
        ++digits;
    }
    if (digits == 0) return 0;
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

}  // namespace

// The controls exist before a derived dialog's own members and constructor body run, so those can
// already look them up.
DialogBase::DialogBase(const DialogLayout& layout, QWidget* parent) : QDialog(parent) { Build(layout); }

// Closes the hand-over while controls_ and the child widgets still exist; QDialog's destructor
// deletes the widgets later. A derived dialog's own members are already destroyed at this point.
DialogBase::~DialogBase() { BeginClosing(); }

// --- building ---------------------------------------------------------------

void DialogBase::Build(const DialogLayout& layout) {
    setObjectName(QString::number(layout.id));
    setWindowTitle(QString::fromUtf8(layout.caption != nullptr ? layout.caption : ""));
    setFont(DialogFont(layout.fontFamily, layout.pointSize));
    // The units are measured from the font just set, and MapDialogRect scales by them, so font,
    // units and the first mapped rectangle must keep this order.
    baseUnits_ = DialogBaseUnits(font());
    // A modal frame with title bar and close box; dialogs that can be resized
    // or minimised say so themselves.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const QRect client = MapDialogRect(0, 0, layout.width, layout.height);
    setFixedSize(client.size());

    for (const ControlSpec& entry : layout.controls) {
        QWidget* widget = CreateControl(entry);
        PlaceControl(widget, entry);
        // An entry with a negative id is shown but cannot be looked up. If two entries share an
        // id, both widgets appear and lookups find the later one.
        if (entry.id >= 0) {
            widget->setObjectName(QString::number(entry.id));
            controls_.insert(entry.id, widget);
        }
        if ((entry.style & kStyleDisabled) != 0) widget->setEnabled(false);
    }
    // Frames stay behind the controls they surround, whatever the table order.
    for (QGroupBox* frame : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) frame->lower();
    // Must follow the loop, since the tab order is resolved through controls_.
    SetTabOrder(layout.tabOrder);
}

// A new ControlKind needs a case here: without one, widget stays null and SetFocusPolicy
// dereferences it.
QWidget* DialogBase::CreateControl(const ControlSpec& entry) {
    QWidget* widget = nullptr;
    switch (entry.kind) {
        case ControlKind::GroupBox: widget = CreateGroupBox(entry, this); break;
        case ControlKind::Label: widget = CreateLabel(entry, this); break;
        case ControlKind::Icon: widget = CreateIcon(this); break;
        case ControlKind::PushButton: widget = CreatePushButton(entry, this); break;
        case ControlKind::CheckBox: widget = new QCheckBox(Caption(entry), this); break;
        case ControlKind::RadioButton: widget = CreateRadioButton(entry, this); break;
        case ControlKind::DropDownList: widget = CreateDropDownList(this); break;
        case ControlKind::ReadOnlyEdit: widget = CreateReadOnlyEdit(this); break;
        case ControlKind::LogBox: widget = CreateLogBox(this); break;
    }
    SetFocusPolicy(widget, entry);
    return widget;
}

// Absolute places (no layout manager): resizing the dialog moves nothing.
void DialogBase::PlaceControl(QWidget* widget, const ControlSpec& entry) {
    const QRect rect = MapDialogRect(entry.x, entry.y, entry.width, entry.height);
    auto* list = qobject_cast<QComboBox*>(widget);
    if (list == nullptr) {
        widget->setGeometry(rect);
        return;
    }
    // A drop-down list's height is that of its opened list; closed it is as
    // high as its font needs.
    const int closedHeight = list->sizeHint().height();
    widget->setGeometry(rect.x(), rect.y(), rect.width(), closedHeight);
    // At least 1, as it is the divisor below.
    const int rowHeight = qMax(1, list->fontMetrics().height());
    // With a mapped height of 200, a closed height of 24 and rows of 16 pixels, (200 - 24) / 16
    // shows 11 items before the list scrolls. A table height below the closed height gives a zero
    // or negative quotient, which is raised to 1.
    list->setMaxVisibleItems(qMax(1, (rect.height() - closedHeight) / rowHeight));
}

void DialogBase::SetTabOrder(std::span<const int> tabOrder) {
    // Recorded without checking that the control exists; FocusFirstTabStop does nothing if it does
    // not.
    if (!tabOrder.empty()) firstTabStop_ = tabOrder.front();
    QWidget* previous = nullptr;
    for (int id : tabOrder) {
        QWidget* widget = controls_.value(id, nullptr);
        // A missing id leaves previous as it was, so its neighbours are linked to each other: for
        // 1, 2, 3 without a control 2, the order runs from 1 to 3.
        if (widget == nullptr) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void DialogBase::FocusFirstTabStop() {
    if (QWidget* first = Control(firstTabStop_)) first->setFocus(Qt::TabFocusReason);
}

QRect DialogBase::MapDialogRect(int x, int y, int width, int height) const {
    return DialogUnitsToPixels(baseUnits_, x, y, width, height);
}

// Null for an unknown id. Callers may pass that straight to qobject_cast, which returns null for
// null.
QWidget* DialogBase::Control(int id) const { return controls_.value(id, nullptr); }

void DialogBase::ConnectClick(int id, std::function<void()> handler) {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    if (button == nullptr) return;
    // clicked comes from the user or from click(), not from setChecked, so CheckDlgButton runs no
    // handler. Wiring the same id twice would run both handlers. With this as context, the
    // connection ends with the dialog.
    connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] { handler(); });
}

// --- keyboard ---------------------------------------------------------------

void DialogBase::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Enter with Ctrl, Shift
    // or Alt is left to QDialog.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QDialog::keyPressEvent(event);  // Esc rejects
        return;
    }
    // Only push buttons count here: with the focus on a radio button, check box or list, Enter
    // goes on to the default button.
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
        focused->click();
        return;
    }
    for (QPushButton* button : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->isDefault()) {
            // click() does nothing on a disabled button, and the return still follows, so a
            // disabled default button keeps Enter from closing the dialog.
            button->click();
            return;
        }
    }
    // Reached when no push button has the focus and the layout declares no default button: Enter
    // then closes the dialog as accepted.
    done(Accepted);
}

// --- hand-over to the user-interface thread ---------------------------------

void DialogBase::BeginClosing() { handOver_.Close(); }

// --- control operations -------------------------------------------------------

void DialogBase::SetTextNow(int id, const QString& text) {
    // Drop-down lists have no branch below, so a text sent to one is dropped, although TextNow
    // does report their selected item.
    QWidget* widget = Control(id);
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        frame->setTitle(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Icon controls are QLabels too, so a text set on one replaces its pixmap.
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
    } else if (auto* log = qobject_cast<QPlainTextEdit*>(widget)) {
        log->setPlainText(text);
    }
}

QString DialogBase::TextNow(int id) const {
    QWidget* widget = Control(id);
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) return frame->title();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* log = qobject_cast<QPlainTextEdit*>(widget)) return log->toPlainText();
    if (auto* list = qobject_cast<QComboBox*>(widget)) return list->currentText();
    return {};
}

// Sets one button's state only, as the Windows call does: radio buttons do
// not uncheck their siblings here, and a checked one can be unchecked.
void DialogBase::CheckNow(int id, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    if (button == nullptr || !button->isCheckable()) return;
    // While a radio button is exclusive, Qt unchecks its siblings and refuses to uncheck the
    // checked one, so exclusivity is lifted for the change and then restored for the operator's
    // clicks. Callers must therefore clear the sibling themselves, as InitControlState does for
    // the two language buttons.
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
}

void DialogBase::SetDlgItemText(int id, const QString& text) {
    // The callable refers to this call's arguments, as those below refer to locals, so
    // RunOnUiThread must not return while it can still run.
    RunOnUiThread([&] { SetTextNow(id, text); });
}

QString DialogBase::GetDlgItemText(int id) const {
    QString text;
    RunOnUiThread([&] { text = TextNow(id); });
    return text;
}

// For a drop-down list this reads the selected item's text, not its position, and reads it as
// decimal: "5" gives 5, "0A" gives 0. Nothing selected gives 0 as well.
int DialogBase::GetDlgItemInt(int id) const { return ParseDialogInt(GetDlgItemText(id)); }

void DialogBase::CheckDlgButton(int id, bool checked) {
    RunOnUiThread([&] { CheckNow(id, checked); });
}

bool DialogBase::IsDlgButtonChecked(int id) const {
    bool checked = false;
    RunOnUiThread([&] {
        auto* button = qobject_cast<QAbstractButton*>(Control(id));
        checked = button != nullptr && button->isChecked();
    });
    return checked;
}

void DialogBase::EnableDlgItem(int id, bool enable) {
    RunOnUiThread([&] {
        if (QWidget* widget = Control(id)) widget->setEnabled(enable);
    });
}

bool DialogBase::IsDlgItemEnabled(int id) const {
    bool enabled = false;
    RunOnUiThread([&] {
        QWidget* widget = Control(id);
        // isEnabled is also false while the dialog itself is disabled, whatever was last set on
        // the control.
        enabled = widget != nullptr && widget->isEnabled();
    });
    return enabled;
}

// --- drop-down lists -----------------------------------------------------------

int DialogBase::ListCount(int id) const {
    int count = 0;
    RunOnUiThread([&] {
        if (auto* list = ControlAs<QComboBox>(id)) count = list->count();
    });
    return count;
}

// Deleting the selected item leaves nothing selected, as on Windows.
void DialogBase::ListDeleteItem(int id, int index) {
    RunOnUiThread([&] {
        auto* list = ControlAs<QComboBox>(id);
        if (list == nullptr || index < 0 || index >= list->count()) return;
        // Must be read before the removal, because Qt then moves the selection to a neighbouring
        // item. Removing an item above the selected one keeps the selection on the same text, at
        // an index one lower.
        const bool wasSelected = list->currentIndex() == index;
        list->removeItem(index);
        if (wasSelected) list->setCurrentIndex(-1);
    });
}

void DialogBase::ListResetContent(int id) {
    RunOnUiThread([&] {
        if (auto* list = ControlAs<QComboBox>(id)) list->clear();
    });
}

// Position -1 appends; a position past the end inserts nothing.
void DialogBase::ListInsert(int id, int position, const QString& text) {
    RunOnUiThread([&] {
        auto* list = ControlAs<QComboBox>(id);
        if (list == nullptr || position < -1 || position > list->count()) return;
        // Qt selects the first item put into an empty list by itself, so a caller that wants
        // nothing selected must call ListSetCurSel with -1 after filling.
        list->insertItem(position == -1 ? list->count() : position, text);
    });
}

// A position outside the list clears the selection.
void DialogBase::ListSetCurSel(int id, int position) {
    RunOnUiThread([&] {
        auto* list = ControlAs<QComboBox>(id);
        if (list == nullptr) return;
        list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
    });
}

int DialogBase::ListGetCurSel(int id) const {
    // -1 stands both for nothing selected and for an id that names no list.
    int position = -1;
    RunOnUiThread([&] {
        if (auto* list = ControlAs<QComboBox>(id)) position = list->currentIndex();
    });
    return position;
}

QString DialogBase::ListItemText(int id, int index) const {
    QString text;
    RunOnUiThread([&] {
        // itemText gives an empty string for an index outside the list, so no range check is
        // needed.
        if (auto* list = ControlAs<QComboBox>(id)) text = list->itemText(index);
    });
    return text;
}

}  // namespace tarkel::ui
