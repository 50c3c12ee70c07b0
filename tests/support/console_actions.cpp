/*
 * Reads a console's log box and clicks its buttons through control ids; LinesOfPress joins both by
 * counting the log lines around one click.
 */
#include "console_actions.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QTest>

#include "control_ids.h"

namespace tarkel::test {

QString WithoutStamp(const QString& line) {
    // Static, so the pattern is compiled once for all lines.
    static const QRegularExpression stamp(QStringLiteral("^\\d{2}:\\d{2}:\\d{2}:\\d{3}\uFF1A"));
    QString message = line;
    return message.remove(stamp);
}

QStringList LogLines(const ui::DialogBase& dialog) {
    QStringList lines = dialog.GetDlgItemText(ids::kLog).split(QRegularExpression(QStringLiteral("\r?\n")));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString& line : lines) line = WithoutStamp(line);
    return lines;
}

void ClickEnabled(ui::DialogBase& dialog, int id) {
    auto* button = qobject_cast<QAbstractButton*>(dialog.Control(id));
    // A failed QVERIFY2 returns from this function only, so no click follows but the caller runs
    // on.
    QVERIFY2(button != nullptr, qPrintable(QStringLiteral("control %1 is not a button").arg(id)));
    QVERIFY2(button->isEnabled(), qPrintable(QStringLiteral("button %1 is disabled").arg(id)));
    button->click();
}

QStringList LinesOfPress(ui::DialogBase& dialog, int id) {
    const qsizetype before = LogLines(dialog).size();
    ClickEnabled(dialog, id);
    // With 3 lines before and 5 after, the last 2 are returned.
    return LogLines(dialog).mid(before);
}

}  // namespace tarkel::test
