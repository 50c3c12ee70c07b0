// The charts' data from a tarkel_cycle JSON report (docs/cycle-runner.md):
// the success rate over time from its time series, the histograms from its
// totals, the failure grid from its rows by address.
#pragma once

#include <QJsonObject>

#include "chart_data.h"

namespace tarkel::report {

charts::ChartData ChartsFromReport(const QJsonObject& document);

}  // namespace tarkel::report
