// tarkel_ports in process, on a fake machine: what it lists, and the links it
// makes and removes, with every refusal.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "fake_machine.h"
#include "port_commands.h"

namespace tarkel::ports::testing {
namespace {

// Runs the listing, linking and unlinking calls against a FakeMachine, a made-up device tree whose
// folders are handed in as SystemRoots, and compares the results with literal values.
// ListSerialDevices returns structs, which the first tests pick apart by name; ListPorts, LinkPort
// and UnlinkPort return an Outcome of exit code and text, often compared whole, so a reworded
// message breaks a test. What a call did on disk is checked there too, with read_symlink or a
// fresh listing. The port directory does not exist until a test or LinkPort makes it, and several
// expectations depend on that.
std::vector<std::string> Names(const std::vector<SerialDevice>& devices) {
    std::vector<std::string> names;
    for (const SerialDevice& device : devices) names.push_back(device.name);
    return names;
}

// The reference points into the inventory passed in, so that must outlive its use. A missing name
// throws, which gtest reports as a failure naming the device, instead of leaving the caller with
// nothing to refer to.
const SerialDevice& Find(const SerialInventory& inventory, const std::string& name) {
    for (const SerialDevice& device : inventory.devices)
        if (device.name == name) return device;
    throw std::runtime_error("not listed: " + name);
}

TEST(SerialDevices, HardwareTtysWithDriverUsbAndByIdNamesInNumberOrder) {
    const FakeMachine machine;
    const SerialInventory inventory = ListSerialDevices(machine.Roots());
    // Comparing the whole list also catches a device that should not be there. The order goes by
    // prefix and then by number: as plain text "ttyS10" would come before "ttyS2", because '1'
    // sorts before '2'.
    EXPECT_EQ(Names(inventory.devices), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}))
        << "no virtual terminal, no ttyS without a UART; ttyS2 before ttyS10";

    const SerialDevice& ftdi = Find(inventory, "ttyUSB0");
    EXPECT_EQ(ftdi.node, machine.Dev() / "ttyUSB0");
    EXPECT_EQ(ftdi.driver, "ftdi_sio");
    EXPECT_EQ(ftdi.usbId, "0403:6001");
    EXPECT_EQ(ftdi.usbProduct, "FTDI FT232R USB UART");
    EXPECT_EQ(ftdi.byId, std::vector<std::string>{FakeMachine::kFtdiById});

    const SerialDevice& modem = Find(inventory, "ttyACM0");
    EXPECT_EQ(modem.driver, "cdc_acm");
    EXPECT_EQ(modem.usbId, "2341:0043");
    // A device without maker and product texts still has its numeric id; the product stays empty
    // here, and ListPorts prints such a gap as "-".
    EXPECT_EQ(modem.usbProduct, "") << "it names neither maker nor product";
    EXPECT_TRUE(modem.byId.empty());

    const SerialDevice& legacy = Find(inventory, "ttyS0");
    EXPECT_EQ(legacy.driver, "serial") << "the hardware's driver, not the serial core's port driver";
    EXPECT_EQ(legacy.usbId, "");
    // No port directory was made in this test, so there are no links to report, and that is not an
    // error.
    EXPECT_TRUE(inventory.links.empty());
}

TEST(SerialDevices, ComLinksAreMatchedToTheDeviceTheyLeadTo) {
    const FakeMachine machine;
    machine.ComLink("COM3", machine.ById());              // through the by-id name
    machine.ComLink("COM12", machine.Dev() / "ttyUSB0");  // straight at the node
    machine.ComLink("COM4", machine.Dev() / "ttyACM0");
    // This is the real /dev/tty of the system running the test, outside the fake tree. Only its
    // file type matters: opening it fails in a process without a controlling terminal, but asking
    // what it is does not.
    machine.ComLink("COM7", "/dev/tty");  // a character device not listed
    machine.ComLink("COM9", machine.Dev() / "serial/by-id/usb-unplugged");
    // A name that is not COMn must be passed over in the port directory; if it were taken for a
    // link, the count below would be 6 instead of 5.
    FakeMachine::Write(machine.PortDir() / "notes.txt", "not a port");
    const SerialInventory inventory = ListSerialDevices(machine.Roots());

    // Two links may lead to one device, and both are kept, by number: COM3 comes before COM12,
    // though as text COM12 would be first. COM3 gets here through two steps, the by-id name and
    // then the node.
    EXPECT_EQ(Find(inventory, "ttyUSB0").comLinks, (std::vector<std::string>{"COM3", "COM12"}));
    EXPECT_EQ(Find(inventory, "ttyACM0").comLinks, std::vector<std::string>{"COM4"});
    EXPECT_TRUE(Find(inventory, "ttyS0").comLinks.empty());

    // This has to stop the test on a mismatch, since the loop below indexes the five expected rows
    // by the length of the links found.
    ASSERT_EQ(inventory.links.size(), 5u);
    // Rows are in number order, 3, 4, 7, 9, 12, although the links were made as 3, 12, 4, 7, 9.
    // The flags tell three situations apart: a listed device (both true), some other character
    // device (only the first), and a link that leads to no device (neither).
    const struct {
        unsigned number;
        bool characterDevice, listed;
    } expected[] = {{3, true, true}, {4, true, true}, {7, true, false}, {9, false, false}, {12, true, true}};
    for (std::size_t i = 0; i < inventory.links.size(); ++i) {
        EXPECT_EQ(inventory.links[i].number, expected[i].number);
        EXPECT_EQ(inventory.links[i].characterDevice, expected[i].characterDevice) << "COM" << expected[i].number;
        EXPECT_EQ(inventory.links[i].listed, expected[i].listed) << "COM" << expected[i].number;
    }
    EXPECT_EQ(inventory.links[0].target, machine.ById()) << "the link as stored";
}

// The cells of a table line: runs of two or more blanks separate them.
std::vector<std::string> Cells(const std::string& line) {
    // Two blanks are the least that separates, so the product "FTDI FT232R USB UART", with its
    // single blanks, stays one cell. The regex is static because compiling it is slow and the
    // token iterators refer to it while they run.
    static const std::regex separator(" {2,}");
    // The -1 selects the text between the matches rather than the matches themselves: "a  b c"
    // gives "a" and "b c".
    return {std::sregex_token_iterator(line.begin(), line.end(), separator, -1), std::sregex_token_iterator()};
}

// COM3 leads to a listed device, so it appears in that device's PORT column and gets no line of
// its own; COM7 and COM9 have no row to appear in and follow the table.
TEST(ListPorts, OneAlignedRowPerDeviceThenTheLinksThatLeadElsewhere) {
    const FakeMachine machine;
    machine.ComLink("COM3", machine.ById());
    machine.ComLink("COM7", "/dev/tty");
    machine.ComLink("COM9", "/nowhere/ttyUSB7");
    const Outcome outcome = ListPorts(machine.Roots());
    ASSERT_EQ(outcome.exitCode, kExitDone);

    std::vector<std::string> lines;
    std::istringstream text(outcome.text);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // One line for the port directory, one heading, five devices and two links make 9. The checks
    // below index the lines directly, so a wrong count must end the test here.
    ASSERT_EQ(lines.size(), 9u) << outcome.text;
    EXPECT_EQ(lines[0], "Port directory: " + machine.PortDir().string());
    const std::string dev = machine.Dev().string();
    // An empty value is expected as "-". Left blank, it would merge with the padding around it
    // into one run, and Cells would return one cell fewer.
    const std::vector<std::vector<std::string>> rows = {
        {"DEVICE", "PORT", "DRIVER", "USB", "PRODUCT", "BY-ID"},
        {dev + "/ttyACM0", "-", "cdc_acm", "2341:0043", "-", "-"},
        {dev + "/ttyS0", "-", "serial", "-", "-", "-"},
        {dev + "/ttyS2", "-", "serial", "-", "-", "-"},
        {dev + "/ttyS10", "-", "serial", "-", "-", "-"},
        {dev + "/ttyUSB0", "COM3", "ftdi_sio", "0403:6001", "FTDI FT232R USB UART", FakeMachine::kFtdiById},
    };
    // Row 0 is the heading, at lines[1], and the devices follow at lines[2] to lines[6].
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Cells(lines[1 + i]), rows[i]) << lines[1 + i];
    // Cells ignores how wide the padding is, so alignment needs its own check: each heading's
    // offset is where the cells under it must start. Column 0 begins the line and is left out.
    for (std::size_t column = 1; column < rows[0].size(); ++column) {
        const std::size_t at = lines[1].find(rows[0][column]);
        for (std::size_t row = 1; row < rows.size(); ++row) {
            // The cell's text is compared at the heading's offset only. If a row ended before that
            // offset, compare would throw std::out_of_range, which gtest counts as a failure as
            // well.
            EXPECT_EQ(lines[1 + row].compare(at, rows[row][column].size(), rows[row][column]), 0)
                << rows[0][column] << " not aligned in: " << lines[1 + row];
        }
    }
    EXPECT_EQ(lines[7], "COM7 -> /dev/tty: not one of the serial devices above");
    EXPECT_EQ(lines[8], "COM9 -> /nowhere/ttyUSB7: leads to no device (unplugged?)");
}

TEST(ListPorts, AnEmptyMachineAndNoPortDirectory) {
    test::TempDir empty;
    // The third root is the port directory, and an empty path means that none is configured. That
    // differs from a directory that is named but missing, which the next test expects to see
    // printed with its path. Nothing here makes sys or dev either, and the listing must still end
    // with kExitDone.
    const Outcome outcome = ListPorts({empty.Path() / "sys", empty.Path() / "dev", {}});
    EXPECT_EQ(outcome.exitCode, kExitDone);
    EXPECT_EQ(outcome.text,
              "Port directory: none: no COMn opens; set TARKEL_PORT_DIR and make one with: tarkel_ports link COMn "
              "DEVICE, or set TARKEL_LEGACY_PORTS=1 for COMn = " +
                  (empty.Path() / "dev" / "ttyS<n-1>").string() + "\nNo serial devices found.\n");
}

// The first line says which rule names COMn, and the PORT column follows it:
// a missing port directory names no port (it is never the legacy ports),
// the legacy names hold only when chosen, and then whatever links exist.
TEST(ListPorts, TheFirstLineSaysWhichRuleNamesCOMn) {
    const FakeMachine machine;  // its port directory is named but not made
    const std::string dev = machine.Dev().string();
    const std::string dir = machine.PortDir().string();
    // `ports` needs to name only the devices that matter to a case; rows it leaves out are not
    // checked.
    struct Case {
        const char* what;
        bool makeLink;
        bool legacyNames;
        std::string first;
        std::map<std::string, std::string> ports;  // device -> PORT column
    };
    // The cases share one machine, so their order matters: the link made for the third stays on
    // disk, and the two that need the directory missing or unmade come first. Legacy names count
    // from 1 where the ttyS nodes count from 0, so ttyS0 is COM1 and ttyS10 is COM11, while
    // ttyUSB0 has no legacy name.
    const Case cases[] = {
        {"no directory",
         false,
         false,
         "Port directory: " + dir +
             " (missing): no COMn opens; make one with: tarkel_ports link COMn DEVICE, or set "
             "TARKEL_LEGACY_PORTS=1 for COMn = " +
             dev + "/ttyS<n-1>",
         {{dev + "/ttyS0", "-"}, {dev + "/ttyS2", "-"}, {dev + "/ttyUSB0", "-"}}},
        {"legacy names chosen",
         false,
         true,
         "Port names: COMn is " + dev +
             "/ttyS<n-1> (TARKEL_LEGACY_PORTS=1 chose the legacy names); no port directory "
             "is read",
         {{dev + "/ttyS0", "COM1"}, {dev + "/ttyS2", "COM3"}, {dev + "/ttyS10", "COM11"}, {dev + "/ttyUSB0", "-"}}},
        {"a link",
         true,
         false,
         "Port directory: " + dir,
         {{dev + "/ttyS0", "-"}, {dev + "/ttyS2", "-"}, {dev + "/ttyUSB0", "COM3"}}},
        {"a link, legacy names chosen",
         true,
         true,
         "Port names: COMn is " + dev +
             "/ttyS<n-1> (TARKEL_LEGACY_PORTS=1 chose the legacy names); no port directory "
             "is read",
         {{dev + "/ttyS2", "COM3"}, {dev + "/ttyUSB0", "-"}}},
    };
    for (const Case& c : cases) {
        // The fourth case reuses the third's link, as making the same symlink twice would fail.
        // fs::exists follows the link, so this test for it works only because COM3 leads to
        // something that exists; a dangling link would look absent.
        if (c.makeLink && !fs::exists(machine.PortDir() / "COM3")) machine.ComLink("COM3", machine.ById());
        SystemRoots roots = machine.Roots();
        roots.legacyNames = c.legacyNames;
        const Outcome outcome = ListPorts(roots);
        std::istringstream text(outcome.text);
        std::string first;
        std::getline(text, first);
        EXPECT_EQ(first, c.first) << c.what;
        std::map<std::string, std::string> portOf;
        // The heading goes into the map too, under "DEVICE". Reading cell 1 needs a table row: a
        // "COMn -> ..." line after the table has no double blank and so only one cell, which means
        // that no case here may have a link leading elsewhere.
        for (std::string line; std::getline(text, line);) portOf[Cells(line)[0]] = Cells(line)[1];
        // A device that was not listed comes out of operator[] as an empty string, which matches
        // neither "-" nor a port name, so a missing row fails as well.
        for (const auto& [device, port] : c.ports) EXPECT_EQ(portOf[device], port) << c.what << ": " << device;
    }
}

// gtest builds a new fixture for every test, so each starts with its own machine and without a
// port directory.
class PortLinks : public ::testing::Test {
protected:
    fs::path Link(const std::string& name) const { return machine_.PortDir() / name; }
    FakeMachine machine_;
};

TEST_F(PortLinks, LinkKeepsTheByIdNameAndMakesThePortDirectory) {
    // The lower-case name is accepted, and the link and the message use "COM3".
    const Outcome outcome = LinkPort(machine_.Roots(), "com3", machine_.ById(), false);
    ASSERT_EQ(outcome.exitCode, kExitDone) << outcome.text;
    // "now" gives the end of the chain at this moment, while the stored target stays the by-id
    // name. The fake nodes end at /dev/zero, a character device an ordinary user can point at;
    // making a device node of one's own takes privileges.
    EXPECT_EQ(outcome.text, "COM3 -> " + machine_.ById().string() + " (now /dev/zero)\n");
    EXPECT_EQ(fs::read_symlink(Link("COM3")), machine_.ById()) << "followed afresh at every open";
    // The temporary inventory lives until the comparison is done. Keeping the reference from Find
    // in a variable would leave it dangling.
    EXPECT_EQ(Find(ListSerialDevices(machine_.Roots()), "ttyUSB0").comLinks, std::vector<std::string>{"COM3"});
    EXPECT_EQ(std::distance(fs::directory_iterator(machine_.PortDir()), fs::directory_iterator()), 1)
        << "nothing left beside the link";
}

TEST_F(PortLinks, UnderTheLegacyNamesALinkIsMadeWithANoteThatItIsNotUsed) {
    SystemRoots roots = machine_.Roots();
    roots.legacyNames = true;
    // COM3 opens ttyS2 under the legacy names, as n - 1 = 2.
    const std::string note = "note: TARKEL_LEGACY_PORTS=1 chose the legacy names, so COM3 opens " +
                             (machine_.Dev() / "ttyS2").string() + ", not this link, until it is unset\n";
    const Outcome device = LinkPort(roots, "COM3", machine_.ById(), false);
    ASSERT_EQ(device.exitCode, kExitDone) << device.text;
    EXPECT_EQ(device.text, "COM3 -> " + machine_.ById().string() + " (now /dev/zero)\n" + note);
    EXPECT_EQ(fs::read_symlink(Link("COM3")), machine_.ById()) << "it holds once the setting goes";
    // COM3 exists from the call above, so this one has to pass true for replace or it would be
    // refused. The note must follow a network port as well as a device.
    const Outcome network = LinkPort(roots, "COM3", "tcp://h:1", true);
    EXPECT_EQ(network.text, "COM3 -> tcp://h:1 (network port)\n" + note);
}

TEST_F(PortLinks, ARelativeTargetIsStoredAbsoluteAndAKernelNameGetsANote) {
    // The working directory belongs to the whole process. It is put back before the first ASSERT,
    // because a failing ASSERT returns at once and would leave later tests running inside this
    // machine's tree.
    const fs::path before = fs::current_path();
    fs::current_path(machine_.Dev());
    const Outcome outcome = LinkPort(machine_.Roots(), "COM30", "./ttyUSB0", false);
    fs::current_path(before);
    ASSERT_EQ(outcome.exitCode, kExitDone) << outcome.text;
    // A relative link is resolved from the folder that holds the link, not from where the user
    // stood, so "./ttyUSB0" stored as typed would be looked up in the port directory.
    EXPECT_EQ(fs::read_symlink(Link("COM30")), machine_.Dev() / "ttyUSB0");
    EXPECT_NE(outcome.text.find("\nnote: " + (machine_.Dev() / "ttyUSB0").string() +
                                " may name another adapter after re-plugging; " + machine_.ById().string() +
                                " stays with this one\n"),
              std::string::npos)
        << outcome.text;

    // ttyACM0 has no by-id name, so the same kind of kernel name is linked here without a note.
    const Outcome modem = LinkPort(machine_.Roots(), "COM1", machine_.Dev() / "ttyACM0", false);
    EXPECT_EQ(modem.text.find("note:"), std::string::npos) << "no stable name to offer";
}

TEST_F(PortLinks, ReplaceRetargetsALinkButNothingElse) {
    ASSERT_EQ(LinkPort(machine_.Roots(), "COM3", machine_.Dev() / "ttyACM0", false).exitCode, kExitDone);
    // Without replace, the refusal names the current target and the link must not change; the same
    // call with replace then goes through.
    const Outcome taken = LinkPort(machine_.Roots(), "COM3", machine_.ById(), false);
    EXPECT_EQ(taken.exitCode, kExitRefused);
    EXPECT_EQ(taken.text, "COM3 already leads to " + (machine_.Dev() / "ttyACM0").string() +
                              "; give --replace to point it elsewhere");
    EXPECT_EQ(fs::read_symlink(Link("COM3")), machine_.Dev() / "ttyACM0") << "left as it was";

    EXPECT_EQ(LinkPort(machine_.Roots(), "COM3", machine_.ById(), true).exitCode, kExitDone);
    EXPECT_EQ(fs::read_symlink(Link("COM3")), machine_.ById());

    machine_.ComLink("COM5", "/nowhere");
    EXPECT_EQ(LinkPort(machine_.Roots(), "COM5", machine_.ById(), false).exitCode, kExitRefused)
        << "a dangling link is a choice someone made too";

    // Replace covers links only: a regular file under a port's name is refused even with true, and
    // its content is not lost.
    FakeMachine::Write(Link("COM6"), "a file");
    const Outcome file = LinkPort(machine_.Roots(), "COM6", machine_.ById(), true);
    EXPECT_EQ(file.exitCode, kExitRefused);
    EXPECT_EQ(file.text, Link("COM6").string() + " is not a link; left alone");
    EXPECT_TRUE(fs::is_regular_file(Link("COM6")));
}

TEST_F(PortLinks, RefusesBadNamesAndTargetsWithOneLine) {
    const fs::path file = machine_.Root() / "plain.txt";
    FakeMachine::Write(file, "x");
    fs::create_symlink(machine_.Root() / "gone", machine_.Root() / "dangling");
    const std::string range = " is not a port name from COM1 to COM30";
    // The name is checked from COM1 to COM30 without leading zeros, so COM03 is refused. A user
    // and password are masked even when the text is no valid name or, with a single slash after
    // the scheme, is taken for a path. A missing target adds the system's reason, also when it is
    // missing behind a link; a file or folder that exists has none to add.
    const struct {
        const char* name;
        fs::path target;
        std::string text;
    } refused[] = {
        {"COM31", machine_.ById(), "'COM31'" + range},
        {"COM0", machine_.ById(), "'COM0'" + range},
        {"COM03", machine_.ById(), "'COM03'" + range},
        {"LPT1", machine_.ById(), "'LPT1'" + range},
        {"", machine_.ById(), "''" + range},
        {"tcp://op:pw@h:1", machine_.ById(), "'tcp://***@h:1'" + range},
        {"COM3", "rfc2217:/op:pw@kiosk-17:4001",
         "***@kiosk-17:4001 is not a character device: No such file or directory"},
        {"COM3", file, file.string() + " is not a character device"},
        {"COM3", machine_.Dev(), machine_.Dev().string() + " is not a character device"},
        {"COM3", machine_.Root() / "gone",
         (machine_.Root() / "gone").string() + " is not a character device: No such file or directory"},
        {"COM3", machine_.Root() / "dangling",
         (machine_.Root() / "dangling").string() + " is not a character device: No such file or directory"},
    };
    for (const auto& [name, target, text] : refused) {
        // Replace is true, so no refusal here can be put down to a missing --replace.
        const Outcome outcome = LinkPort(machine_.Roots(), name, target, true);
        EXPECT_EQ(outcome.exitCode, kExitRefused) << name << " " << target;
        EXPECT_EQ(outcome.text, text);
        EXPECT_EQ(outcome.text.find('\n'), std::string::npos) << "one line";
    }
    // Name and target are checked before anything is created, so a refused call does not even
    // leave an empty port directory.
    EXPECT_FALSE(fs::exists(machine_.PortDir())) << "nothing made";

    // With no port directory configured there is nowhere to make or look for a link, so both calls
    // refuse although name and target are good.
    SystemRoots noDirectory = machine_.Roots();
    noDirectory.portDir.clear();
    EXPECT_EQ(LinkPort(noDirectory, "COM3", machine_.ById(), false).exitCode, kExitRefused);
    EXPECT_EQ(UnlinkPort(noDirectory, "COM3").exitCode, kExitRefused);
}

// A network port is stored as the link's text, the way the library reads it
// back, and listed as one; a malformed URL makes no link.
TEST_F(PortLinks, NetworkPortsAreLinkedAsTheirUrlAndListed) {
    const Outcome linked = LinkPort(machine_.Roots(), "COM12", "rfc2217://kiosk-17:4001", false);
    ASSERT_EQ(linked.exitCode, kExitDone) << linked.text;
    EXPECT_EQ(linked.text, "COM12 -> rfc2217://kiosk-17:4001 (network port)\n");
    EXPECT_EQ(fs::read_symlink(Link("COM12")), "rfc2217://kiosk-17:4001");
    // The brackets of an IPv6 host and the option after '?' belong to the stored text and must
    // come back unchanged in the listing.
    ASSERT_EQ(LinkPort(machine_.Roots(), "COM13", "tcp://[::1]:7000?latency=40", false).exitCode, kExitDone);
    // ComLink writes the link directly, past the checks of LinkPort, so the listing meets a URL
    // without a port number and has to say why it cannot be used.
    machine_.ComLink("COM14", "rfc2217://kiosk-17");

    const Outcome bad = LinkPort(machine_.Roots(), "COM15", "rfc2217://op:pw@kiosk-17:4001", false);
    EXPECT_EQ(bad.exitCode, kExitRefused);
    EXPECT_EQ(bad.text, "'rfc2217://***@kiosk-17:4001' is no network port: a port URL takes no user name or password");
    // symlink_status looks at the link itself. Plain fs::exists would follow it, and as no file
    // has a URL for its path, it would report false even if the link had been made.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link("COM15"))));

    const std::string listed = ListPorts(machine_.Roots()).text;
    EXPECT_NE(listed.find("\nCOM12 -> rfc2217://kiosk-17:4001: network port\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\nCOM13 -> tcp://[::1]:7000?latency=40: network port\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\nCOM14 -> rfc2217://kiosk-17: not a network port: no port number after the host "
                          "(HOST:PORT)\n"),
              std::string::npos)
        << listed;
}

// A link made by hand to a URL with a user and password: the listing, the
// refused retarget and the unlink show it without them.
TEST_F(PortLinks, AHandMadeLinkToAUrlWithAPasswordShowsNoneOfIt) {
    // The password itself contains an '@', so masking must run to the last one; stopping at the
    // first would show the rest of the password as part of the host.
    machine_.ComLink("COM16", "tcp://user:QZ@XK@kiosk-17:4001");
    const std::string listed = ListPorts(machine_.Roots()).text;
    EXPECT_NE(listed.find("\nCOM16 -> tcp://***@kiosk-17:4001: not a network port: a port URL takes no user name or "
                          "password\n"),
              std::string::npos)
        << listed;
    const Outcome kept = LinkPort(machine_.Roots(), "COM16", "rfc2217://kiosk-17:4001", false);
    EXPECT_EQ(kept.text, "COM16 already leads to tcp://***@kiosk-17:4001; give --replace to point it elsewhere");
    // Removing the link needs no valid target, so a port with an unusable URL can still be
    // cleared.
    EXPECT_EQ(UnlinkPort(machine_.Roots(), "COM16").text, "removed COM16 (it led to tcp://***@kiosk-17:4001)\n");
}

TEST_F(PortLinks, ASystemRefusalIsExitOne) {
    SystemRoots roots = machine_.Roots();
    const fs::path file = machine_.Root() / "plain.txt";
    FakeMachine::Write(file, "x");
    roots.portDir = file / "ports";  // below a file: no folder can be made there, not even by root
    const Outcome outcome = LinkPort(roots, "COM3", machine_.ById(), false);
    // The name and target are good here, so the failure comes from the file system, and it has its
    // own exit code apart from kExitRefused.
    EXPECT_EQ(outcome.exitCode, kExitSystem);
    // Only the start is compared, because the words after the colon are the system's error text.
    EXPECT_TRUE(outcome.text.starts_with("cannot create " + roots.portDir.string() + ": ")) << outcome.text;
}

TEST_F(PortLinks, UnlinkRemovesOnlyALink) {
    machine_.ComLink("COM3", machine_.ById());
    const Outcome removed = UnlinkPort(machine_.Roots(), "COM3");
    EXPECT_EQ(removed.exitCode, kExitDone);
    EXPECT_EQ(removed.text, "removed COM3 (it led to " + machine_.ById().string() + ")\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link("COM3"))));
    EXPECT_TRUE(fs::exists(machine_.ById())) << "the device's own name stays";

    // Unlinking a second time is a refusal, not a silent success, so a mistyped number is noticed.
    const Outcome missing = UnlinkPort(machine_.Roots(), "COM3");
    EXPECT_EQ(missing.exitCode, kExitRefused);
    EXPECT_EQ(missing.text, "there is no COM3 in " + machine_.PortDir().string());

    FakeMachine::Write(Link("COM4"), "a file");
    EXPECT_EQ(UnlinkPort(machine_.Roots(), "COM4").text, Link("COM4").string() + " is not a link; left alone");
    EXPECT_TRUE(fs::is_regular_file(Link("COM4")));
    // Unlinking applies the same range check to the name, so COM31 is turned down as it is for
    // linking.
    EXPECT_EQ(UnlinkPort(machine_.Roots(), "COM31").exitCode, kExitRefused);
}

}  // namespace
}  // namespace tarkel::ports::testing
