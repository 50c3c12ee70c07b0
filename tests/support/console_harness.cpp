#include "console_harness.h"

namespace tarkel::test {

void ResetProcessState() {}
ConsoleHarness::ConsoleHarness(const std::function<void()>&) : dialog_(std::make_unique<Ctarkel_demoDlg>()) {}
ConsoleHarness::~ConsoleHarness() = default;
QWidget* ConsoleHarness::control(int id) const { return dialog_->Control(id); }
void ConsoleHarness::click(int) {}
QStringList ConsoleHarness::logLines() const { return {}; }
void ConsoleHarness::pressKey(int, int) {}
bool ConsoleHarness::closed() const { return false; }
int ConsoleHarness::result() const { return 0; }
QString WithoutStamp(const QString& line) { return line; }

}  // namespace tarkel::test
