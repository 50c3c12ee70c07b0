// JSON reports for the tarkel_report tests, written by tarkel_cycle's own
// JSON writer from a run made up here, so the page is tested against what
// the runner really writes.
#pragma once

#include <QJsonObject>
#include <string>

namespace tarkel::report::testing {

// Addresses 1 and 4, the status query, scan and eject over two passes in two
// minutes, eject refused and lost at address 1; the firmware texts given.
QJsonObject RunDocument(const std::string& firmware1 = "V1.0", const std::string& firmware4 = "V1.0");

// A checkpoint taken at `takenAt` (local ISO time) of a run still in its
// first pass, checkpoints every 60 s.
QJsonObject CheckpointDocument(const std::string& takenAt);

// The same settings, the addresses tested, not a single call.
QJsonObject EmptyRunDocument();

// `passes` passes of `passMs` each, one status query at address 1 a pass,
// every fourth one lost.
QJsonObject LongRunDocument(int passes, int passMs);

}  // namespace tarkel::report::testing
