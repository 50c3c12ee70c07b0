// tarkel_report's page: one self-contained HTML file (no script, no network,
// no other file) with the run's summary, its totals, its charts as inline
// SVG, its outages when the report has them, and its settings, in English as
// the reports are. Every text that comes from the report (device texts,
// names, the file name) is escaped.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "chart_set.h"

namespace tarkel::report {

// `charts` is filled from the document and drawn; `sourceName` is the JSON
// file the page was made from, as the user named it.
QByteArray HtmlPage(const QJsonObject& document, const QString& sourceName, charts::ChartSet& charts);

}  // namespace tarkel::report
