// The real console in a benchmark, driven through its buttons as the operator
// drives it. BenchConsole builds and shows it the way the application does
// (OnInitDialog runs before the first show: library trace log on, port
// discovery); the free functions also serve a console the application made.
#pragma once

#include <memory>
#include <string>

#include "tarkel_demo_dlg.h"

namespace tarkel::bench {

// Clicks an enabled button and returns once its handler has run; exits
// through Fail() when the control is no enabled button.
void ClickButton(Ctarkel_demoDlg& dialog, int id);
// Picks `port` in the port list (as discovery found it) and `baud` in the rate
// list, and presses Connect; Fail() when no port was opened.
void ConnectConsole(Ctarkel_demoDlg& dialog, const std::string& port, int baud);
int TickedAddressCount(const Ctarkel_demoDlg& dialog);

class BenchConsole {
public:
    BenchConsole();
    ~BenchConsole();  // closes the dialog first, then a port left open
    BenchConsole(const BenchConsole&) = delete;
    BenchConsole& operator=(const BenchConsole&) = delete;

    Ctarkel_demoDlg& Dialog() { return *dialog_; }

private:
    std::unique_ptr<Ctarkel_demoDlg> dialog_;
};

}  // namespace tarkel::bench
