// Which traced calls the bus monitor shows: by address, by command and by
// the kind of result. The window's three drop-down lists are these tables.
#pragma once

#include <QString>
#include <span>

#include "traced_call.h"

namespace tarkel::monitor {

// Kinds of result the result list offers, in its order.
enum class ResultKind { All, Failed, Ok, NoAnswer, BadFrame, Refused, OtherFailure };

struct ResultChoice {
    ResultKind kind;
    bool (*matches)(int result);
};

// The result list's entries, first "all".
std::span<const ResultChoice> ResultChoices();
// The entry's text in the current language (result names are the library's).
QString ResultChoiceText(ResultKind kind);

struct MonitorFilter {
    int address = -1;  // -1: every address
    int command = -1;  // -1: every command
    ResultKind result = ResultKind::All;

    bool Matches(const capture::TracedCall& call) const;
    bool ShowsAll() const { return address < 0 && command < 0 && result == ResultKind::All; }
    friend bool operator==(const MonitorFilter&, const MonitorFilter&) = default;
};

}  // namespace tarkel::monitor
