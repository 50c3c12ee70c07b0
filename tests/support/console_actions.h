// Reading and driving a live console from a test, whatever library it runs
// on (the scripted fake of the harness, or the real one against the
// simulator): its log lines without their stamps, and clicks on its buttons.
#pragma once

#include <QString>
#include <QStringList>

#include "control_layer.h"

namespace tarkel::test {

// The message of one log line: the line without its leading "hh:mm:ss:mmm："
// stamp (lines without a stamp are returned as they are).
QString WithoutStamp(const QString& line);

// The log box's lines without their time stamps, the empty last line after
// the final line break left out.
QStringList LogLines(const ui::DialogBase& dialog);

// Clicks an enabled button as the operator does and returns once its handler
// ran; a missing or disabled button fails the running test.
void ClickEnabled(ui::DialogBase& dialog, int id);

// The log lines one click on an enabled button adds.
QStringList LinesOfPress(ui::DialogBase& dialog, int id);

}  // namespace tarkel::test
