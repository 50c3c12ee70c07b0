#include "control_layer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QThread>
#include <climits>

#include "app_icon.h"
#include "dialog_units.h"

namespace tarkel::ui {
namespace {

// The size at which icon controls show the application icon, as the
// system's large icon.
constexpr int kIconPixels = 32;

// A caption too wide for its control is shown smaller, a pixel at a time,
// rather than cut; never smaller than this share of the dialog's font.
constexpr int kSmallestCaptionPercent = 75;

QString Caption(const ControlEntry& entry) {
    return entry.caption != nullptr ? QString::fromUtf8(entry.caption) : QString();
}

// The application's style, except that a frame's title has the room of its
// whole text: styles give it the height of the frame font's line, and a
// title with Chinese glyphs (a fallback face with a taller line) or a face
// whose descenders reach below that line lost its bottom.
class WholeTitleStyle : public QProxyStyle {
public:
    explicit WholeTitleStyle(QStyle* base) : QProxyStyle(base) {}
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        const auto* frame = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (control == CC_GroupBox && part == SC_GroupBoxLabel && frame != nullptr && !frame->text.isEmpty()) {
            const int needed = option->fontMetrics.boundingRect(frame->text).height();
            if (needed > rect.height()) rect.setHeight(needed);
        }
        return rect;
    }
};

QWidget* CreateGroupBox(const ControlEntry& entry, QWidget* parent) {
    auto* frame = new QGroupBox(Caption(entry), parent);
    frame->setAlignment(Qt::AlignHCenter);
    auto* style = new WholeTitleStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(frame);
    frame->setStyle(style);
    return frame;
}

// Eight vertical dialog units are the height of the dialog font's line.
constexpr int kLineHeightUnits = 8;

QWidget* CreateLabel(const ControlEntry& entry, QWidget* parent) {
    auto* label = new QLabel(Caption(entry), parent);
    label->setTextFormat(Qt::PlainText);  // captions are text, never markup
    const Qt::Alignment horizontal = (entry.style & kStyleAlignRight) != 0 ? Qt::AlignRight : Qt::AlignLeft;
    // A label one line high centres its line: a Latin line fills it exactly,
    // as top alignment would place it, while a line with Chinese glyphs is
    // taller (their fallback face has a taller line than the dialog font),
    // and centring keeps the glyphs, which fill less than that line, inside
    // the label instead of cutting off their bottom.
    const Qt::Alignment vertical = entry.height <= kLineHeightUnits ? Qt::AlignVCenter : Qt::AlignTop;
    label->setAlignment(horizontal | vertical);
    return label;
}

QWidget* CreateIcon(QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setPixmap(tarkel::AppIcon().pixmap(kIconPixels, kIconPixels));
    return icon;
}

QWidget* CreatePushButton(const ControlEntry& entry, QWidget* parent) {
    auto* button = new QPushButton(Caption(entry), parent);
    // Only a layout's declared default button is ever the default: a focused
    // button is pressed by Enter through the dialog's own key handling.
    button->setAutoDefault(false);
    button->setDefault((entry.style & kStyleDefault) != 0);
    return button;
}

QWidget* CreateRadioButton(const ControlEntry& entry, QWidget* parent) {
    auto* radio = new QRadioButton(Caption(entry), parent);
    radio->setAutoExclusive(true);  // choosing one unchecks its sibling
    return radio;
}

// `font` when `fits` accepts it, and otherwise the largest smaller size, a
// pixel at a time, that it accepts, or failing that the smallest size
// allowed: text is made smaller rather than cut.
template <class Fits>
QFont FittedFont(const QFont& font, Fits fits) {
    if (fits(font)) return font;
    QFont smaller = font;
    const int full = QFontInfo(font).pixelSize();
    const int smallest = full * kSmallestCaptionPercent / 100;
    for (int pixels = full - 1; pixels >= smallest; --pixels) {
        smaller.setPixelSize(pixels);
        if (fits(smaller)) break;
    }
    return smaller;
}

// Whether a control shows its whole caption in `room` pixels of width in
// `font`: push buttons and frames as wide as their style asks for the
// caption (a button's text stays clear of its bevel), check boxes and radio
// buttons with the text inside the area their style draws it in, labels as
// wide as their text up to its last visible character (several captions end
// with a blank).
bool CaptionFits(const QWidget* widget, const QFont& font, int room) {
    const QFontMetrics metrics(font);
    const QStyle* style = widget->style();
    if (auto* frame = qobject_cast<const QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.fontMetrics = metrics;
        option.text = frame->title();
        const QSize title(metrics.horizontalAdvance(frame->title() + QLatin1Char(' ')), metrics.height());
        return style->sizeFromContents(QStyle::CT_GroupBox, &option, title, frame).width() <= room;
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        return metrics.horizontalAdvance(label->text().trimmed()) + label->margin() * 2 <= room;
    }
    auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (button == nullptr) return true;
    QStyleOptionButton option;
    option.initFrom(button);
    option.fontMetrics = metrics;
    option.text = button->text();
    if (qobject_cast<const QPushButton*>(button) != nullptr) {
        const QSize text = metrics.size(Qt::TextShowMnemonic, button->text());
        return style->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width() <= room;
    }
    option.rect.setWidth(room);
    const QStyle::SubElement textArea = qobject_cast<const QRadioButton*>(button) != nullptr
                                            ? QStyle::SE_RadioButtonContents
                                            : QStyle::SE_CheckBoxContents;
    return metrics.horizontalAdvance(button->text()) <= style->subElementRect(textArea, &option, button).width();
}

bool ShowsCaption(const QWidget* widget) {
    return qobject_cast<const QGroupBox*>(widget) != nullptr || qobject_cast<const QLabel*>(widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(widget) != nullptr;
}

// Shows a caption in the dialog's font when it fits there, else smaller.
void FitCaption(QWidget* widget, int room) {
    if (!ShowsCaption(widget)) return;
    const QFont dialogFont = widget->parentWidget()->font();
    const QFont fitted =
        FittedFont(dialogFont, [widget, room](const QFont& font) { return CaptionFits(widget, font, room); });
    if (fitted != dialogFont) {
        widget->setFont(fitted);
    } else if (widget->testAttribute(Qt::WA_SetFont)) {
        widget->setFont(QFont());  // inherits the dialog's font again
    }
}

// The application's style, except that a pick-only list opens below its box
// and honours its row count instead of popping up over the box.
class ListBelowBoxStyle : public QProxyStyle {
public:
    explicit ListBelowBoxStyle(QStyle* base) : QProxyStyle(base) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A pick-only list whose layout height is that of the box and its opened
// list together. It opens below the box showing as many whole rows as fit in
// that height, under every style: styles that open a pick-only list as a
// popup over the box (Fusion) would otherwise ignore the row count and size
// it by the screen. The opened list is at least as wide as its widest item.
// The closed box shows the chosen item smaller when it would be cut in the
// dialog's font, as captions are; an item too long even then ends in an
// ellipsis there and is whole in the tool tip and the opened list.
class DropDownListBox : public QComboBox {
public:
    DropDownListBox(int openedHeight, QWidget* parent) : QComboBox(parent), openedHeight_(openedHeight) {
        setEditable(false);                    // pick only
        setInsertPolicy(QComboBox::NoInsert);  // items only at explicit positions
        view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto* style = new ListBelowBoxStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(this);
        setStyle(style);
        connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            const QFont shown = ShownFont();
            setToolTip(QFontMetrics(shown).horizontalAdvance(text) <= TextRoom() ? QString() : text);
        });
    }

    void showPopup() override {
        setMaxVisibleItems(RowsThatFit());
        const int scrollBar = count() > maxVisibleItems() ? view()->verticalScrollBar()->sizeHint().width() : 0;
        view()->setMinimumWidth(view()->sizeHintForColumn(0) + 2 * view()->frameWidth() + scrollBar);
        QComboBox::showPopup();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QFont shown = ShownFont();
        painter.setFont(shown);
        option.currentText = QFontMetrics(shown).elidedText(option.currentText, Qt::ElideRight, TextRoom());
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    // Where the closed box draws the chosen item (the style keeps a pixel
    // clear on either side of its edit field).
    int TextRoom() const {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width() - 2;
    }

    QFont ShownFont() const {
        const int room = TextRoom();
        const QString text = currentText();
        return FittedFont(font(), [&](const QFont& f) { return QFontMetrics(f).horizontalAdvance(text) <= room; });
    }

    // The rows of the opened list, measured with the items it holds now.
    int RowsThatFit() const {
        if (count() == 0) return 1;
        const int row = qMax(1, view()->sizeHintForRow(0));
        const QMargins frame = view()->parentWidget()->contentsMargins() + view()->contentsMargins();
        const int room = openedHeight_ - height() - frame.top() - frame.bottom();
        return qMax(1, room / row);
    }

    int openedHeight_;
};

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
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setTabChangesFocus(true);
    return log;
}

// Widgets that take part in the tab order take the focus from the keyboard;
// the others only from a click (buttons) or never (frames, labels).
void SetFocusPolicy(QWidget* widget, const ControlEntry& entry) {
    switch (entry.kind) {
        case ControlKind::GroupBox:
        case ControlKind::Label:
        case ControlKind::Icon: widget->setFocusPolicy(Qt::NoFocus); break;
        default: widget->setFocusPolicy((entry.style & kStyleTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus); break;
    }
}

// Leading blanks, an optional sign and the decimal digits up to the first
// other character, as the Windows dialog manager reads a number; 0 when there
// are no digits or the value does not fit an int.
int ParseDialogInt(const QString& text) {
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
        if (value > static_cast<long long>(INT_MAX) + 1) return 0;
        ++digits;
    }
    if (digits == 0) return 0;
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

}  // namespace

DialogBase::DialogBase(const DialogLayout& layout, QWidget* parent) : QDialog(parent) { Build(layout); }

DialogBase::~DialogBase() { BeginClosing(); }

// --- building ---------------------------------------------------------------

void DialogBase::Build(const DialogLayout& layout) {
    setObjectName(QString::number(layout.id));
    setWindowTitle(QString::fromUtf8(layout.caption != nullptr ? layout.caption : ""));
    setFont(DialogFont(layout.fontFamily, layout.pointSize));
    baseUnits_ = DialogBaseUnits(font());
    // A modal frame with title bar and close box; dialogs that can be resized
    // or minimised say so themselves.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const QRect client = MapDialogRect(0, 0, layout.width, layout.height);
    setFixedSize(client.size());

    for (const ControlEntry& entry : layout.controls) {
        QWidget* widget = CreateControl(entry);
        PlaceControl(widget, entry);
        if (entry.id >= 0) {
            widget->setObjectName(QString::number(entry.id));
            controls_.insert(entry.id, widget);
        }
        if ((entry.style & kStyleDisabled) != 0) widget->setEnabled(false);
    }
    // Frames stay behind the controls they surround, whatever the table order.
    for (QGroupBox* frame : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) frame->lower();
    SetTabOrder(layout.tabOrder);
}

QWidget* DialogBase::CreateControl(const ControlEntry& entry) {
    QWidget* widget = nullptr;
    switch (entry.kind) {
        case ControlKind::GroupBox: widget = CreateGroupBox(entry, this); break;
        case ControlKind::Label: widget = CreateLabel(entry, this); break;
        case ControlKind::Icon: widget = CreateIcon(this); break;
        case ControlKind::PushButton: widget = CreatePushButton(entry, this); break;
        case ControlKind::CheckBox: widget = new QCheckBox(Caption(entry), this); break;
        case ControlKind::RadioButton: widget = CreateRadioButton(entry, this); break;
        case ControlKind::DropDownList:
            widget = new DropDownListBox(MapDialogRect(entry.x, entry.y, entry.width, entry.height).height(), this);
            break;
        case ControlKind::ReadOnlyEdit: widget = CreateReadOnlyEdit(this); break;
        case ControlKind::LogBox: widget = CreateLogBox(this); break;
    }
    SetFocusPolicy(widget, entry);
    return widget;
}

// Absolute places (no layout manager): resizing the dialog moves nothing.
void DialogBase::PlaceControl(QWidget* widget, const ControlEntry& entry) {
    const QRect rect = MapDialogRect(entry.x, entry.y, entry.width, entry.height);
    if (qobject_cast<QComboBox*>(widget) == nullptr) {
        widget->setGeometry(rect);
        // Controls of one width in dialog units come out a pixel wider or
        // narrower depending on where they stand; their captions are fitted
        // to the narrower width, so equal controls show equal captions alike.
        const int room = entry.width * baseUnits_.width() / 4;
        if (entry.id >= 0) captionRooms_.insert(entry.id, room);
        FitCaption(widget, room);
        return;
    }
    // A drop-down list's height is that of its opened list; closed it is as
    // high as its font needs.
    widget->setGeometry(rect.x(), rect.y(), rect.width(), widget->sizeHint().height());
}

void DialogBase::SetTabOrder(std::span<const int> tabOrder) {
    if (!tabOrder.empty()) firstTabStop_ = tabOrder.front();
    QWidget* previous = nullptr;
    for (int id : tabOrder) {
        QWidget* widget = controls_.value(id, nullptr);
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

QWidget* DialogBase::Control(int id) const { return controls_.value(id, nullptr); }

void DialogBase::ConnectClick(int id, std::function<void()> handler) {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    if (button == nullptr) return;
    connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] { handler(); });
}

// --- keyboard ---------------------------------------------------------------

void DialogBase::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QDialog::keyPressEvent(event);  // Esc rejects
        return;
    }
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
        focused->click();
        return;
    }
    for (QPushButton* button : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->isDefault()) {
            button->click();
            return;
        }
    }
    done(Accepted);
}

// --- hand-over to the user-interface thread ---------------------------------

void DialogBase::BeginClosing() { handOver_.Close(); }

// --- control operations -------------------------------------------------------

void DialogBase::SetTextNow(int id, const QString& text) {
    QWidget* widget = Control(id);
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        frame->setTitle(text);
        FitCaption(frame, captionRooms_.value(id));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
        FitCaption(label, captionRooms_.value(id));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
        FitCaption(button, captionRooms_.value(id));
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
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
}

void DialogBase::SetDlgItemText(int id, const QString& text) {
    RunOnUiThread([&] { SetTextNow(id, text); });
}

QString DialogBase::GetDlgItemText(int id) const {
    QString text;
    RunOnUiThread([&] { text = TextNow(id); });
    return text;
}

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
    int position = -1;
    RunOnUiThread([&] {
        if (auto* list = ControlAs<QComboBox>(id)) position = list->currentIndex();
    });
    return position;
}

QString DialogBase::ListItemText(int id, int index) const {
    QString text;
    RunOnUiThread([&] {
        if (auto* list = ControlAs<QComboBox>(id)) text = list->itemText(index);
    });
    return text;
}

}  // namespace tarkel::ui
