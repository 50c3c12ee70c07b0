// Small helpers shared by the device tests of the console: ticking address
// boxes as Connect leaves them, and reading what one press did.
#pragma once

#include <QStringList>
#include <initializer_list>
#include <vector>

#include "console_harness.h"
#include "control_ids.h"
#include "fake_tarkel.h"
#include "globals.h"

namespace tarkel::test {

// The handle the tests pretend Connect has opened.
inline TARKEL_HANDLE OpenTestPort() {
    const TARKEL_HANDLE port = fake::HandleFor("COM5");
    g_hPort.store(port);
    return port;
}

// Enables and ticks the boxes of these addresses, as Connect does for devices
// that answered; every other box is left as it is.
inline void Tick(Ctarkel_demoDlg& dialog, std::initializer_list<int> addresses) {
    for (int address : addresses) {
        dialog.EnableDlgItem(ids::AddressBox(address), true);
        dialog.CheckDlgButton(ids::AddressBox(address), true);
    }
}

inline void UntickAll(Ctarkel_demoDlg& dialog) {
    for (int address = 0; address < ids::kAddressCount; ++address)
        dialog.CheckDlgButton(ids::AddressBox(address), false);
}

// What one press added: the library calls and the log lines (without stamps).
class PressRecord {
public:
    explicit PressRecord(const ConsoleHarness& harness)
        : harness_(harness), callsBefore_(fake::Calls().size()), linesBefore_(harness.logLines().size()) {}

    std::vector<fake::Call> calls() const {
        const auto all = fake::Calls();
        return {all.begin() + static_cast<std::ptrdiff_t>(callsBefore_), all.end()};
    }
    QStringList lines() const { return harness_.logLines().mid(linesBefore_); }

private:
    const ConsoleHarness& harness_;
    std::size_t callsBefore_;
    qsizetype linesBefore_;
};

inline std::vector<int> AddressesOf(const std::vector<fake::Call>& calls) {
    std::vector<int> addresses;
    for (const auto& call : calls) addresses.push_back(call.address);
    return addresses;
}

}  // namespace tarkel::test
