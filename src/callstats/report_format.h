// What tarkel_cycle's JSON report says about itself, written by the runner
// and checked by tarkel_report before it draws a run.
#pragma once

#include <array>

namespace tarkel::callstats {

// The "tool" member of every JSON report.
inline constexpr const char* kReportTool = "tarkel_cycle";

// The "version" member: raised whenever a reader of the previous version
// would misread a report. Reports without it are version 1 (before the time
// series). Version 2 added "time_series" and the totals' "times_histogram";
// version 3 the checkpoints ("final" false, "checkpoint"), which a reader of
// version 2 would take for the report of a finished run.
inline constexpr int kReportVersion = 3;

// tarkel_cycle's exit codes. A report's "exit_code" member is the run's own:
// 0, 1 or 3 (4 is the program's alone: the report cannot say it was not
// written).
inline constexpr int kExitAllMet = 0;
inline constexpr int kExitFellShort = 1;
inline constexpr int kExitUsage = 2;     // usage, port, file or probe error
inline constexpr int kExitPortLost = 3;  // the port went away and did not come back in time
// A capture, log, report or metrics file asked for was not completed (one line on
// standard error said which and why); the other outputs were written. It
// wins over 0, 1 and 3: a run whose record is missing has not been shown.
inline constexpr int kExitOutputIncomplete = 4;

// What an exit code says about the run, as a report's headline puts it.
struct ExitVerdict {
    int code;
    const char* text;
    bool good;
};
inline constexpr std::array<ExitVerdict, 5> kExitVerdicts{{
    {kExitAllMet, "every minimum rate met", true},
    {kExitFellShort, "a minimum rate fell short", false},
    {kExitUsage, "the run was refused", false},
    {kExitPortLost, "the port was lost and not back in time", false},
    {kExitOutputIncomplete, "an output was not written completely", false},
}};

}  // namespace tarkel::callstats
