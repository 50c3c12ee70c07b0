// tarkel_demo_screenshot OUTPUT.png [--port COMn] [--attempts N] [--timeout S]
//                        [--chinese] [--statistics STATISTICS.png]
//
// The demo console as tarkel_demo starts it (the same application object and
// modal run), driven the way an operator drives it, for pictures of it on a
// display without anyone at it (scripts/demo.sh --screenshot runs it on a
// virtual X display, scripts/windows-build.sh its Windows build under Wine):
// English captions (Chinese with --chinese), the port chosen, Connect, every
// address that answered ticked, the cycle test with scan, front and eject
// until each of them ran N times, Stop; then a picture of the console window
// as the display shows it, and Esc closes the console. With --statistics, the
// Statistics window is opened (Ctrl+T's command) once each operation ran N
// times, and a picture of it is taken while the test still runs (not in
// builds without the Statistics window). With --port-watch COMn DIR, before
// connecting: the console's port list must gain COMn and then lose it, while
// whoever runs the driver makes the port appear and go: the driver writes
// DIR/arrive when the list lacks COMn, and DIR/remove once it has it
// (scripts/windows-build.sh answers each under Wine with the port's link and
// the system's device notice).
//
// Exit status: 0 with the picture saved; 1 when a step did not happen within
// the time limit (the message names it) or the picture could not be taken.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "control_ids.h"
#include "display_check.h"
#if TARKEL_WITH_STATISTICS
#  include "statistics_window.h"
#  include "window_entries.h"
#endif
#include "tarkel_demo_app.h"
#include "tarkel_demo_dlg.h"

namespace ids = tarkel::ids;

namespace {

// The card operations of the cycle test that the picture shows running:
// rows 0 scan, 1 move to the front, 2 eject.
constexpr int kRowsRun[] = {0, 1, 2};

struct Options {
    QString output;
    QString statistics;  // empty: no picture of the Statistics window
    QString port = QStringLiteral("COM1");
    QString watchedPort;  // --port-watch: the port that comes and goes; empty: none
    QString handshake;    // the folder of the arrive/remove requests
    int attempts = 6;
    int timeoutSeconds = 90;
    bool chinese = false;
};

// One step of the operator's walk: `done` is polled until it holds, then the
// walk goes on; `what` names the step when it does not happen in time.
struct Step {
    const char* what;
    std::function<bool()> done;
};

class Operator : public QObject {
public:
    explicit Operator(Options options) : options_(std::move(options)) {}

    void Start() {
        steps_ = {
            {"the console opens",
             [this] {
                 QDialog* console = Console();
                 if (console == nullptr || !console->isVisible()) return false;
                 // The face the dialog font resolved to sets every size in the layout.
                 const QFontInfo face(console->font());
                 detail_ = QStringLiteral("%1 %2 pt, %3x%4 pixels")
                               .arg(face.family())
                               .arg(face.pointSize())
                               .arg(console->width())
                               .arg(console->height());
                 return true;
             }},
            options_.chinese ? Step{"Chinese captions", [this] { return Click(ids::kChinese); }}
                             : Step{"English captions", [this] { return Click(ids::kEnglish); }},
        };
        if (!options_.watchedPort.isEmpty()) {
            steps_.push_back({"the port list lacks the watched port",
                              [this] { return !ListHas(options_.watchedPort) && Request(QStringLiteral("arrive")); }});
            steps_.push_back({"the port list gains the port that arrived",
                              [this] { return ListHas(options_.watchedPort) && Request(QStringLiteral("remove")); }});
            steps_.push_back(
                {"the port list loses the port that was removed", [this] { return !ListHas(options_.watchedPort); }});
        }
        steps_.insert(steps_.end(), {
                                        {"the simulated port in the port list", [this] { return ChoosePort(); }},
                                        {"Connect finds devices",
                                         [this] {
                                             const bool found = Click(ids::kConnect) && TickedAddresses() > 0;
                                             if (found)
                                                 detail_ = QStringLiteral("%1 addresses ticked").arg(TickedAddresses());
                                             return found;
                                         }},
                                        {"cycle-test operations ticked", [this] { return TickRows(); }},
                                        {"Start", [this] { return Click(ids::kStartTest); }},
                                        {"every ticked operation ran often enough", [this] { return RowsReached(); }},
                                    });
#if TARKEL_WITH_STATISTICS
        if (!options_.statistics.isEmpty()) {
            steps_.push_back({"the Statistics window opens", [this] { return OpenStatistics(); }});
            steps_.push_back({"the Statistics window draws the run", [this] { return StatisticsDrawn(); }});
            steps_.push_back({"the Statistics window's picture", [this] { return SaveStatisticsPicture(); }});
            // It would cover part of the console in the console's picture.
            steps_.push_back({"the Statistics window closes", [this] { return Statistics()->close(); }});
        }
#endif
        steps_.insert(steps_.end(), {
                                        {"Stop", [this] { return Click(ids::kStopTest); }},
                                        {"the test has stopped", [this] { return Enabled(ids::kStartTest); }},
                                        {"the picture", [this] { return SavePicture(); }},
                                        {"Esc closes the console", [this] { return PressEscape(); }},
                                    });
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(100);
    }

    bool Succeeded() const { return succeeded_; }

private:
    QDialog* Console() const { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }

    template <typename Widget>
    Widget* Control(int id) const {
        QDialog* console = Console();
        return console ? console->findChild<Widget*>(QString::number(id)) : nullptr;
    }

    bool ListHas(const QString& port) {
        auto* list = Control<QComboBox>(ids::kPortList);
        if (list == nullptr) return false;
        QStringList ports;
        for (int i = 0; i < list->count(); ++i) ports << list->itemText(i);
        detail_ = ports.join(QLatin1Char(' '));
        return ports.contains(port);
    }

    // Asks whoever runs the driver to make the watched port arrive or go.
    bool Request(const QString& what) {
        QFile file(options_.handshake + QLatin1Char('/') + what);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "tarkel_demo_screenshot: cannot write %s\n", qPrintable(file.fileName()));
            return false;
        }
        return file.write(options_.watchedPort.toLatin1()) > 0;
    }

    bool Enabled(int id) const {
        auto* control = Control<QWidget>(id);
        return control != nullptr && control->isEnabled();
    }

    // A click as the operator makes it: only on an enabled control, and the
    // handler has run when it returns.
    bool Click(int id) {
        auto* button = Control<QAbstractButton>(id);
        if (button == nullptr || !button->isEnabled()) return false;
        button->click();
        return true;
    }

    bool ChoosePort() {
        auto* ports = Control<QComboBox>(ids::kPortList);
        if (ports == nullptr) return false;
        const int index = ports->findText(options_.port);
        if (index < 0) return false;
        ports->setCurrentIndex(index);
        return true;
    }

    int TickedAddresses() const {
        int ticked = 0;
        for (int address = 0; address < ids::kAddressCount; ++address) {
            auto* box = Control<QAbstractButton>(ids::AddressBox(address));
            if (box != nullptr && box->isChecked()) ++ticked;
        }
        return ticked;
    }

    bool TickRows() {
        for (int row : kRowsRun) {
            auto* box = Control<QAbstractButton>(ids::CycleOption(row));
            if (box == nullptr || !box->isEnabled()) return false;
            if (!box->isChecked()) box->click();
        }
        return true;
    }

    bool RowsReached() {
        QStringList counts;
        for (int row : kRowsRun) {
            auto* total = Control<QLineEdit>(ids::CycleTotal(row));
            auto* success = Control<QLineEdit>(ids::CycleSuccess(row));
            if (total == nullptr || success == nullptr || total->text().toInt() < options_.attempts) return false;
            counts << QStringLiteral("row %1: %2 of %3").arg(row).arg(success->text(), total->text());
        }
        detail_ = counts.join(QStringLiteral(", "));
        return true;
    }

    // Esc as the operator presses it, on the control that has the focus: the
    // console ends at once.
    bool PressEscape() {
        QDialog* console = Console();
        if (console == nullptr) return false;
        QWidget* target = console->focusWidget() != nullptr ? console->focusWidget() : console;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        return !console->isVisible();
    }

#if TARKEL_WITH_STATISTICS
    tarkel::ui::StatisticsWindow* Statistics() const {
        QDialog* console = Console();
        return console ? console->findChild<tarkel::ui::StatisticsWindow*>(QStringLiteral("statisticsWindow"))
                       : nullptr;
    }

    // As Ctrl+T and the system menu entry do.
    bool OpenStatistics() {
        auto* console = qobject_cast<Ctarkel_demoDlg*>(Console());
        if (console == nullptr) return false;
        console->OnSysCommand(tarkel::ids::kSysCommandStatistics, 0);
        return Statistics() != nullptr && Statistics()->isVisible();
    }

    // A few redraws after the window opened, so the charts show the run.
    bool StatisticsDrawn() {
        tarkel::ui::StatisticsWindow* window = Statistics();
        if (window == nullptr) return false;
        if (statisticsRedraws_ < 0) statisticsRedraws_ = window->Redraws();
        if (window->Charts().Rates().Empty() || window->Redraws() < statisticsRedraws_ + 4) return false;
        detail_ = QStringLiteral("%1 redraws, %2 histograms of call times")
                      .arg(window->Redraws())
                      .arg(window->Charts().Histograms().size());
        return true;
    }

    bool SaveStatisticsPicture() {
        tarkel::ui::StatisticsWindow* window = Statistics();
        return window != nullptr && SaveWindow(window, options_.statistics);
    }
#endif

    // The window as the display shows it, not a rendering of the widgets.
    bool SavePicture() { return SaveWindow(Console(), options_.output); }

    bool SaveWindow(QWidget* window, const QString& output) {
        QScreen* screen = window ? window->screen() : nullptr;
        if (screen == nullptr) return false;
        const QImage picture = screen->grabWindow(window->winId()).toImage();
        if (picture.isNull() || picture.width() < 100 || picture.height() < 100) return false;
        if (!picture.save(output, "PNG")) {
            std::fprintf(stderr, "tarkel_demo_screenshot: cannot write %s\n", qPrintable(output));
            Finish(false);
            return false;
        }
        std::printf("tarkel_demo_screenshot: %s (%dx%d)\n", qPrintable(output), picture.width(), picture.height());
        return true;
    }

    void Poll() {
        if (finished_) return;
        if (next_ < steps_.size() && steps_[next_].done()) {
            std::printf("tarkel_demo_screenshot: %s (%.1f s)%s%s\n", steps_[next_].what, clock_.elapsed() / 1000.0,
                        detail_.isEmpty() ? "" : ": ", qPrintable(detail_));
            detail_.clear();
            std::fflush(stdout);
            ++next_;
        }
        if (next_ == steps_.size()) {
            Finish(true);
        } else if (clock_.elapsed() > options_.timeoutSeconds * 1000LL) {
            std::fprintf(stderr, "tarkel_demo_screenshot: no '%s' within %d s\n", steps_[next_].what,
                         options_.timeoutSeconds);
            Finish(false);
        }
    }

    void Finish(bool succeeded) {
        finished_ = true;
        succeeded_ = succeeded;
        timer_.stop();
        if (!succeeded) Click(ids::kStopTest);  // a running test ends with its pass
        if (QDialog* console = Console()) console->close();
    }

    Options options_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
    QElapsedTimer clock_;
    QString detail_;  // what the step just done found, printed with it
    bool finished_ = false;
    bool succeeded_ = false;
    int statisticsRedraws_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string noDisplay = tarkel::MissingDisplayReason();
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "%s\n", noDisplay.c_str());
        return 1;
    }
    Ctarkel_demoApp app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Drives the demo console and saves a picture of it."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("the PNG file to write"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("port to connect (default COM1)"),
                                  QStringLiteral("COMn"), QStringLiteral("COM1"));
    const QCommandLineOption attempts(QStringLiteral("attempts"),
                                      QStringLiteral("attempts of each operation before Stop (default 6)"),
                                      QStringLiteral("N"), QStringLiteral("6"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("seconds for the whole walk (default 90)"), QStringLiteral("S"),
                                     QStringLiteral("90"));
    const QCommandLineOption chinese(QStringLiteral("chinese"), QStringLiteral("Chinese captions instead of English"));
    const QCommandLineOption portWatch(
        QStringLiteral("port-watch"),
        QStringLiteral("COMn,DIR: the port list must gain and lose COMn (requests written to DIR)"),
        QStringLiteral("COMn,DIR"));
    parser.addOptions({port, attempts, timeout, chinese, portWatch});
#if TARKEL_WITH_STATISTICS
    const QCommandLineOption statistics(QStringLiteral("statistics"),
                                        QStringLiteral("also a picture of the Statistics window during the test"),
                                        QStringLiteral("FILE.png"));
    parser.addOption(statistics);
#endif
    parser.process(QCoreApplication::arguments());
    if (parser.positionalArguments().size() != 1) parser.showHelp(2);

    Options options;
    options.output = parser.positionalArguments().first();
#if TARKEL_WITH_STATISTICS
    options.statistics = parser.value(statistics);
#endif
    options.port = parser.value(port);
    options.attempts = parser.value(attempts).toInt();
    options.timeoutSeconds = parser.value(timeout).toInt();
    options.chinese = parser.isSet(chinese);
    if (parser.isSet(portWatch)) {
        const QStringList parts = parser.value(portWatch).split(QLatin1Char(','));
        if (parts.size() != 2) parser.showHelp(2);
        options.watchedPort = parts[0];
        options.handshake = parts[1];
    }
    if (options.attempts < 1 || options.timeoutSeconds < 1) parser.showHelp(2);

    Operator walk(options);
    QTimer::singleShot(0, &walk, [&walk] { walk.Start(); });
    app.InitInstance();
    return walk.Succeeded() ? 0 : 1;
}
