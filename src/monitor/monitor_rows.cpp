/*
 * Turns one traced call into text, for the table's cells and for lines of CSV. CellText picks a
 * formatter by column, and CsvLine reuses the same formatters but adds fields the table does not
 * show and writes the received bytes without segment marks. The decoded status is built in steps:
 * the status name first, then, for an OK answer only, the payload as its command defines it. The
 * functions keep no state, so their results depend only on the call and, for column titles, the
 * current language.
 */
#include "monitor_rows.h"

#include <QByteArray>
#include <QDateTime>
#include <array>

#include "bus_facts.h"
#include "device_text.h"
#include "monitor_texts.h"
#include "protocol/commands.h"
#include "protocol/received_segments.h"

namespace tarkel::monitor {
namespace {

// Indexed by Column, so the order must match the enum; an entry left out at the end would be a
// null pointer that ColumnTitle dereferences.
constexpr std::array<const MessagePair*, kColumnCount> kColumnTitles{
    &texts::kColumnTime,   &texts::kColumnAddress, &texts::kColumnCommand, &texts::kColumnRequest,
    &texts::kColumnAnswer, &texts::kColumnStatus,  &texts::kColumnResult,  &texts::kColumnDuration,
};

QDateTime LocalTime(std::int64_t wallTimeMicros) { return QDateTime::fromMSecsSinceEpoch(wallTimeMicros / 1000); }

// Microseconds become milliseconds with three decimals, so nothing is rounded away: 1234 gives
// "1.234".
QString Duration(const capture::TracedCall& call) {
    return QString::number(static_cast<double>(call.durationMicros) / 1000.0, 'f', 3);
}

QString DeviceText(std::span<const std::uint8_t> payload) {
    const QByteArray bytes(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()));
    // QByteArray keeps a zero after its data, so every byte is shown.
    return QLatin1Char('"') + DecodeDeviceText(bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1) +
           QLatin1Char('"');
}

// The six status bytes of QUERY_STATE (docs/protocol.md, section 4).
QString StatusBytes(std::span<const std::uint8_t> s) {
    // A short payload gives an empty text, and DecodedStatus then shows the status name alone.
    if (s.size() < 6) return {};
    QStringList sensors;
    for (int bit = 0; bit < 3; ++bit) {
        // The first byte is a bit mask: 0x05 has bits 0 and 2 set and gives S1+S3. Bits above the
        // third are ignored.
        if (s[0] & (1u << bit)) sensors << QStringLiteral("S%1").arg(bit + 1);
    }
    struct Flag {
        std::size_t at;
        const char* label;
        const char* values[3];  // for '0', '1', '2'
    };
    static constexpr std::array<Flag, 4> kFlags{{
        {1, "card", {"out", "in", nullptr}},
        {2, "entry", {"allowed", "forbidden", nullptr}},
        {3, "machine", {"normal", "FAULT", nullptr}},
        {4, "stop", {"read", "rear", "print"}},
    }};
    QStringList parts{sensors.isEmpty() ? QStringLiteral("no sensor") : sensors.join(QLatin1Char('+'))};
    for (const Flag& flag : kFlags) {
        // These four bytes are ASCII digits. One without a label is shown in hex instead: '2' has
        // a meaning for stop, but under card it gives "card 0x32".
        const int value = s[flag.at] - '0';
        const char* text = value >= 0 && value < 3 ? flag.values[value] : nullptr;
        parts << QStringLiteral("%1 %2").arg(
            QLatin1String(flag.label),
            text ? QLatin1String(text) : QStringLiteral("0x%1").arg(s[flag.at], 2, 16, QLatin1Char('0')));
    }
    // The last byte is a plain number, not a digit. The bytes 05 31 30 30 32 03 give "S1+S3 card
    // in entry allowed machine normal stop print eject 3 s".
    parts << QStringLiteral("eject %1 s").arg(s[5]);
    return parts.join(QLatin1Char(' '));
}

// What an OK answer's payload says, by command.
QString Payload(int command, std::span<const std::uint8_t> payload) {
    switch (static_cast<proto::Command>(command)) {
        case proto::Command::Reset: return QStringLiteral("version ") + DeviceText(payload);
        case proto::Command::QueryState: return StatusBytes(payload);
        case proto::Command::ReadRecycleCount:
            return payload.empty() ? QString() : QStringLiteral("count %1").arg(payload[0]);
        case proto::Command::ReadBarcode: return DeviceText(payload);
        default: return {};
    }
}

// Quotes inside a quoted field are doubled. Device text brings its own quotes, so the status OK
// version "V1.0" is written as "OK version ""V1.0""".
QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString ColumnTitle(int column) {
    return column >= 0 && column < kColumnCount ? FormatMessage(*kColumnTitles[column]) : QString();
}

QString TimeOfDay(std::int64_t wallTimeMicros) {
    return LocalTime(wallTimeMicros).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()) * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += QLatin1Char(' ');
        // The high half of the byte comes first: 0xA5 gives A, then 5.
        out += QLatin1Char(kDigits[bytes[i] >> 4]);
        out += QLatin1Char(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

QString ReceivedHex(const capture::TracedCall& call) {
    QStringList parts;
    // Segments keep their order, and only those that are not the answer get brackets and a kind
    // name.
    for (const proto::Segment& segment : call.segments) {
        const QString bytes = Hex(call.BytesOf(segment));
        if (segment.kind == proto::SegmentKind::Answer) {
            parts << bytes;
        } else {
            parts << QLatin1Char('[') + QLatin1String(proto::SegmentKindName(segment.kind)) + QLatin1String(": ") +
                         bytes + QLatin1Char(']');
        }
    }
    return parts.join(QLatin1Char(' '));
}

QString DecodedStatus(const capture::TracedCall& call) {
    const std::optional<std::uint8_t> status = call.AnswerStatus();
    if (!status) return {};
    QString name = QString::fromLatin1(proto::StatusName(*status));
    // Other statuses return here, so a payload is decoded only for an OK answer.
    if (*status != proto::ToByte(proto::Status::Ok)) return name;
    const QString payload = Payload(call.command, call.AnswerPayload());
    return payload.isEmpty() ? name : name + QLatin1Char(' ') + payload;
}

QString CellText(const capture::TracedCall& call, int column) {
    switch (column) {
        case kTime: return TimeOfDay(call.wallTimeMicros);
        case kAddress: return QString::number(call.address);
        case kCommand: return QString::fromLatin1(proto::CommandName(static_cast<std::uint8_t>(call.command)));
        case kRequest: return Hex(call.Request());
        case kAnswer: return ReceivedHex(call);
        case kStatus: return DecodedStatus(call);
        case kResult: return QString::fromStdString(bus::ResultName(call.result));
        case kDuration: return Duration(call);
        default: return {};
    }
}

QString CsvHeader() {
    return QStringLiteral(
        "date_time,port,address,command,sequence,request,received,answer_offset,answer_length,status,result,"
        "duration_ms,segments");
}

namespace {

// What every received byte was, as the library classified it: one
// "OFFSET+LENGTH KIND" a segment, separated by ';' (offsets into `received`).
QString SegmentsText(const capture::TracedCall& call) {
    QStringList segments;
    for (const proto::Segment& segment : call.segments) {
        segments << QStringLiteral("%1+%2 %3")
                        .arg(segment.offset)
                        .arg(segment.length)
                        .arg(QString::fromLatin1(proto::SegmentKindName(segment.kind)));
    }
    // The semicolon keeps the list a single CSV field without quoting.
    return segments.join(QLatin1Char(';'));
}

}  // namespace

QString CsvLine(const capture::TracedCall& call) {
    // The order must match CsvHeader, field by field. In the received bytes each one takes three
    // characters, blank included, so a segment at offset 4 starts at character 12 of that field.
    const QStringList fields{
        LocalTime(call.wallTimeMicros).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
        CsvField(QString::fromStdString(call.port)),
        QString::number(call.address),
        CellText(call, kCommand),
        QString::number(call.sequence),
        Hex(call.Request()),
        Hex(call.Received()),
        QString::number(call.answerOffset),
        QString::number(call.answerLength),
        CsvField(DecodedStatus(call)),
        CellText(call, kResult),
        Duration(call),
        SegmentsText(call),
    };
    return fields.join(QLatin1Char(','));
}

}  // namespace tarkel::monitor
