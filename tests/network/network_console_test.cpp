// The real console and the real library reaching the simulator through
// ser2net: COM12 in the port directory is a link whose text is ser2net's
// RFC 2217 URL. The port discovery lists COM12, Connect finds the devices,
// and ser2net going away is the console's port-gone line, as an unplugged
// adapter is.
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "bus_simulator.h"
#include "console_actions.h"
#include "control_ids.h"
#include "globals.h"
#include "network_support.h"
#include "tarkel_demo_dlg.h"

using namespace tarkel;

namespace {

const std::vector<int> kDevices = {0, 3, 12};
const QString kFirmware = QString::fromUtf8(sim::kDefaultFirmware);
const QString kPort = QStringLiteral("COM12");

}  // namespace

class NetworkConsoleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void discoveryListsTheNetworkPort();
    void connectFindsTheDevicesBehindSer2net();
    void ser2netGoingAwayIsThePortGoneLine();

private:
    void click(int id);
    QStringList logLines() const;
    QStringList linesOfPress(int button);
    void connect();

    QTemporaryDir dir_;
    sim::BusSimulator sim_;
    std::unique_ptr<network_test::Ser2net> ser2net_;
    std::unique_ptr<Ctarkel_demoDlg> dialog_;
};

void NetworkConsoleTest::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("TARKEL_PORT_DIR", dir_.filePath("ports").toLocal8Bit());
    qputenv("XDG_STATE_HOME", dir_.filePath("state").toLocal8Bit());

    sim::SimOptions options;
    options.bus.devices.assign(kDevices.begin(), kDevices.end());
    options.line.comNumber = 0;
    sim_.Start(options);
    ser2net_ = std::make_unique<network_test::Ser2net>(sim_.SlavePath());
    QVERIFY2(ser2net_->Start(), ser2net_->Log().c_str());
    std::filesystem::create_directories(dir_.filePath("ports").toStdString());
    std::filesystem::create_symlink(ser2net_->Rfc2217Url(), dir_.filePath("ports/COM12").toStdString());

    dialog_ = std::make_unique<Ctarkel_demoDlg>();
    dialog_->show();  // OnInitDialog: port discovery
    QCoreApplication::processEvents();
    click(ids::kEnglish);
}

void NetworkConsoleTest::cleanupTestCase() {
    dialog_.reset();
    if (TARKEL_HANDLE port = g_hPort.exchange(nullptr)) Tarkel_CommClose(port);
    ser2net_.reset();
    sim_.Stop();
    qunsetenv("TARKEL_PORT_DIR");
    qunsetenv("XDG_STATE_HOME");
}

void NetworkConsoleTest::click(int id) { test::ClickEnabled(*dialog_, id); }

QStringList NetworkConsoleTest::logLines() const { return test::LogLines(*dialog_); }

QStringList NetworkConsoleTest::linesOfPress(int button) { return test::LinesOfPress(*dialog_, button); }

void NetworkConsoleTest::connect() {
    for (int i = 0; i < dialog_->m_portList.GetCount(); ++i)
        if (dialog_->m_portList.GetLBText(i) == kPort) dialog_->m_portList.SetCurSel(i);
    QCOMPARE(dialog_->m_portList.GetLBText(dialog_->m_portList.GetCurSel()), kPort);
    click(ids::kConnect);
}

void NetworkConsoleTest::discoveryListsTheNetworkPort() {
    QStringList ports;
    for (int i = 0; i < dialog_->m_portList.GetCount(); ++i) ports << dialog_->m_portList.GetLBText(i);
    QVERIFY2(ports.contains(kPort), qPrintable(ports.join(' ')));
}

void NetworkConsoleTest::connectFindsTheDevicesBehindSer2net() {
    QStringList connected;
    for (int address : kDevices)
        connected << QString("CONNECT SUCCESS, ADDRESS: %1, VERSION: %2").arg(address).arg(kFirmware);
    const qsizetype before = logLines().size();
    connect();
    QCOMPARE(logLines().mid(before), connected);
    QStringList succeeded;
    for (int address : kDevices) succeeded << QString("ADDRESS: %1 CHECK SENSOR STATUS SUCCESS").arg(address);
    QCOMPARE(linesOfPress(ids::kQueryStatus), succeeded);
    QCOMPARE(linesOfPress(ids::kDisconnect), QStringList{"DISCONNECT SUCCESS"});
}

void NetworkConsoleTest::ser2netGoingAwayIsThePortGoneLine() {
    connect();
    QVERIFY(g_hPort.load() != nullptr);
    ser2net_->Stop();
    QStringList failed;
    for (int address : kDevices) failed << QString("ADDRESS: %1 CHECK SENSOR STATUS FAILED").arg(address);
    QCOMPARE(linesOfPress(ids::kQueryStatus),
             (QStringList{failed[0], "PORT GONE, PLEASE DISCONNECT AND CONNECT AGAIN", failed[1], failed[2]}));

    QVERIFY2(ser2net_->Start(), ser2net_->Log().c_str());
    QCOMPARE(linesOfPress(ids::kDisconnect), QStringList{"DISCONNECT SUCCESS"});
    const qsizetype before = logLines().size();
    connect();
    QCOMPARE(logLines().mid(before).size(), static_cast<qsizetype>(kDevices.size()));
    QStringList succeeded;
    for (int address : kDevices) succeeded << QString("ADDRESS: %1 CHECK SENSOR STATUS SUCCESS").arg(address);
    QCOMPARE(linesOfPress(ids::kQueryStatus), succeeded);
    click(ids::kDisconnect);
}

QTEST_MAIN(NetworkConsoleTest)
#include "network_console_test.moc"
