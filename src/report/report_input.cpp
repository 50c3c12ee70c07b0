/*
 * Decides whether a file can be drawn and hands back either the parsed document or a one-line
 * refusal. LoadRunReport reads the file and CheckRunReport judges its bytes: a JSON object first,
 * then the tool's name, the version and the required members. The first check that fails ends the
 * work.
 */
#include "report_input.h"

#include <QFile>
#include <QJsonDocument>

#include "report_format.h"

namespace tarkel::report {
namespace {

LoadedReport Refused(std::string error) { return LoadedReport{{}, 0, std::move(error)}; }

std::string Quoted(const QString& path) { return "'" + path.toStdString() + "'"; }

}  // namespace

LoadedReport CheckRunReport(const QByteArray& text, const QString& path) {
    QJsonParseError parseError{};
    const QJsonDocument json = QJsonDocument::fromJson(text, &parseError);
    const std::string notOurs = Quoted(path) + " is not a JSON report of " + callstats::kReportTool;
    if (parseError.error != QJsonParseError::NoError || !json.isObject()) return Refused(notOurs + " (not JSON)");
    const QJsonObject document = json.object();
    if (document.value(QLatin1String("tool")).toString() != QLatin1String(callstats::kReportTool))
        return Refused(notOurs);
    const QJsonValue versionValue = document.value(QLatin1String("version"));
    int version = 1;  // reports from before the member
    if (!versionValue.isUndefined()) {
        if (!versionValue.isDouble() || versionValue.toDouble() != versionValue.toInt() || versionValue.toInt() < 1)
            return Refused(notOurs + " (bad version)");
        version = versionValue.toInt();
    }
    // Checked before the members, so that a newer report laid out differently is called newer and
    // not incomplete.
    if (version > callstats::kReportVersion)
        return Refused(Quoted(path) + " is a version " + std::to_string(version) +
                       " report; this tarkel_report reads versions up to " + std::to_string(callstats::kReportVersion));
    for (const char* member : {"settings", "run"})
        if (!document.value(QLatin1String(member)).isObject()) return Refused(notOurs + " (no \"" + member + "\")");
    for (const char* member : {"totals", "addresses"})
        if (!document.value(QLatin1String(member)).isArray()) return Refused(notOurs + " (no \"" + member + "\")");
    return LoadedReport{document, version, {}};
}

LoadedReport LoadRunReport(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Refused("cannot read " + Quoted(path) + ": " + file.errorString().toStdString());
    return CheckRunReport(file.readAll(), path);
}

}  // namespace tarkel::report
