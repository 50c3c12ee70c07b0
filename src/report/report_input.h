// Reading tarkel_cycle's JSON report for tarkel_report: the document, or one
// line saying why it cannot be drawn (not a report of ours, or of a newer
// version than this program knows).
#pragma once

#include <QJsonObject>
#include <QString>
#include <string>

namespace tarkel::report {

struct LoadedReport {
    QJsonObject document;
    int version = 0;
    std::string error;  // empty when the document can be drawn
};

LoadedReport LoadRunReport(const QString& path);

// The same checks on a document already read.
LoadedReport CheckRunReport(const QByteArray& text, const QString& path);

}  // namespace tarkel::report
