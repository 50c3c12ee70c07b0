// The control layer: dialogs built from a layout table, and the control
// operations by identifier that every handler of the console and the
// cycle-test worker use. Each control's objectName is its identifier in
// decimal ("1029"); which identifiers there are is the layout's business.
//
// Threads: every operation may be called from any thread. Called from a worker
// it runs on the user-interface thread while the caller waits. Once the dialog
// has begun to close (BeginClosing), calls from other threads do nothing and
// return a neutral value (empty text, unchecked, 0, -1), so a worker can never
// wait on a dialog that is going away.
//
// A worker that is already waiting in a hand-over when the dialog begins to
// close is still served: whoever closes the dialog first stops the worker and
// waits for it while the user-interface thread goes on handling events (the
// console's ShutdownCycleTest), so the pending operation runs and the worker
// can end. A hand-over still queued when the dialog begins to close is
// released unrun, and its caller gets the neutral value (see UiHandOver). The
// user-interface thread must never wait for a worker without handling events.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <functional>
#include <span>

#include "ui_hand_over.h"

class QKeyEvent;

namespace tarkel::ui {

enum class ControlKind {
    GroupBox,  // frame, caption centred in its top edge (or none)
    Label,     // static text
    Icon,      // static icon (About box)
    PushButton,
    CheckBox,
    RadioButton,
    DropDownList,  // pick-only combo box, never sorted
    ReadOnlyEdit,  // single line, read-only, bordered
    LogBox         // multi-line, read-only, vertical scroll bar, no wrap
};

enum ControlStyle : unsigned {
    kStyleNone = 0,
    kStyleDisabled = 1u << 0,  // starts disabled
    kStyleTabStop = 1u << 1,
    kStyleAlignRight = 1u << 2,  // labels
    kStyleDefault = 1u << 3,     // the default push button (About box OK)
    kStyleNoPrefix = 1u << 4,    // ampersands shown as typed
};

struct ControlEntry {
    int id;  // identifier; -1 for controls without one
    ControlKind kind;
    int x, y, width, height;  // dialog units
    const char* caption;      // UTF-8; nullptr for none
    unsigned style;
};

struct DialogLayout {
    int id;
    const char* caption;
    int width, height;  // dialog units
    const char* fontFamily;
    int pointSize;
    std::span<const ControlEntry> controls;  // creation order
    std::span<const int> tabOrder;           // identifiers of the tab stops, in order
};

class DialogBase : public QDialog {
    Q_OBJECT
public:
    explicit DialogBase(const DialogLayout& layout, QWidget* parent = nullptr);
    ~DialogBase() override;

    // --- control operations by identifier (any thread) ---
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    int GetDlgItemInt(int id) const;  // the text read as a signed decimal integer, 0 if none
    void CheckDlgButton(int id, bool checked);
    bool IsDlgButtonChecked(int id) const;
    void EnableDlgItem(int id, bool enable);
    bool IsDlgItemEnabled(int id) const;

    // drop-down lists
    int ListCount(int id) const;
    void ListDeleteItem(int id, int index);
    void ListResetContent(int id);
    void ListInsert(int id, int position, const QString& text);
    void ListSetCurSel(int id, int position);  // -1 clears the selection
    int ListGetCurSel(int id) const;           // -1 when nothing is selected
    QString ListItemText(int id, int index) const;

    // The widget of a control, or nullptr (user-interface thread only).
    QWidget* Control(int id) const;
    template <class W>
    W* ControlAs(int id) const {
        return qobject_cast<W*>(Control(id));
    }

    // Runs fn on the user-interface thread and waits for it (directly when
    // already there). Returns false, without running fn, when called from
    // another thread after BeginClosing.
    bool RunOnUiThread(const std::function<void()>& fn) const { return handOver_.Run(fn); }
    bool IsClosing() const { return handOver_.IsClosed(); }

    // Dialog-unit to pixel mapping of this dialog's font.
    QRect MapDialogRect(int x, int y, int width, int height) const;

protected:
    // From here on, control operations from other threads are refused, and
    // any still waiting for the user-interface thread are released unrun.
    void BeginClosing();

    // Gives the keyboard focus to the first tab stop of the layout.
    void FocusFirstTabStop();

    // Wires clicks of push buttons and radio buttons to handlers.
    void ConnectClick(int id, std::function<void()> handler);

    // The dialog keyboard: Enter presses the push button that has the focus,
    // else the default push button, else ends the dialog as OK. Esc cancels.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build(const DialogLayout& layout);
    QWidget* CreateControl(const ControlEntry& entry);
    void PlaceControl(QWidget* widget, const ControlEntry& entry);
    void SetTabOrder(std::span<const int> tabOrder);

    // The operations' bodies, on the user-interface thread.
    void SetTextNow(int id, const QString& text);
    QString TextNow(int id) const;
    void CheckNow(int id, bool checked);

    // Worker calls to the user-interface thread; mutable because reading a
    // control from a worker is a const operation of the dialog.
    mutable UiHandOver handOver_;
    int firstTabStop_ = -1;
    QHash<int, QWidget*> controls_;  // by identifier; controls without one are not kept
    QHash<int, int> captionRooms_;   // by identifier: pixels a caption may take
    QSize baseUnits_;                // dialog base units of the font, in pixels
};

// A drop-down list reached through a member object, bound to its control by
// DoDataExchange. All operations go through the dialog (any thread).
class DropDownList {
public:
    void Bind(DialogBase* dialog, int id) {
        dialog_ = dialog;
        id_ = id;
    }
    int GetCount() const { return dialog_->ListCount(id_); }
    void DeleteString(int index) { dialog_->ListDeleteItem(id_, index); }
    void ResetContent() { dialog_->ListResetContent(id_); }
    void InsertString(int position, const QString& text) { dialog_->ListInsert(id_, position, text); }
    void SetCurSel(int position) { dialog_->ListSetCurSel(id_, position); }
    int GetCurSel() const { return dialog_->ListGetCurSel(id_); }
    QString GetLBText(int index) const { return dialog_->ListItemText(id_, index); }
    int id() const { return id_; }

private:
    DialogBase* dialog_ = nullptr;
    int id_ = -1;
};

}  // namespace tarkel::ui
