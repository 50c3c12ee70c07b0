// The console and the machine's ports: the port list follows COMn links that
// appear and go while disconnected, and a port that goes away while connected
// is logged once per outage. Against the scripted fake, which plays the
// library: a port opens while the test has its link in place.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "connect_messages.h"
#include "cycle_test_seams.h"
#include "cycle_worker.h"
#include "device_test_support.h"
#include "port_watch.h"

using namespace tarkel;
using namespace tarkel::test;

namespace {

constexpr int kWaitMs = 20000;  // generous bound for slow sanitizer builds

QStringList ListTexts(const tarkel::ui::DropDownList& list) {
    QStringList texts;
    for (int i = 0; i < list.GetCount(); ++i) texts << list.GetLBText(i);
    return texts;
}

QString Selected(const tarkel::ui::DropDownList& list) {
    const int selected = list.GetCurSel();
    return selected >= 0 ? list.GetLBText(selected) : QString();
}

std::size_t Opens() { return fake::CallsOf("Tarkel_CommOpen").size(); }

// A port directory of the test's own, named by TARKEL_PORT_DIR while it lives.
// Its links lead to /dev/null: the fake opens by name, never by path.
class PortFolder {
public:
    PortFolder() : path_(dir_.filePath(QStringLiteral("ports"))) { qputenv("TARKEL_PORT_DIR", path_.toLocal8Bit()); }
    ~PortFolder() { qunsetenv("TARKEL_PORT_DIR"); }

    // Links the ports (making the folder first if need be) and lets the fake
    // open exactly the ports now linked.
    void Link(const QStringList& names) {
        QDir().mkpath(path_);
        for (const QString& name : names) QFile::link(QStringLiteral("/dev/null"), path_ + "/" + name);
        Script();
    }
    void Unlink(const QStringList& names) {
        for (const QString& name : names) QFile::remove(path_ + "/" + name);
        Script();
    }
    const QString& Path() const { return path_; }

private:
    void Script() const {
        std::set<std::string> linked;
        for (const QString& name : QDir(path_).entryList(QDir::System | QDir::NoDotAndDotDot))
            linked.insert(name.toStdString());
        fake::SetOpenablePorts(linked);
    }

    QTemporaryDir dir_;
    QString path_;
};

// Connects to the linked COM4 with devices answering at `addresses`.
void Connect(ConsoleHarness& harness, const std::vector<int>& addresses) {
    fake::SetResult("Tarkel_Reset", TARKEL_ERR_NO_ANSWER);
    for (int address : addresses) fake::SetResult("Tarkel_Reset", address, TARKEL_OK);
    harness.click(ids::kConnect);
    QVERIFY(g_hPort.load() != nullptr);
}

}  // namespace

class PortFollowTest : public QObject {
    Q_OBJECT
private slots:
    void listFollowsLinksAndKeepsTheChoice();
    void whileConnectedTheListWaitsForTheDisconnect();
    void watchesThePortDirectoryDevAndWhereTheLinksLead();
    void windowsDeviceNoticesThatRemakeTheList_data();
    void windowsDeviceNoticesThatRemakeTheList();
    void portGoneIsLoggedOncePerOutage_data();
    void portGoneIsLoggedOncePerOutage();
    void portGoneDuringTheCycleTestIsLoggedOnce();
    void portGoneAfterDisconnectIsNotAnOutage();
};

void PortFollowTest::listFollowsLinksAndKeepsTheChoice() {
    PortFolder ports;  // not made yet: its parent is watched till then
    ConsoleHarness harness;
    Ctarkel_demoDlg& dialog = harness.dialog();
    QCOMPARE(ListTexts(dialog.m_portList), QStringList{});

    ports.Link({"COM4"});
    QTRY_COMPARE_WITH_TIMEOUT(ListTexts(dialog.m_portList), QStringList{"COM4"}, kWaitMs);
    QCOMPARE(Selected(dialog.m_portList), QString("COM4"));
    dialog.m_baudList.SetCurSel(7);  // 115200

    ports.Link({"COM2"});
    QTRY_COMPARE_WITH_TIMEOUT(ListTexts(dialog.m_portList), (QStringList{"COM2", "COM4"}), kWaitMs);
    QCOMPARE(Selected(dialog.m_portList), QString("COM4"));
    QCOMPARE(Selected(dialog.m_baudList), QString("115200"));

    ports.Unlink({"COM4"});
    QTRY_COMPARE_WITH_TIMEOUT(ListTexts(dialog.m_portList), QStringList{"COM2"}, kWaitMs);
    QCOMPARE(Selected(dialog.m_portList), QString("COM2"));  // the chosen port went: the first one
    QCOMPARE(Selected(dialog.m_baudList), QString("115200"));

    // The adapter comes back (after a reset, say): it is the chosen port again.
    ports.Link({"COM4"});
    QTRY_COMPARE_WITH_TIMEOUT(ListTexts(dialog.m_portList), (QStringList{"COM2", "COM4"}), kWaitMs);
    QCOMPARE(Selected(dialog.m_portList), QString("COM4"));

    // Unless the operator chose another port while it was away.
    ports.Unlink({"COM4"});
    ports.Link({"COM3"});
    QTRY_COMPARE_WITH_TIMEOUT(ListTexts(dialog.m_portList), (QStringList{"COM2", "COM3"}), kWaitMs);
    QCOMPARE(Selected(dialog.m_portList), QString("COM2"));
    dialog.m_portList.SetCurSel(1);
    ports.Link({"COM4"});
    QTRY_COMPARE_WITH_TIMEOUT(ListTexts(dialog.m_portList), (QStringList{"COM2", "COM3", "COM4"}), kWaitMs);
    QCOMPARE(Selected(dialog.m_portList), QString("COM3"));
    QVERIFY(harness.logLines().isEmpty());

    // Watched, not polled: no port is opened while nothing changes.
    const std::size_t opens = Opens();
    QTest::qWait(1000);
    QCOMPARE(Opens(), opens);
}

void PortFollowTest::whileConnectedTheListWaitsForTheDisconnect() {
    PortFolder ports;
    ConsoleHarness harness([&] { ports.Link({"COM4"}); });  // after the harness has reset the fake
    Ctarkel_demoDlg& dialog = harness.dialog();
    QCOMPARE(ListTexts(dialog.m_portList), QStringList{"COM4"});
    Connect(harness, {0});

    const std::size_t opens = Opens();
    ports.Link({"COM2"});
    QTest::qWait(1000);
    QCOMPARE(Opens(), opens);  // a connected bus is left alone
    QCOMPARE(ListTexts(dialog.m_portList), QStringList{"COM4"});

    harness.click(ids::kDisconnect);
    QCOMPARE(ListTexts(dialog.m_portList), (QStringList{"COM2", "COM4"}));
    QCOMPARE(Selected(dialog.m_portList), QString("COM4"));

    const std::size_t afterDisconnect = Opens();
    harness.click(ids::kDisconnect);  // disabled now: nothing happens
    QCOMPARE(Opens(), afterDisconnect);
}

void PortFollowTest::watchesThePortDirectoryDevAndWhereTheLinksLead() {
    PortFolder ports;
    ports.Link({});
    QTemporaryDir byId;
    QVERIFY(QFile::link(byId.filePath("usb-adapter"), ports.Path() + "/COM3"));  // dangling: unplugged
    QVERIFY(QFile::link(byId.filePath("other"), ports.Path() + "/notes"));       // not a port name

    PortWatch watch([] {});
    QStringList folders = watch.Folders();
    folders.sort();
    QStringList expected{"/dev", ports.Path(), byId.path()};
    expected.sort();
    QCOMPARE(folders, expected);
}

// WM_DEVICECHANGE (0x0219) with the notices Windows sends when a port
// arrives, is removed or the device tree changes; the others (a query to
// remove, a cancelled removal, configuration changes) leave the list alone.
void PortFollowTest::windowsDeviceNoticesThatRemakeTheList_data() {
    QTest::addColumn<unsigned>("message");
    QTest::addColumn<quintptr>("wParam");
    QTest::addColumn<bool>("remake");
    QTest::addRow("arrival") << 0x0219u << quintptr{0x8000} << true;
    QTest::addRow("removal complete") << 0x0219u << quintptr{0x8004} << true;
    QTest::addRow("device tree changed") << 0x0219u << quintptr{0x0007} << true;
    QTest::addRow("query remove") << 0x0219u << quintptr{0x8001} << false;
    QTest::addRow("remove pending") << 0x0219u << quintptr{0x8003} << false;
    QTest::addRow("configuration changed") << 0x0219u << quintptr{0x0018} << false;
    QTest::addRow("another message with the arrival's wParam") << 0x0218u << quintptr{0x8000} << false;
}

void PortFollowTest::windowsDeviceNoticesThatRemakeTheList() {
    QFETCH(unsigned, message);
    QFETCH(quintptr, wParam);
    QFETCH(bool, remake);
    QCOMPARE(PortWatch::PortsMayHaveChanged(message, wParam), remake);
}

void PortFollowTest::portGoneIsLoggedOncePerOutage_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QString>("gone");
    QTest::addRow("English") << true
                             << QStringList{"ADDRESS: 0 CHECK SENSOR STATUS FAILED",
                                            "ADDRESS: 3 CHECK SENSOR STATUS FAILED"}
                             << QString::fromUtf8(kPortGone.english);
    QTest::addRow("Chinese") << false
                             << QStringList{QString::fromUtf8("地址为：0 查询传感器状态失败"),
                                            QString::fromUtf8("地址为：3 查询传感器状态失败")}
                             << QString::fromUtf8(kPortGone.chinese);
}

void PortFollowTest::portGoneIsLoggedOncePerOutage() {
    QFETCH(bool, english);
    QFETCH(QStringList, failed);
    QFETCH(QString, gone);
    PortFolder ports;
    ConsoleHarness harness([&] { ports.Link({"COM4"}); });  // after the harness has reset the fake
    harness.click(english ? ids::kEnglish : ids::kChinese);
    Connect(harness, {0, 3});

    fake::SetResult("Tarkel_QueryState", TARKEL_ERR_PORT_GONE);
    fake::SetResult("Tarkel_EjectCardOut", TARKEL_ERR_PORT_GONE);
    {
        PressRecord press(harness);
        harness.click(ids::kQueryStatus);
        QCOMPARE(press.lines(), (QStringList{failed[0], gone, failed[1]}));  // after the call that found it
    }
    {
        PressRecord press(harness);
        harness.click(ids::kQueryStatus);
        harness.click(ids::kEjectCard);
        QCOMPARE(press.lines().size(), 4);
        QVERIFY2(!press.lines().contains(gone), "the same outage");
    }
    // The port answered again (with this fake; the real library's handle stays
    // dead): the next loss is a new outage.
    fake::SetResult("Tarkel_QueryState", TARKEL_ERR_NO_ANSWER);
    harness.click(ids::kQueryStatus);
    fake::SetResult("Tarkel_QueryState", TARKEL_ERR_PORT_GONE);
    {
        PressRecord press(harness);
        harness.click(ids::kQueryStatus);
        QCOMPARE(press.lines(), (QStringList{failed[0], gone, failed[1]}));
    }
    // Results that say nothing about the port neither end the outage nor start one.
    fake::SetResult("Tarkel_QueryState", TARKEL_ERR_HANDLE);
    harness.click(ids::kQueryStatus);
    fake::SetResult("Tarkel_QueryState", TARKEL_ERR_PORT_GONE);
    {
        PressRecord press(harness);
        harness.click(ids::kQueryStatus);
        QVERIFY(!press.lines().contains(gone));
    }
    // A new connection is a new port.
    harness.click(ids::kDisconnect);
    Connect(harness, {0, 3});
    {
        PressRecord press(harness);
        harness.click(ids::kQueryStatus);
        QCOMPARE(press.lines().count(gone), 1);
    }
}

void PortFollowTest::portGoneDuringTheCycleTestIsLoggedOnce() {
    PortFolder ports;
    const int divisor = console::SetPauseDivisor(100);
    {
        ConsoleHarness harness([&] { ports.Link({"COM4"}); });
        Connect(harness, {2});
        fake::SetResult("Tarkel_QueryState", TARKEL_ERR_PORT_GONE);
        harness.click(ids::kStartTest);
        QTRY_VERIFY_WITH_TIMEOUT(fake::CallsOf("Tarkel_QueryState").size() >= 5, kWaitMs);
        harness.click(ids::kStopTest);
        QTRY_VERIFY_WITH_TIMEOUT(console::CycleWorker::AliveCount() == 0, kWaitMs);

        const QStringList lines = harness.logLines();
        const QString gone = QString::fromUtf8(kPortGone.chinese);
        QCOMPARE(lines.count(gone), 1);
        const qsizetype at = lines.indexOf(gone);
        QVERIFY(at > 0);
        QCOMPARE(lines[at - 1],
                 QString::fromUtf8("地址为：2 查询设备状态失败"));  // the worker's own failure line first
    }
    console::SetPauseDivisor(divisor);
}

void PortFollowTest::portGoneAfterDisconnectIsNotAnOutage() {
    ConsoleHarness harness([] { fake::SetOpenablePorts({"COM4"}); });
    Connect(harness, {1});
    harness.click(ids::kDisconnect);
    // A call cut short by the close answers "port gone" once g_hPort is clear.
    harness.dialog().NotePortResult(TARKEL_ERR_PORT_GONE);
    QVERIFY(!harness.logLines().contains(QString::fromUtf8(kPortGone.chinese)));
}

QTEST_MAIN(PortFollowTest)
#include "port_follow_test.moc"
