// Appends from the user-interface thread and a worker at the same time, and
// appends while the dialog closes.
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "log_box_dialog.h"

using tarkel::test::LogBoxDialog;
using tarkel::test::ShownLines;

namespace {

constexpr int kAppendsPerThread = 3000;
constexpr int kCycle = 499;  // entries the log holds before the next append empties it

// Entries a log holds after `appends` one-line appends to an empty box.
int EntriesAfter(int appends) { return appends == 0 ? 0 : (appends - 1) % kCycle + 1; }

// The sequence numbers each source ("ui", "worker") has in the log, in log order.
std::map<QString, std::vector<int>> NumbersBySource(const QString& text) {
    static const QRegularExpression entry(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d：(ui|worker) (\\d+)$"));
    std::map<QString, std::vector<int>> numbers;
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch()) {
            numbers[match.captured(1)].push_back(match.captured(2).toInt());
        } else {
            numbers[QStringLiteral("malformed")].push_back(0);
        }
    }
    return numbers;
}

// A source's numbers must run on without a gap, or a line was lost.
bool Contiguous(const std::vector<int>& numbers) {
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] != numbers[i - 1] + 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

class EventLogThreadsTest : public QObject {
    Q_OBJECT
private slots:
    void userInterfaceAndWorkerAppendsAllGetIn();
    void workerAppendAfterClosingChangesNothing();
};

void EventLogThreadsTest::userInterfaceAndWorkerAppendsAllGetIn() {
    LogBoxDialog dialog;
    // Every entry the box ever received, across the emptying: the box changes
    // on the user-interface thread only, and each append ends with its entry
    // as the last line before the empty one.
    QStringList shown;
    QPlainTextEdit& box = dialog.box();
    QObject::connect(&box, &QPlainTextEdit::textChanged, [&] {
        const QTextDocument* document = box.document();
        if (document->blockCount() >= 2) {
            shown.push_back(document->findBlockByNumber(document->blockCount() - 2).text());
        }
    });

    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        for (int i = 0; i < kAppendsPerThread; ++i) {
            dialog.log.Append(QStringLiteral("worker %1").arg(i));
        }
        workerDone = true;
    });
    for (int i = 0; i < kAppendsPerThread; ++i) {
        dialog.log.Append(QStringLiteral("ui %1").arg(i));
        QCoreApplication::processEvents();  // lets the worker's appends in between
    }
    while (!workerDone) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    worker.join();

    // Across the emptying: every line of both threads got in, each thread's
    // lines in the order it appended them.
    const int total = 2 * kAppendsPerThread;
    QCOMPARE(int(shown.size()), total);
    const auto everShown = NumbersBySource(shown.join(QStringLiteral("\r\n")));
    QVERIFY(!everShown.count(QStringLiteral("malformed")));
    QCOMPARE(int(everShown.size()), 2);
    for (const auto& [source, sequence] : everShown) {
        QCOMPARE(int(sequence.size()), kAppendsPerThread);
        QCOMPARE(sequence.front(), 0);
        QVERIFY2(Contiguous(sequence), qPrintable(source));
    }

    // What is left is the last cycle of the 499-entry rule, the same in the
    // log's count and the box.
    const int kept = EntriesAfter(total);
    const QStringList lastCycle = shown.mid(total - kept);
    QCOMPARE(dialog.log.LineCount(), kept + 1);
    QCOMPARE(ShownLines(dialog.box()), lastCycle + QStringList{QString()});
}

void EventLogThreadsTest::workerAppendAfterClosingChangesNothing() {
    LogBoxDialog dialog;
    dialog.log.Append(QStringLiteral("before closing"));
    const QString text = dialog.BoxText();

    dialog.StartClosing();
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            dialog.log.Append(QStringLiteral("too late"));
        }
    });
    worker.join();  // refused appends do not wait for the user-interface thread
    QCoreApplication::processEvents();

    QCOMPARE(dialog.BoxText(), text);
    QCOMPARE(dialog.log.LineCount(), 2);
    QCOMPARE(ShownLines(dialog.box()).size(), 2);
}

QTEST_MAIN(EventLogThreadsTest)
#include "event_log_threads_test.moc"
