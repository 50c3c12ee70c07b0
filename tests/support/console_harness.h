// Shared harness of the console tests: a console built as the application
// builds it (construction, OnInitDialog before the first show, the real About
// box), linked against the scripted device fake. One harness per test case.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "console_actions.h"
#include "fake_tarkel.h"
#include "tarkel_demo_dlg.h"

namespace tarkel::test {

// Puts the process-wide state back to its start values (language, port handle,
// test flag and counters, probe result) and forgets the fake's calls and script.
void ResetProcessState();

class ConsoleHarness {
public:
    // Resets the process state, lets scriptFake prepare the fake (openable
    // ports, results...) and then creates the console and shows it (offscreen
    // in tests), which runs OnInitDialog once.
    explicit ConsoleHarness(const std::function<void()>& scriptFake = {});
    ~ConsoleHarness();
    ConsoleHarness(const ConsoleHarness&) = delete;
    ConsoleHarness& operator=(const ConsoleHarness&) = delete;

    Ctarkel_demoDlg& dialog() { return *dialog_; }
    QWidget* control(int id) const;

    // Clicks a push button, check box or radio button as the operator does
    // (nothing happens when it is disabled) and returns once its handler ran.
    void click(int id);

    // The log box's lines without their time stamps, the empty last line
    // after the final line break left out.
    QStringList logLines() const;

    // Gives the focus to a control and presses a key there.
    void pressKey(int focusId, int key);

    // The console was closed (Esc, Enter, close box...), and with what result.
    bool closed() const;
    int result() const;

private:
    std::unique_ptr<Ctarkel_demoDlg> dialog_;
};

// Sets the application's style for one test (before its console is made)
// and puts the previous one back at the end.
class StyleForTest {
public:
    explicit StyleForTest(const QString& name);
    ~StyleForTest();
    StyleForTest(const StyleForTest&) = delete;
    StyleForTest& operator=(const StyleForTest&) = delete;

private:
    QString previous_;
};

}  // namespace tarkel::test
