// A dialog holding only the log box, at the console's place and size, with an
// event log on it; and a clock the tests set.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <atomic>

#include "control_ids.h"
#include "control_layer.h"
#include "event_log.h"
#include "local_clock.h"

namespace tarkel::test {

inline constexpr ui::ControlEntry kLogBoxOnly[] = {
    {ids::kLog, ui::ControlKind::LogBox, 6, 347, 551, 104, nullptr, ui::kStyleTabStop},
};
inline constexpr int kLogBoxTabOrder[] = {ids::kLog};
inline constexpr ui::DialogLayout kLogBoxLayout{ids::kDialogConsole, "log", 563,         455,
                                                "MS Shell Dlg",      9,     kLogBoxOnly, kLogBoxTabOrder};

class LogBoxDialog : public ui::DialogBase {
public:
    LogBoxDialog() : DialogBase(kLogBoxLayout), log(*this, ids::kLog) {}
    QPlainTextEdit& box() const { return *ControlAs<QPlainTextEdit>(ids::kLog); }
    // The box's own text, each line break it shows read back as the "\r\n"
    // that ends an entry (exact for entries without breaks of their own).
    QString BoxText() const { return box().toPlainText().replace(u'\n', QStringLiteral("\r\n")); }
    void StartClosing() { BeginClosing(); }

    EventLog log;
};

// The lines as the box shows them (what copying its whole text gives).
inline QStringList ShownLines(const QPlainTextEdit& box) { return box.toPlainText().split(u'\n'); }

// A clock fixed at a time the test chooses; installed for its lifetime.
class FixedClock {
public:
    explicit FixedClock(LocalTime time) {
        Set(time);
        previous_ = ReplaceLocalClock(&Read);
    }
    ~FixedClock() { ReplaceLocalClock(previous_); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    static void Set(LocalTime time) {
        packed_.store(((time.hour * 60 + time.minute) * 60 + time.second) * 1000 + time.millisecond);
    }

private:
    static LocalTime Read() {
        const int ms = packed_.load();
        return {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    }
    static inline std::atomic<int> packed_{0};
    LocalClock previous_ = nullptr;
};

}  // namespace tarkel::test
