// A machine's serial side in a folder: a sysfs tree laid out as the kernel
// lays it out (a USB serial adapter, a USB modem-class device, legacy serial
// ports with and without a UART, a virtual terminal), device nodes, by-id
// names and a port directory. Device nodes are links to character devices
// every system has (/dev/zero, /dev/full, /dev/null), so no root is needed
// and every fake device keeps a device number of its own.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "serial_devices.h"
#include "test_support.h"

namespace tarkel::ports::testing {

namespace fs = std::filesystem;

class FakeMachine {
public:
    static constexpr const char* kFtdiById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

    FakeMachine() {
        fs::create_directories(Dev() / "serial" / "by-id");
        fs::create_directories(Sys() / "class" / "tty");
        const fs::path usb = Sys() / "devices/pci0000:00/0000:00:14.0/usb1";

        // An FTDI adapter: the tty's device is the usb-serial port, whose driver names the chip.
        Write(usb / "1-2/idVendor", "0403");
        Write(usb / "1-2/idProduct", "6001");
        Write(usb / "1-2/manufacturer", "FTDI");
        Write(usb / "1-2/product", "FT232R USB UART");
        Driver(usb / "1-2/1-2:1.0", "usb", "ftdi_sio");
        Driver(usb / "1-2/1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
        Tty(usb / "1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "../../../ttyUSB0");
        Node("ttyUSB0", "/dev/zero");
        fs::create_symlink("../../ttyUSB0", Dev() / "serial" / "by-id" / kFtdiById);

        // A modem-class device without a serial number, so without a by-id name.
        Write(usb / "1-3/idVendor", "2341");
        Write(usb / "1-3/idProduct", "0043");
        Driver(usb / "1-3/1-3:1.0", "usb", "cdc_acm");
        Tty(usb / "1-3/1-3:1.0/tty/ttyACM0", "../../../1-3:1.0");
        Node("ttyACM0", "/dev/full");

        // Legacy ports behind the serial core's own port devices; ttyS1 has no UART.
        const fs::path pnp = Sys() / "devices/pnp0/00:00";
        Driver(pnp, "pnp", "serial");
        Driver(pnp / "00:00:0", "serial-base", "ctrl");
        for (const char* port : {"0", "1", "2", "10"}) {
            const fs::path portDevice = pnp / "00:00:0" / (std::string("00:00:0.") + port);
            Driver(portDevice, "serial-base", "port");
            const fs::path tty = portDevice / "tty" / (std::string("ttyS") + port);
            Tty(tty, std::string("../../../00:00:0.") + port);
            Write(tty / "type", std::string(port) == "1" ? "0" : "4");
        }
        Node("ttyS0", "/dev/null");  // ttyS2 and ttyS10 have no node

        // A virtual terminal: no device behind it.
        fs::create_directories(Sys() / "devices/virtual/tty/tty0");
        fs::create_symlink(Sys() / "devices/virtual/tty/tty0", Sys() / "class/tty/tty0");
    }

    SystemRoots Roots() const { return {Sys(), Dev(), PortDir()}; }
    fs::path Sys() const { return temp_.Path() / "sys"; }
    fs::path Dev() const { return temp_.Path() / "dev"; }
    fs::path PortDir() const { return temp_.Path() / "ports"; }
    fs::path ById() const { return Dev() / "serial" / "by-id" / kFtdiById; }
    fs::path Root() const { return temp_.Path(); }

    // A COMn link in the port directory.
    void ComLink(const std::string& name, const fs::path& target) const {
        fs::create_directories(PortDir());
        fs::create_symlink(target, PortDir() / name);
    }

    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }

private:
    // <device>/driver -> <sys>/bus/<bus>/drivers/<driver>
    void Driver(const fs::path& device, const std::string& bus, const std::string& driver) const {
        const fs::path folder = Sys() / "bus" / bus / "drivers" / driver;
        fs::create_directories(folder);
        fs::create_directories(device);
        fs::create_symlink(fs::relative(folder, device), device / "driver");
    }
    // The class entry of a tty and the device behind it.
    void Tty(const fs::path& tty, const std::string& device) const {
        fs::create_directories(tty);
        fs::create_symlink(device, tty / "device");
        fs::create_symlink(fs::relative(tty, Sys() / "class/tty"), Sys() / "class/tty" / tty.filename());
    }
    void Node(const std::string& name, const fs::path& realDevice) const {
        fs::create_symlink(realDevice, Dev() / name);
    }

    test::TempDir temp_;
};

}  // namespace tarkel::ports::testing
