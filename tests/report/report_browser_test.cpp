// One look at the page in a real browser: headless Chromium renders it to a
// picture, which must show the charts (not a blank page). Skipped where
// Chromium is not installed; CI installs it (scripts/deps.sh). The browser
// runs with its home, profile and crash database in a temporary folder, in a
// process group of its own, and this test adopts and reaps whatever it
// leaves, so no process and no file outlives the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

#include "chart_set.h"
#include "html_page.h"
#include "report_documents.h"

namespace tarkel::report {
namespace {

constexpr int kBrowserTimeoutMs = 90000;
constexpr QSize kWindow{1280, 2200};

QString FindChromium() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (QString path = QStandardPaths::findExecutable(QLatin1String(name)); !path.isEmpty()) return path;
    return {};
}

// Children of this process that have ended or were left to it: reaped now.
void ReapLeftovers() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// The processes whose parent is this one (the browser's helpers, adopted).
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // pid (comm) state ppid ...; comm may hold spaces, so read after its ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1()) children.push_back(pid);
    }
    return children;
}

// Pixels close to a colour, within `tolerance` in every channel.
int PixelsNear(const QImage& image, QColor colour, int tolerance) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

TEST(ReportInABrowser, ChromiumDrawsThePageWithItsCharts) {
    const QString chromium = FindChromium();
    if (chromium.isEmpty()) GTEST_SKIP() << "Chromium is not installed (apt-get install chromium)";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    charts::ChartSet charts;
    QFile page(dir.filePath(QStringLiteral("run.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(HtmlPage(testing::RunDocument(), QStringLiteral("run.json"), charts));
    page.close();
    const QString picture = dir.filePath(QStringLiteral("page.png"));

    // Whatever the browser leaves running is handed to this process.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QProcess browser;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        environment.insert(QLatin1String(name), dir.path());
    browser.setProcessEnvironment(environment);
    browser.setChildProcessModifier([] { ::setsid(); });
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(chromium,
                  {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                   QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                   QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                   QStringLiteral("--disable-sync"), QStringLiteral("--hide-scrollbars"),
                   QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                   QStringLiteral("--screenshot=") + picture,
                   QStringLiteral("--window-size=%1,%2").arg(kWindow.width()).arg(kWindow.height()),
                   QStringLiteral("file://") + page.fileName()});
    const bool started = browser.waitForStarted();
    const auto group = static_cast<pid_t>(started ? browser.processId() : 0);  // 0 once it has ended
    const bool finished = started && browser.waitForFinished(kBrowserTimeoutMs);
    const QByteArray said = browser.readAll();
    if (group > 0) ::kill(-group, SIGKILL);  // its group, if anything is left
    browser.waitForFinished(1000);
    for (int round = 0; round < 50; ++round) {
        const std::vector<pid_t> left = Children();
        if (left.empty()) break;
        for (pid_t pid : left) ::kill(pid, SIGKILL);
        ReapLeftovers();
        ::usleep(20000);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(Children().empty()) << "a process of the browser is still there";
    ASSERT_TRUE(finished) << said.toStdString();

    const QImage image(picture);
    ASSERT_FALSE(image.isNull()) << said.toStdString();
    EXPECT_EQ(image.size(), kWindow);
    // Not blank: text, tables and the charts' own colours, as drawn by Qt.
    const int white = PixelsNear(image, Qt::white, 3);
    EXPECT_LT(white, image.width() * image.height() * 95 / 100) << "the page looks blank";
    EXPECT_GT(PixelsNear(image, QColor(0x1e, 0x88, 0xe5), 40), 200) << "the scan line and bars";
    EXPECT_GT(PixelsNear(image, QColor(0xa5, 0xd6, 0xa7), 6), 2000) << "the grid's cells without failure";
    EXPECT_GT(PixelsNear(image, QColor(0xfb, 0x8c, 0x00), 40), 100) << "the eject line and bars";
}

}  // namespace
}  // namespace tarkel::report
