// The bus monitor's parts without the window: the ring at its bound, the
// filter, the texts of a row, the CSV lines and the hand-over queue.
#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <thread>

#include "bus_facts.h"
#include "bus_monitor_model.h"
#include "message.h"
#include "monitor_rows.h"
#include "trace_queue.h"
#include "trace_record_maker.h"

using namespace tarkel;
using namespace tarkel::monitor;
using tarkel::test::AnswerFrame;
using tarkel::test::Bytes;
using tarkel::test::Join;
using tarkel::test::RecordMaker;

namespace {

constexpr std::uint8_t kQueryState = 0x11, kEjectOut = 0x22, kReadCount = 0x40, kReset = 0x10;

// A call told apart by its duration, which the tests use as its number.
capture::TracedCall Call(int number, int address = 1, std::uint8_t command = kEjectOut, int result = TARKEL_OK) {
    // The port, request and received bytes keep their defaults; the ring and filter tests look at
    // the four fields set here alone.
    capture::TracedCall call;
    call.durationMicros = number;
    call.address = address;
    call.command = command;
    call.result = result;
    return call;
}

// Both ends are included: Calls(4, 7) gives the four calls 4, 5, 6 and 7.
std::vector<capture::TracedCall> Calls(int first, int last, int address = 1) {
    std::vector<capture::TracedCall> calls;
    for (int n = first; n <= last; ++n) calls.push_back(Call(n, address));
    return calls;
}

// Reads the call numbers back in row order, so one comparison checks both which calls are rows and
// how they are ordered.
std::vector<int> Shown(const BusMonitorModel& model) {
    std::vector<int> numbers;
    for (int row = 0; row < model.rowCount(); ++row)
        numbers.push_back(static_cast<int>(model.CallAt(row).durationMicros));
    return numbers;
}

std::vector<int> Range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

capture::TracedCall FromRecord(const RecordMaker& made) { return capture::TracedCall::From(made.record); }

}  // namespace

// Qt Test runs each private slot as a test, and the slot ending in _data feeds rows to its
// namesake. The tests build their own models, but g_english is global: rowTexts ends with it at 0,
// so a test that compares English texts has to set it to 1 itself.
class MonitorModelTest : public QObject {
    Q_OBJECT
private slots:
    void ringKeepsTheNewestAtItsBound();
    void ringAtItsBoundUnderAFilter();
    void filterByAddressCommandAndResult_data();
    void filterByAddressCommandAndResult();
    void failedRowsStandOut();
    void rowTexts();
    void rowsSayWhatEachReceivedByteWas();
    void csvLines();
    void queueHandsOverAndCountsWhatItLost();
};

void MonitorModelTest::ringKeepsTheNewestAtItsBound() {
    BusMonitorModel model(5);
    // Checks the model's signals and indexes on each change and reports a breach as a failure of
    // this test, so the steps below also cover the begin/end calls around row changes.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    model.Append(Calls(1, 3));
    model.Append(Calls(4, 7));  // two over the bound: 1 and 2 go
    QCOMPARE(model.Kept(), std::size_t{5});
    QCOMPARE(Shown(model), Range(3, 7));
    // Three calls plus four make seven, two over the bound of five, and both must go in one
    // removal. Argument 0 of the signal is the parent; 1 and 2 are the first and last row, here 0
    // and 1.
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.last().at(1).toInt(), 0);
    QCOMPARE(removed.last().at(2).toInt(), 1);
    QCOMPARE(inserted.last().at(1).toInt(), 1);  // after the removal: rows 1..4 are new
    QCOMPARE(inserted.last().at(2).toInt(), 4);

    // Of these 13 calls only the last five can stay; 8 to 15 never become lasting rows, and all
    // the older calls go too.
    model.Append(Calls(8, 20));  // a batch larger than the ring
    QCOMPARE(model.Kept(), std::size_t{5});
    QCOMPARE(Shown(model), Range(16, 20));

    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    // A ring that has already wrapped must start again from row 0 after Clear.
    model.Append(Calls(21, 22));
    QCOMPARE(Shown(model), Range(21, 22));
    QCOMPARE(BusMonitorModel().Capacity(), std::size_t{100'000});
}

void MonitorModelTest::ringAtItsBoundUnderAFilter() {
    BusMonitorModel model(4);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The bound counts the calls kept, not the rows shown, so calls hidden by the filter still
    // push out visible ones.
    model.SetFilter(MonitorFilter{.address = 2});
    // Alternate addresses 1 and 2; only 2's calls (even numbers) are rows.
    std::vector<capture::TracedCall> calls;
    for (int n = 1; n <= 6; ++n) calls.push_back(Call(n, n % 2 == 0 ? 2 : 1));
    model.Append(std::move(calls));
    QCOMPARE(model.Kept(), std::size_t{4});  // 3..6
    QCOMPARE(Shown(model), (std::vector<int>{4, 6}));
    // The ring goes from 3, 4, 5, 6 to 6, 7, 8, 9. Three calls leave but only 4 was a row, so the
    // model must remove one row and insert none.
    model.Append({Call(7, 1), Call(8, 1), Call(9, 1)});  // pushes 3, 4 and 5 out
    QCOMPARE(Shown(model), (std::vector<int>{6}));
    model.Append({Call(10, 1)});  // and 6
    QCOMPARE(model.rowCount(), 0);
    // An empty filter brings back calls that were never rows so far, which shows that hidden calls
    // are kept and not discarded on arrival.
    model.SetFilter(MonitorFilter{});
    QCOMPARE(Shown(model), Range(7, 10));
}

// An address or command of -1 matches every value. The kind of result travels as an int and is
// cast back in the test. The expected numbers refer to the eight calls listed there.
void MonitorModelTest::filterByAddressCommandAndResult_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("result");
    QTest::addColumn<std::vector<int>>("shown");
    QTest::newRow("everything") << -1 << -1 << int(ResultKind::All) << Range(1, 8);
    QTest::newRow("address 3") << 3 << -1 << int(ResultKind::All) << std::vector<int>{3, 4, 7};
    QTest::newRow("command QUERY_STATE") << -1 << int(kQueryState) << int(ResultKind::All) << std::vector<int>{1, 3, 5};
    QTest::newRow("failed") << -1 << -1 << int(ResultKind::Failed) << Range(2, 8);
    QTest::newRow("OK") << -1 << -1 << int(ResultKind::Ok) << std::vector<int>{1};
    QTest::newRow("NO_ANSWER") << -1 << -1 << int(ResultKind::NoAnswer) << std::vector<int>{2, 3};
    QTest::newRow("BAD_FRAME") << -1 << -1 << int(ResultKind::BadFrame) << std::vector<int>{4};
    // A refusal is TARKEL_ERR_DEVICE plus the device's code, so calls 5 (+4) and 6 (+8) both match
    // whatever the code is.
    QTest::newRow("any refusal") << -1 << -1 << int(ResultKind::Refused) << std::vector<int>{5, 6};
    // Calls 7 and 8 failed with a lost port and a bad handle, which are neither silence, a bad
    // frame nor a refusal.
    QTest::newRow("other failures") << -1 << -1 << int(ResultKind::OtherFailure) << std::vector<int>{7, 8};
    // The conditions must all hold: address 3 leaves 3, 4 and 7, QUERY_STATE leaves 3 of these,
    // and its NO_ANSWER counts as failed.
    QTest::newRow("address 3, QUERY_STATE, failed")
        << 3 << int(kQueryState) << int(ResultKind::Failed) << std::vector<int>{3};
    QTest::newRow("nothing matches") << 9 << -1 << int(ResultKind::All) << std::vector<int>{};
}

void MonitorModelTest::filterByAddressCommandAndResult() {
    QFETCH(int, address);
    QFETCH(int, command);
    QFETCH(int, result);
    QFETCH(std::vector<int>, shown);
    // The first argument is the number that the data rows expect; changing a call here means
    // checking every row of the table above.
    const std::vector<capture::TracedCall> calls{
        Call(1, 1, kQueryState, TARKEL_OK),
        Call(2, 2, kEjectOut, TARKEL_ERR_NO_ANSWER),
        Call(3, 3, kQueryState, TARKEL_ERR_NO_ANSWER),
        Call(4, 3, kEjectOut, TARKEL_ERR_BAD_FRAME),
        Call(5, 1, kQueryState, TARKEL_ERR_DEVICE + 4),
        Call(6, 2, kEjectOut, TARKEL_ERR_DEVICE + 8),
        Call(7, 3, kEjectOut, TARKEL_ERR_PORT_GONE),
        Call(8, 1, kEjectOut, TARKEL_ERR_HANDLE),
    };
    const MonitorFilter filter{address, command, static_cast<ResultKind>(result)};
    // The filter set before the calls come and set afterwards shows the same rows.
    BusMonitorModel before(100), after(100);
    QAbstractItemModelTester testerBefore(&before, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester testerAfter(&after, QAbstractItemModelTester::FailureReportingMode::QtTest);
    before.SetFilter(filter);
    // Split into two batches so that the second has to add its matches after rows that are already
    // there.
    before.Append(std::vector<capture::TracedCall>(calls.begin(), calls.begin() + 4));
    before.Append(std::vector<capture::TracedCall>(calls.begin() + 4, calls.end()));
    after.Append(calls);
    after.SetFilter(filter);
    QCOMPARE(Shown(before), shown);
    QCOMPARE(Shown(after), shown);
    // The filter hides calls but must not drop them, so all eight are still kept.
    QCOMPARE(after.Kept(), calls.size());
}

void MonitorModelTest::failedRowsStandOut() {
    BusMonitorModel model(10);
    model.Append({Call(1, 1, kQueryState, TARKEL_OK), Call(2, 1, kQueryState, TARKEL_ERR_NO_ANSWER)});
    // The colours are asked for in every column, so the whole row stands out and not just its
    // result cell.
    for (int column = 0; column < kColumnCount; ++column) {
        QVERIFY(!model.data(model.index(0, column), Qt::BackgroundRole).isValid());
        QVERIFY(model.data(model.index(1, column), Qt::BackgroundRole).isValid());
        QVERIFY(model.data(model.index(1, column), Qt::ForegroundRole).isValid());
    }
}

void MonitorModelTest::rowTexts() {
    g_english = 1;
    // The first data byte is the result, 0x00 for OK. In 0x05 bits 0 and 2 are set, giving S1+S3;
    // the four digits give the words that follow, and the final 17 gives the seconds.
    const Bytes status = AnswerFrame(3, kQueryState, {0x00, 0x05, '1', '0', '0', '2', 17});
    // The accepted answer starts at offset 2, after the two noise bytes, and spans status.size()
    // bytes; the 0xFF lies beyond it and must be shown as noise as well.
    RecordMaker noisy(3, kQueryState, Join({{0xEE, 0x13}, status, {0xFF}}), 2, static_cast<unsigned>(status.size()),
                      TARKEL_OK);
    const capture::TracedCall call = FromRecord(noisy);
    QCOMPARE(CellText(call, kAddress), QStringLiteral("3"));
    QCOMPARE(CellText(call, kCommand), QStringLiteral("QUERY_STATE"));
    // The last two bytes are taken from the record itself, while the six before them are spelled
    // out, with address 3, sequence 9 and command 0x11 among them.
    QCOMPARE(CellText(call, kRequest), QStringLiteral("A5 03 09 11 00 00 ") + Hex(std::span(noisy.request).last(2)));
    QCOMPARE(CellText(call, kAnswer), QStringLiteral("[noise: EE 13] ") + Hex(status) + QStringLiteral(" [noise: FF]"));
    QCOMPARE(CellText(call, kStatus),
             QStringLiteral("OK S1+S3 card in entry allowed machine normal stop print eject 17 s"));
    QCOMPARE(CellText(call, kResult), QStringLiteral("OK"));
    QCOMPARE(CellText(call, kDuration), QStringLiteral("2.500"));
    const QString time = CellText(call, kTime);
    // Only the milliseconds are fixed; the hour, minute and second are checked for their shape
    // alone.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.123$")).match(time).hasMatch(),
             qPrintable(time));

    struct Case {
        const char* what;
        std::uint8_t command;
        Bytes data;  // of the answer; empty: no answer
        int result;
        const char* status;
    };
    // The status text is read from the answer's data and the result text from the result code, so
    // the two can differ: without an answer the status is empty while the result still names the
    // failure. The version's newline must appear escaped, and 0xFE must read as 254, not as a
    // negative number.
    const Case cases[] = {
        {"refusal", kEjectOut, {0x04}, TARKEL_ERR_DEVICE + 4, "NO_CARD"},
        {"plain OK", kEjectOut, {0x00}, TARKEL_OK, "OK"},
        {"version", kReset, {0x00, 'V', '1', '\n'}, TARKEL_OK, "OK version \"V1\\n\""},
        {"retain count", kReadCount, {0x00, 0xFE}, TARKEL_OK, "OK count 254"},
        {"no answer", kEjectOut, {}, TARKEL_ERR_NO_ANSWER, ""},
    };
    for (const Case& c : cases) {
        // Empty data must become no bytes at all, since a frame built from it would still count as
        // an answer.
        const Bytes answer = c.data.empty() ? Bytes{} : AnswerFrame(1, c.command, c.data);
        RecordMaker made(1, c.command, answer, c.result);
        const capture::TracedCall traced = FromRecord(made);
        QVERIFY2(CellText(traced, kStatus) == QString::fromUtf8(c.status), c.what);
        QVERIFY2(CellText(traced, kResult) == QString::fromStdString(bus::ResultName(c.result)), c.what);
    }
    QCOMPARE(ColumnTitle(kAnswer), QStringLiteral("ANSWER [DISCARDED]"));
    g_english = 0;
    // The same column now has its Chinese title, so titles follow the flag on each call and are
    // not fixed at first use.
    QCOMPARE(ColumnTitle(kAnswer), QString::fromUtf8("应答 [丢弃]"));
}

// The line behind a two-wire adapter with noise: the echo of the request,
// the noise, then an answer spoilt in each way the simulator can spoil one
// (and, last, a good answer after a spoilt one), as the model's rows show it.
void MonitorModelTest::rowsSayWhatEachReceivedByteWas() {
    g_english = 1;
    const Bytes request = RecordMaker(3, kEjectOut, {}, 0, 0, 0).request;  // sequence 9
    const Bytes good = AnswerFrame(3, kEjectOut, {0x00});
    Bytes badCrc = good;
    // One flipped bit leaves the frame's length and header as they were, so the checksum is the
    // sole reason to reject it.
    badCrc[6] ^= 0x01;
    struct Case {
        Bytes spoilt;
        const char* reason;
        bool thenGood;
    };
    // Each frame differs from the good one in a single respect; the sequence case carries 8 where
    // the request has 9. The last case checks that a spoilt frame does not hide the good answer
    // behind it.
    const Case cases[] = {
        {badCrc, "bad checksum", false},
        {AnswerFrame(4, kEjectOut, {0x00}), "wrong address", false},
        {AnswerFrame(3, kEjectOut, {0x00}, 8), "wrong sequence", false},
        {AnswerFrame(3, kEjectOut + 1, {0x00}), "wrong command", false},
        {badCrc, "bad checksum", true},
    };
    const Bytes noise{0xEE, 0x13, 0x5A};
    BusMonitorModel model;
    std::vector<QString> expected;
    // Held by pointer so that each maker, and the record inside it, stays at one address while the
    // vector grows, and lives until the rows have been compared.
    std::vector<std::unique_ptr<RecordMaker>> made;
    for (const Case& c : cases) {
        const Bytes received = Join({request, noise, c.spoilt, c.thenGood ? good : Bytes{}});
        // The offset just past the echo, the three noise bytes and the spoilt frame. With no good
        // answer it equals the end of the received bytes, and the length of 0 says that nothing
        // was accepted.
        const auto answerAt = static_cast<unsigned>(request.size() + noise.size() + c.spoilt.size());
        made.push_back(std::make_unique<RecordMaker>(3, kEjectOut, received, answerAt,
                                                     c.thenGood ? static_cast<unsigned>(good.size()) : 0u,
                                                     c.thenGood ? TARKEL_OK : TARKEL_ERR_BAD_FRAME));
        // All three texts go into one arg call, which fills the places in a single pass, so a
        // percent sign in an inserted text could not be taken for a place.
        QString text = QStringLiteral("[echo: %1] [noise: EE 13 5A] [%2: %3]")
                           .arg(Hex(request), QLatin1String(c.reason), Hex(c.spoilt));
        if (c.thenGood) text += QLatin1Char(' ') + Hex(good);
        expected.push_back(text);
        model.Append({FromRecord(*made.back())});
    }
    QCOMPARE(model.rowCount(), static_cast<int>(std::size(cases)));
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.data(model.index(row, kAnswer)).toString(), expected[static_cast<std::size_t>(row)]);
}

void MonitorModelTest::csvLines() {
    const Bytes refusal = AnswerFrame(5, kEjectOut, {0x04});
    RecordMaker made(5, kEjectOut, Join({{0x5A}, refusal}), 1, static_cast<unsigned>(refusal.size()),
                     TARKEL_ERR_DEVICE + 4);
    // A comma and quotes in the port name force the writer to quote the field and double the
    // quotes inside it.
    made.SetPort("COM3,\"A\"");
    // The plain split cuts the quoted port in two, so from there on each index is one higher than
    // its column: the request's sequence is column 4 but piece 5.
    const QStringList fields = CsvLine(FromRecord(made)).split(QLatin1Char(','));
    const QStringList header = CsvHeader().split(QLatin1Char(','));
    QCOMPARE(header.size(), 13);
    QCOMPARE(header.last(), QStringLiteral("segments"));
    // The port's comma and quotes are quoted: 14 pieces when split naively.
    QCOMPARE(fields.size(), 14);
    QCOMPARE(fields.at(1) + QLatin1Char(',') + fields.at(2), QStringLiteral("\"COM3,\"\"A\"\"\""));
    QCOMPARE(fields.at(3), QStringLiteral("5"));
    QCOMPARE(fields.at(4), QStringLiteral("EJECT_OUT"));
    QCOMPARE(fields.at(5), QStringLiteral("9"));
    QCOMPARE(fields.at(7), QStringLiteral("5A ") + Hex(refusal));
    QCOMPARE(fields.at(8), QStringLiteral("1"));
    QCOMPARE(fields.at(9), QString::number(refusal.size()));
    // The status is the name of the device's code, while the result also says that the device sent
    // it.
    QCOMPARE(fields.at(10), QStringLiteral("NO_CARD"));
    QCOMPARE(fields.at(11), QStringLiteral("DEVICE+NO_CARD"));
    QCOMPARE(fields.at(12), QStringLiteral("2.500"));
    // A noise byte, then the accepted answer, as the library classified them.
    QCOMPARE(fields.at(13), QStringLiteral("0+1 noise;1+%1 answer").arg(refusal.size()));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.123$"))
                .match(fields.at(0))
                .hasMatch());
}

void MonitorModelTest::queueHandsOverAndCountsWhatItLost() {
    TraceQueue queue(50);
    const Bytes answer = AnswerFrame(2, kEjectOut, {0x00});
    RecordMaker made(2, kEjectOut, answer, TARKEL_OK);
    // Two threads hand over 40 records each: 50 fit, 30 are lost.
    auto handOver = [&] {
        // Called as the library would call it, with the queue as the context pointer. Both threads
        // share one record, which is only read.
        for (int i = 0; i < 40; ++i) TraceQueue::Handler(&made.record, &queue);
    };
    std::thread a(handOver), b(handOver);
    // Joined before Take, so that all 80 calls are in. Which thread's records get lost is not
    // fixed, but the totals are: 80 - 50 = 30.
    a.join();
    b.join();
    TraceQueue::Batch batch = queue.Take();
    QCOMPARE(batch.calls.size(), std::size_t{50});
    QCOMPARE(batch.lost, std::uint64_t{30});
    // SetPort was not called, so this is the port name that RecordMaker gives by default.
    QCOMPARE(batch.calls.front().port, std::string("COM7"));
    // Take must reset the lost count along with the calls, or the same 30 would be reported again
    // with the next batch.
    const TraceQueue::Batch empty = queue.Take();
    QVERIFY(empty.calls.empty());
    QCOMPARE(empty.lost, std::uint64_t{0});
}

QTEST_MAIN(MonitorModelTest)
#include "monitor_model_test.moc"
