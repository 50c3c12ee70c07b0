// Saves a picture of the bus monitor at work, and the capture file of the
// same traffic, for the documents (a tool, not a test):
//   QT_QPA_PLATFORM=offscreen monitor_screenshot docs/screenshots/bus-monitor.png [capture.pcapng]
// The real library talks to the in-process simulator (devices 0, 1 and 5 at
// 115200 baud; ejects refused now and then, some answers corrupted): a
// connect probe of addresses 0..5, then status, barcode and eject calls at
// 0, 1, 2 (where nothing answers) and 5.
#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

#include "bus_monitor_window.h"
#include "bus_simulator.h"
#include "message.h"
#include "tarkel_dll.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <output.png> [capture.pcapng]\n", argv[0]);
        return 2;
    }
    QTemporaryDir ports;
    qputenv("TARKEL_PORT_DIR", ports.path().toLocal8Bit());
    tarkel::sim::SimOptions options;
    options.bus.devices = {0, 1, 5};
    options.bus.seed = 7;
    options.bus.faults.corruptRate = 0.1;
    options.bus.faults.failRate[0x22] = {0.4, tarkel::proto::Status::NoCard};
    options.bus.feed.automatic = true;
    options.bus.feed.delay = std::chrono::milliseconds(1);
    options.line.comNumber = 3;
    options.line.portDir = ports.path().toStdString();
    tarkel::sim::BusSimulator simulator;
    simulator.Start(options);

    g_english = 1;
    tarkel::monitor::BusMonitorWindow monitor;
    monitor.resize(1400, 470);
    monitor.show();
    TARKEL_HANDLE h = Tarkel_CommOpenWithBaud("COM3", 115200);
    if (h == nullptr) {
        std::fprintf(stderr, "cannot open COM3\n");
        return 1;
    }
    unsigned char reply[TARKEL_REPLY_SIZE];
    for (int address = 0; address <= 5; ++address) {
        char version[TARKEL_VERSION_SIZE] = {};
        Tarkel_Reset(h, address, version, reply);
    }
    for (int round = 0; round < 3; ++round) {
        for (int address : {0, 1, 2, 5}) {  // nothing answers at 2
            StatusBlock block{};
            char barcode[TARKEL_BARCODE_SIZE] = {};
            int length = 0;
            Tarkel_QueryState(h, address, &block, reply);
            Tarkel_ReadBarcode(h, address, barcode, &length, reply);
            Tarkel_EjectCardOut(h, address, reply);
        }
    }
    Tarkel_CommClose(h);
    monitor.Refresh();
    QCoreApplication::processEvents();
    if (!monitor.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3 && !monitor.SaveCapture(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "%s\n", qPrintable(monitor.StatusLine()));
        return 1;
    }
    simulator.Stop();
    return 0;
}
