// What the bus monitor shows of one traced call, column by column: the one
// text of each cell, shared by the table, the copied rows and the CSV file.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "traced_call.h"

namespace tarkel::monitor {

enum Column : int { kTime, kAddress, kCommand, kRequest, kAnswer, kStatus, kResult, kDuration, kColumnCount };

// The header of a column in the current language.
QString ColumnTitle(int column);

// The cell text of call in column.
QString CellText(const capture::TracedCall& call, int column);

// Local time of day to the millisecond, "14:03:07.215".
QString TimeOfDay(std::int64_t wallTimeMicros);

// Bytes as upper-case hex pairs separated by blanks.
QString Hex(std::span<const std::uint8_t> bytes);

// Every received byte in hex, segment by segment, the discarded ones in
// brackets with what the library took them for (proto::SegmentKindName):
// "[echo: A5 03 ...] [noise: EE 13] [bad checksum: 5A 03 ...] 5A 03 08 ...".
// Empty when nothing came back.
QString ReceivedHex(const capture::TracedCall& call);

// The answer's status decoded: "NO_CARD", "OK", and for an OK answer what
// its payload says ("OK version \"V1.0\"", "OK count 5", "OK S1+S3 card in
// entry allowed ..."). Empty without an answer.
QString DecodedStatus(const capture::TracedCall& call);

// A CSV file of calls: a header line and one line per call, fields quoted
// where they need it. Columns: date_time, port, address, command, sequence,
// request, received, answer_offset, answer_length, status, result, duration_ms.
QString CsvHeader();
QString CsvLine(const capture::TracedCall& call);

}  // namespace tarkel::monitor
