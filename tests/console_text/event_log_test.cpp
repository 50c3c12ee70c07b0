// The event log on its box: entry format, line count, the 499-entry cycle,
// messages with line breaks of their own, and the view after an append.
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>
#include <QtTest>

#include "log_box_dialog.h"

using tarkel::test::FixedClock;
using tarkel::test::LogBoxDialog;
using tarkel::test::ShownLines;

namespace {

// A log holding n one-line entries "entry 0" .. "entry n-1" (n <= 499).
void Fill(EventLog& log, int entries) {
    for (int i = 0; i < entries; ++i) {
        log.Append(QStringLiteral("entry %1").arg(i));
    }
}

// Entries in the box: each one-line entry ends with a line break.
int EntryCount(const LogBoxDialog& dialog) { return int(dialog.BoxText().count(QStringLiteral("\r\n"))); }

}  // namespace

class EventLogTest : public QObject {
    Q_OBJECT
private slots:
    void firstAppendIsStampMessageAndLineBreak();
    void emptyMessageIsTheStampAlone();
    void appendAtTheLimit_data();
    void appendAtTheLimit();
    void messageWithLineBreaks_data();
    void messageWithLineBreaks();
    void messageWithLineBreakFillsTheLogSooner();
    void newestEntryInViewAfterOperatorScrolledAway();
    void emptyingLeavesTheBoxAsItWas();
};

void EventLogTest::firstAppendIsStampMessageAndLineBreak() {
    FixedClock clock({9, 5, 3, 7});
    LogBoxDialog dialog;
    QCOMPARE(dialog.log.LineCount(), 1);  // an empty box counts one line

    dialog.log.Append(QStringLiteral("ADDRESS: 1 RESET SUCCESS, VERSION: V1.0"));

    QCOMPARE(dialog.BoxText(), QStringLiteral("09:05:03:007：ADDRESS: 1 RESET SUCCESS, VERSION: V1.0\r\n"));
    QCOMPARE(dialog.log.LineCount(), 2);
    QCOMPARE(ShownLines(dialog.box()),
             QStringList({QStringLiteral("09:05:03:007：ADDRESS: 1 RESET SUCCESS, VERSION: V1.0"), QString()}));
    QCOMPARE(dialog.box().blockCount(), 2);
}

void EventLogTest::emptyMessageIsTheStampAlone() {
    FixedClock clock({0, 0, 0, 0});
    LogBoxDialog dialog;
    dialog.log.Append(QStringLiteral("before"));
    FixedClock::Set({23, 59, 59, 999});

    dialog.log.Append(QString());

    QCOMPARE(dialog.BoxText(), QStringLiteral("00:00:00:000：before\r\n23:59:59:999：\r\n"));
    QCOMPARE(dialog.log.LineCount(), 3);
    QCOMPARE(ShownLines(dialog.box()).value(1), QStringLiteral("23:59:59:999："));
}

void EventLogTest::appendAtTheLimit_data() {
    QTest::addColumn<int>("appendsBefore");
    QTest::addColumn<bool>("emptied");

    QTest::newRow("empty box") << 0 << false;
    QTest::newRow("498 entries: the 499th is added") << 498 << false;
    QTest::newRow("499 entries: the 500th empties the log") << 499 << true;
    QTest::newRow("second cycle, 498 entries again") << 997 << false;
    QTest::newRow("second cycle full: the 999th empties the log") << 998 << true;
}

// The append that finds 500 lines (499 one-line entries) empties the log and
// leaves its own entry alone; every other append keeps the text before it.
void EventLogTest::appendAtTheLimit() {
    QFETCH(int, appendsBefore);
    QFETCH(bool, emptied);
    FixedClock clock({12, 0, 0, 0});
    LogBoxDialog dialog;
    Fill(dialog.log, appendsBefore);
    const QString before = dialog.BoxText();

    FixedClock::Set({12, 0, 1, 500});
    dialog.log.Append(QStringLiteral("newest"));

    const QString newest = QStringLiteral("12:00:01:500：newest\r\n");
    QCOMPARE(dialog.BoxText(), emptied ? newest : before + newest);
    QCOMPARE(dialog.log.LineCount(), EntryCount(dialog) + 1);
    QVERIFY(EntryCount(dialog) <= 499);
    QCOMPARE(dialog.box().blockCount(), dialog.log.LineCount());
}

void EventLogTest::messageWithLineBreaks_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lines");

    // "\r\n" is one break, as in the entry's own line end; lone "\r" and "\n"
    // are breaks too, because the box shows them as such.
    QTest::newRow("CRLF") << QStringLiteral("first\r\nsecond") << 3;
    QTest::newRow("lone LF") << QStringLiteral("first\nsecond") << 3;
    QTest::newRow("lone CR") << QStringLiteral("first\rsecond") << 3;
    QTest::newRow("CR at the end") << QStringLiteral("first\r") << 3;
    QTest::newRow("LF at the start") << QStringLiteral("\nsecond") << 3;
    QTest::newRow("two CRLF") << QStringLiteral("a\r\nb\r\nc") << 4;
    QTest::newRow("line and paragraph separators") << QString::fromUtf16(u"a\u2028b\u2029c") << 4;
}

// The count is the lines the box shows, and the message is stored as given.
void EventLogTest::messageWithLineBreaks() {
    QFETCH(QString, message);
    QFETCH(int, lines);
    FixedClock clock({9, 5, 3, 7});
    LogBoxDialog dialog;

    dialog.log.Append(message);

    // Stamp and message as given, each of the message's breaks shown as one.
    QStringList expected = (QStringLiteral("09:05:03:007：") + message)
                               .split(QRegularExpression(QString::fromUtf16(u"\r\n|[\r\n\u2028\u2029]")));
    expected << QString();
    QCOMPARE(ShownLines(dialog.box()), expected);
    QCOMPARE(dialog.log.LineCount(), lines);
    QCOMPARE(ShownLines(dialog.box()).size(), lines);
}

void EventLogTest::messageWithLineBreakFillsTheLogSooner() {
    FixedClock clock({8, 0, 0, 0});
    LogBoxDialog dialog;
    Fill(dialog.log, 498);

    dialog.log.Append(QStringLiteral("first\r\nsecond"));
    QCOMPARE(dialog.log.LineCount(), 501);
    QCOMPARE(ShownLines(dialog.box()).size(), 501);
    QVERIFY(dialog.BoxText().startsWith(QStringLiteral("08:00:00:000：entry 0\r\n")));

    dialog.log.Append(QStringLiteral("after"));
    QCOMPARE(dialog.BoxText(), QStringLiteral("08:00:00:000：after\r\n"));
    QCOMPARE(dialog.log.LineCount(), 2);
    QCOMPARE(ShownLines(dialog.box()), QStringList({QStringLiteral("08:00:00:000：after"), QString()}));
}

namespace {

// True when the block of the newest entry (the one before the empty last
// line) lies inside the box's visible area, from its left edge on.
bool NewestEntryInView(QPlainTextEdit& box) {
    const QTextBlock newest = box.document()->findBlockByNumber(box.blockCount() - 2);
    const QRect where = box.cursorRect(QTextCursor(newest));
    return box.viewport()->rect().contains(where);
}

// True when the pixels on the (offscreen) screen show the box's view as it
// renders now: the view was repainted after the scroll, not left stale.
bool ScreenShowsTheView(QPlainTextEdit& box) {
    QCoreApplication::processEvents();
    QWidget* view = box.viewport();
    const QPoint at = view->mapTo(box.window(), QPoint(0, 0));
    const QImage onScreen = box.window()
                                ->windowHandle()
                                ->screen()
                                ->grabWindow(box.window()->winId(), at.x(), at.y(), view->width(), view->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QImage rendered = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return !onScreen.isNull() && onScreen == rendered;
}

}  // namespace

void EventLogTest::newestEntryInViewAfterOperatorScrolledAway() {
    LogBoxDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Fill(dialog.log, 200);
    dialog.log.Append(QString(400, u'x'));  // wider than the box: a horizontal scroll range
    QPlainTextEdit& box = dialog.box();
    box.clearFocus();  // no blinking text cursor in the pictures compared below
    QVERIFY(box.verticalScrollBar()->maximum() > 0);
    QVERIFY(NewestEntryInView(box));

    // The operator scrolls up to the first entries and to the right.
    box.verticalScrollBar()->setValue(0);
    box.horizontalScrollBar()->setValue(box.horizontalScrollBar()->maximum());
    QVERIFY(!NewestEntryInView(box));
    QVERIFY(ScreenShowsTheView(box));

    dialog.log.Append(QStringLiteral("newest"));
    QVERIFY(NewestEntryInView(box));
    QVERIFY(ScreenShowsTheView(box));
    QCOMPARE(box.horizontalScrollBar()->value(), box.horizontalScrollBar()->minimum());
    QCOMPARE(box.document()->findBlockByNumber(box.blockCount() - 2).text().mid(13), QStringLiteral("newest"));

    // The same after the append that empties the log.
    Fill(dialog.log, 499 - 202);
    box.verticalScrollBar()->setValue(0);
    dialog.log.Append(QStringLiteral("starts again"));
    QCOMPARE(box.blockCount(), 2);
    QVERIFY(NewestEntryInView(box));
    QVERIFY(ScreenShowsTheView(box));
}

// The emptying gives the box a fresh document: it must look and behave like
// the first one (font, no wrapping, read-only, no undo history), and the full
// one must be freed once the event loop runs.
void EventLogTest::emptyingLeavesTheBoxAsItWas() {
    LogBoxDialog dialog;
    QPlainTextEdit& box = dialog.box();
    const QFont font = box.document()->defaultFont();
    const qreal margin = box.document()->documentMargin();
    Fill(dialog.log, 499);
    QPointer<QTextDocument> full = box.document();
    QVERIFY(!full->isUndoRedoEnabled());

    dialog.log.Append(QString(300, u'w'));

    QCOMPARE(box.document()->blockCount(), 2);
    QCOMPARE(box.document()->defaultFont(), font);
    QCOMPARE(box.document()->documentMargin(), margin);
    QCOMPARE(box.document()->defaultTextOption().wrapMode(), QTextOption::NoWrap);
    QCOMPARE(box.lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(box.isReadOnly());
    QVERIFY(!box.document()->isUndoRedoEnabled());
    QVERIFY(!full.isNull());  // freed after the append, not during it
    QCoreApplication::processEvents();
    QVERIFY(full.isNull());

    // And so on, cycle after cycle.
    Fill(dialog.log, 499 - 1);
    QPointer<QTextDocument> second = box.document();
    dialog.log.Append(QStringLiteral("third cycle"));
    QCOMPARE(ShownLines(box), QStringList({dialog.BoxText().chopped(2), QString()}));
    QCOMPARE(box.document()->defaultFont(), font);
    QVERIFY(!box.document()->isUndoRedoEnabled());
    QCoreApplication::processEvents();
    QVERIFY(second.isNull());
}

QTEST_MAIN(EventLogTest)
#include "event_log_test.moc"
