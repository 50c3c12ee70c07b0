/*
 * Builds a console on a clean process state and lets a test click, type and read on it. The
 * constructor resets the globals and the fake, runs the test's script, registers the About box
 * opener and shows the dialog. The destructor takes the dialog down before it clears the opener.
 */
#include "console_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "about_box.h"
#include "about_dlg.h"
#include "control_ids.h"
#include "globals.h"

namespace tarkel::test {

void ResetProcessState() {
    g_english.store(0);
    g_hPort.store(nullptr);
    g_foundAddress = kNoAddressFound;
    g_testRunning.store(0);
    g_testCounters = TestCounters{};
    tarkel::fake::Reset();
}

ConsoleHarness::ConsoleHarness(const std::function<void()>& scriptFake) {
    ResetProcessState();
    // Runs after the reset, which would wipe the script, and before the dialog, so that
    // OnInitDialog already meets the prepared fake.
    if (scriptFake) scriptFake();
    tarkel::ui::SetAboutBoxOpener(&RunAboutBox);
    dialog_ = std::make_unique<Ctarkel_demoDlg>();
    dialog_->show();  // runs OnInitDialog first
    QCoreApplication::processEvents();
}

ConsoleHarness::~ConsoleHarness() {
    dialog_.reset();
    tarkel::ui::SetAboutBoxOpener(nullptr);
}

QWidget* ConsoleHarness::control(int id) const { return dialog_->Control(id); }

void ConsoleHarness::click(int id) {
    auto* button = qobject_cast<QAbstractButton*>(control(id));
    if (button == nullptr) {
        QTest::qFail(qPrintable(QStringLiteral("control %1 is not a button").arg(id)), __FILE__, __LINE__);
        // qFail only records the failure and does not leave the function, so the return keeps the
        // null pointer from being used.
        return;
    }
    button->click();
}

QStringList ConsoleHarness::logLines() const { return LogLines(*dialog_); }

void ConsoleHarness::pressKey(int focusId, int key) {
    QWidget* target = control(focusId);
    if (target == nullptr) {
        QTest::qFail(qPrintable(QStringLiteral("no control %1").arg(focusId)), __FILE__, __LINE__);
        return;
    }
    dialog_->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, static_cast<Qt::Key>(key));
}

bool ConsoleHarness::closed() const { return !dialog_->isVisible(); }

int ConsoleHarness::result() const { return dialog_->result(); }

StyleForTest::StyleForTest(const QString& name) : previous_(QApplication::style()->name()) {
    // The application owns its style and deletes the old one here, which is why a name is kept and
    // not a pointer.
    QApplication::setStyle(QStyleFactory::create(name));
}

StyleForTest::~StyleForTest() { QApplication::setStyle(QStyleFactory::create(previous_)); }

}  // namespace tarkel::test
