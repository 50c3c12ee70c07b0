// What tarkel_cycle's JSON report says about itself, written by the runner
// and checked by tarkel_report before it draws a run.
#pragma once

namespace tarkel::callstats {

// The "tool" member of every JSON report.
inline constexpr const char* kReportTool = "tarkel_cycle";

// The "version" member: raised whenever a reader of the previous version
// would misread a report. Reports without it are version 1 (before the time
// series). Version 2 added "time_series" and the totals' "times_histogram".
inline constexpr int kReportVersion = 2;

}  // namespace tarkel::callstats
