/*
 * Decides whether a traced call passes the monitor's filter and names the kinds of result it can
 * be filtered by. One table pairs each kind with its test; Matches looks the chosen kind up there,
 * and the window fills its result list from the same table.
 */
#include "monitor_filter.h"

#include <array>

#include "bus_facts.h"
#include "monitor_texts.h"
#include "tarkel_dll.h"

namespace tarkel::monitor {
namespace {

bool Refused(int result) { return bus::RefusalStatus(result).has_value(); }

// Kinds overlap: a call without an answer matches All, Failed and NoAnswer. OtherFailure is what
// the specific failures leave over, so a kind added for another failure must be excluded there
// too.
constexpr std::array<ResultChoice, 7> kResultChoices{{
    {ResultKind::All, [](int) { return true; }},
    {ResultKind::Failed, [](int r) { return r != TARKEL_OK; }},
    {ResultKind::Ok, [](int r) { return r == TARKEL_OK; }},
    {ResultKind::NoAnswer, [](int r) { return r == TARKEL_ERR_NO_ANSWER; }},
    {ResultKind::BadFrame, [](int r) { return r == TARKEL_ERR_BAD_FRAME; }},
    {ResultKind::Refused, [](int r) { return Refused(r); }},
    {ResultKind::OtherFailure,
     [](int r) { return r != TARKEL_OK && r != TARKEL_ERR_NO_ANSWER && r != TARKEL_ERR_BAD_FRAME && !Refused(r); }},
}};

}  // namespace

std::span<const ResultChoice> ResultChoices() { return kResultChoices; }

QString ResultChoiceText(ResultKind kind) {
    switch (kind) {
        case ResultKind::All: return FormatMessage(texts::kAll);
        case ResultKind::Failed: return FormatMessage(texts::kFailed);
        case ResultKind::Ok: return QString::fromStdString(bus::ResultName(TARKEL_OK));
        case ResultKind::NoAnswer: return QString::fromStdString(bus::ResultName(TARKEL_ERR_NO_ANSWER));
        case ResultKind::BadFrame: return QString::fromStdString(bus::ResultName(TARKEL_ERR_BAD_FRAME));
        case ResultKind::Refused: return FormatMessage(texts::kRefused);
        case ResultKind::OtherFailure: return FormatMessage(texts::kOtherFailure);
    }
    return {};
}

bool MonitorFilter::Matches(const capture::TracedCall& call) const {
    // Address 0 is a real choice, so only negative values mean no restriction.
    if (address >= 0 && call.address != address) return false;
    if (command >= 0 && call.command != command) return false;
    for (const ResultChoice& choice : kResultChoices) {
        if (choice.kind == result) return choice.matches(call.result);
    }
    return true;
}

}  // namespace tarkel::monitor
