// The real console and the real library reaching the simulator through
// ser2net: COM12 in the port directory is a link whose text is ser2net's
// RFC 2217 URL. The port discovery lists COM12 without reaching ser2net,
// Connect finds the devices, and ser2net going away is the console's
// port-gone line, as an unplugged adapter is. A line held through ser2net
// stays with its holder while the console discovers.
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "console_on_simulator.h"
#include "control_ids.h"
#include "globals.h"
#include "network_support.h"

using namespace tarkel;

namespace {

const std::vector<int> kDevices = {0, 3, 12};
const QString kFirmware = QString::fromUtf8(sim::kDefaultFirmware);
const QString kPort = QStringLiteral("COM12");
// A network entry whose server accepts and never speaks: an open of it would
// wait out the open's bound, and every connection to it is counted.
const QString kSilentPort = QStringLiteral("COM13");
// A network entry where nothing listens: its server refuses the connection.
const QString kRefusedPort = QStringLiteral("COM14");

}  // namespace

class NetworkConsoleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void discoveryListsTheNetworkPort();
    void discoveryReachesNoServer();
    void discoveryLeavesAHeldLineAlone();
    void aRefusedConnectionIsLoggedWithItsReason();
    void connectFindsTheDevicesBehindSer2net();
    void ser2netGoingAwayIsThePortGoneLine();

private:
    void click(int id) { console_.click(id); }
    QStringList logLines() const { return console_.logLines(); }
    QStringList linesOfPress(int button) { return console_.linesOfPress(button); }
    void connect() { console_.connect(kPort); }

    test::ConsoleOnSimulator console_;
    std::unique_ptr<network_test::Ser2net> ser2net_;
    network_test::Listener silent_;
    std::string refusedUrl_;
};

void NetworkConsoleTest::initTestCase() {
    QVERIFY(console_.ready());
    sim::SimOptions options;
    options.bus.devices.assign(kDevices.begin(), kDevices.end());
    options.line.comNumber = 0;  // reached through ser2net only
    console_.startSimulator(options);
    ser2net_ = std::make_unique<network_test::Ser2net>(console_.simulator().SlavePath());
    QVERIFY2(ser2net_->Start(), ser2net_->Log().c_str());
    const std::filesystem::path ports = console_.portDir().toStdString();
    std::filesystem::create_directories(ports);
    std::filesystem::create_symlink(ser2net_->Rfc2217Url(), ports / kPort.toStdString());
    std::filesystem::create_symlink("rfc2217://127.0.0.1:" + std::to_string(silent_.Port()),
                                    ports / kSilentPort.toStdString());
    refusedUrl_ = "rfc2217://127.0.0.1:" + std::to_string(network_test::FreeLoopbackPort());
    std::filesystem::create_symlink(refusedUrl_, ports / kRefusedPort.toStdString());

    console_.openConsole();
    click(ids::kEnglish);
}

void NetworkConsoleTest::cleanupTestCase() {
    console_.closeConsole();
    ser2net_.reset();
    console_.close();
}

void NetworkConsoleTest::discoveryListsTheNetworkPort() {
    const QStringList ports = console_.listedPorts();
    QVERIFY2(ports.contains(kPort), qPrintable(ports.join(' ')));
}

// Neither the start's discovery nor Reload's connects to a network entry: it
// is listed from its link alone. (An open would have connected, waited out
// the open's bound for an answer and left the entry out.)
void NetworkConsoleTest::discoveryReachesNoServer() {
    using std::chrono_literals::operator""ms;
    QVERIFY(console_.listedPorts().contains(kSilentPort));
    QCOMPARE(silent_.Accept(200ms), -1);
    click(ids::kReload);
    QVERIFY(console_.listedPorts().contains(kSilentPort));
    QVERIFY(console_.listedPorts().contains(kPort));
    QCOMPARE(silent_.Accept(200ms), -1);
}

// A run holding the line through ser2net (which hands the line to the newest
// client: kickolduser) keeps it while the console discovers its ports, and
// afterwards every call of the run still answers.
void NetworkConsoleTest::discoveryLeavesAHeldLineAlone() {
    const TARKEL_HANDLE run = Tarkel_CommOpen(ser2net_->Rfc2217Url().c_str());
    QVERIFY(run != nullptr);
    StatusBlock block{};
    QCOMPARE(Tarkel_QueryState(run, kDevices[0], &block, nullptr), TARKEL_OK);
    for (int reload = 0; reload < 3; ++reload) {
        click(ids::kReload);
        QVERIFY(console_.listedPorts().contains(kPort));
        for (int address : kDevices) QCOMPARE(Tarkel_QueryState(run, address, &block, nullptr), TARKEL_OK);
    }
    QCOMPARE(Tarkel_CommClose(run), TARKEL_OK);
}

// Connect on a server that refuses says so after the open's failure line,
// naming the server, in the log's language.
void NetworkConsoleTest::aRefusedConnectionIsLoggedWithItsReason() {
    const qsizetype before = logLines().size();
    console_.connect(kRefusedPort);
    const QStringList lines = logLines().mid(before);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("端口打开失败"));
    QVERIFY2(lines[1].startsWith("REASON: connection refused: ") && lines[1].contains("127.0.0.1"),
             qPrintable(lines[1]));
    QVERIFY(g_hPort.load() == nullptr);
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
