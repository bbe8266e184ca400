// The port list over trees laid out as the kernel lays out /proc, /sys and
// /dev on real machines, and the printer-device check on real device nodes.
#include "cli/port_list.h"
#include "platform/ports.h"
#include "scratch_test.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One entry of a tree: a file with `text`; a symlink when `text` starts with
// "-> "; a FIFO when it is "|fifo".
struct Node {
    // Relative to the root given to build(), with no leading slash: fs::path drops the root when
    // an absolute path is joined to it, and the entry would land on the real machine.
    std::string path;
    // Written byte for byte, so the kernel's closing newline has to be spelled out; an empty text
    // makes an empty file, which is enough for a device that only has to exist.
    std::string text;
};

// Entries are made in the order given. A symlink may come before its target, since nothing is
// looked up when it is made. A failed mkfifo ends only this function, not the test that called it.
void build(const std::string& root, const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
        const fs::path path = fs::path(root) / node.path;
        // Succeeds when the folder is already there, so entries can share parents and no tree has
        // to list its folders.
        fs::create_directories(path.parent_path());
        // compare() clamps the length to the text's own, so an empty or very short text is simply
        // unequal and becomes a regular file.
        if (node.text.compare(0, 3, "-> ") == 0)
            fs::create_symlink(node.text.substr(3), path);
        else if (node.text == "|fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        else
            write_file(path.string(), node.text);
    }
}

// The parts every machine has, whatever its ports.
const std::vector<Node> machine = {
    {"sys/devices/pci0000:00/0000:00:00.0/class", "0x060000\n"},
    {"sys/bus/pci/devices/0000:00:00.0", "-> ../../../devices/pci0000:00/0000:00:00.0"},
    {"sys/bus/pci/drivers/parport_pc/new_id", ""},
};

// The two parport0 ranges are the base and ECP addresses of one port: 0x378 is 888 and 0x778 is
// 1912, the decimal pair in base-addr. With this file as the only source, the port must still be
// listed once, at 0x378.
const char* const motherboard_ioports = "0000-0cf7 : PCI Bus 0000:00\n"
                                        "  0000-001f : dma1\n"
                                        "  0378-037a : parport0\n"
                                        "  0778-077a : parport0\n"
                                        "0d00-ffff : PCI Bus 0000:00\n";

// A PCIe card in slot 0000:03:00.0 at 0xE050, ECP at 0xE040, and a memory BAR.
std::vector<Node> pcie_card(const char* resource) {
    // The card's files live here, below its bridge, and the bus folder holds only a link to them.
    // Three steps up from sys/bus/pci/devices is sys, so the link stays inside the tree whatever
    // the root is.
    const std::string dir = "sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0/";
    return {
        {dir + "class", "0x070102\n"},
        {dir + "vendor", "0x1c00\n"},
        {dir + "device", "0x3050\n"},
        {dir + "resource", resource},
        {"sys/bus/pci/devices/0000:03:00.0", "-> ../../../devices/pci0000:00/0000:00:1c.0/0000:03:00.0"},
    };
}

// Each line is start, end and flags. The listing shows the first two ranges only, so the memory
// range and the all-zero line must both be left out, and the card's address is the start of the
// first range, 0xE050.
const char* const card_resource = "0x000000000000e050 0x000000000000e057 0x0000000000040101\n"
                                  "0x000000000000e040 0x000000000000e047 0x0000000000040101\n"
                                  "0x00000000f7d00000 0x00000000f7d03fff 0x0000000000040200\n"
                                  "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";

// The base is taken by value, so the shared `machine` stays unchanged from case to case. Calls can
// be nested to stack a card and then the files of one case.
std::vector<Node> with(std::vector<Node> base, const std::vector<Node>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// One tree and what print_port_list() must make of it. The status is 0 when at least one line
// offers -dev or -io, even if other entries could not be read, and 1 when nothing listed can be
// used.
struct Machine {
    const char* what;
    std::vector<Node> tree;
    int status;
    std::string listing; // ROOT stands for the tree's folder
};

// The four places appear in a fixed order, and the text is the same whether or not they exist in
// the tree. It also follows a USB printer adapter's line, because such an adapter does not count
// as a port.
const char* const nothing_found =
    "no parallel port found (looked in ROOT/proc/sys/dev/parport, ROOT/sys/bus/pci/devices, "
    "ROOT/proc/ioports, ROOT/sys/class/usbmisc)\n";

// Closes a list in which ports were found but none came with a usable option. It differs from
// nothing_found, which says there was no port at all.
const std::string cannot_drive = "none of these can drive the board as it is\n";

// The path after "echo" has no ROOT in front: it is a command for the user to type, so it names
// the real /sys even when the list was read from another root.
const std::string card_line =
    "PCI card 0000:03:00.0 (1c00:3050) at 0xE050, I/O 0xE050-0xE057, 0xE040-0xE047, not bound "
    "to a driver: -io E050 as root; for -dev bind it: echo 1c00 3050 > "
    "/sys/bus/pci/drivers/parport_pc/new_id\n";

// Must stay below the strings and `machine` it copies, since objects in one source file are
// initialized from top to bottom. Addresses in base-addr are decimal: 57424 and 57408 are 0xE050
// and 0xE040, which ties parport0 to the card's two ranges, and a second value of 0 means no ECP
// is shown. In the malformed case the first resource line lacks its flags, so the card falls back
// to 0xE040, and the complaints come after the ports.
const Machine machines[] = {
    {"a motherboard port with its device",
     with(machine,
          {
              {"proc/sys/dev/parport/default/spintime", "500\n"},
              {"proc/sys/dev/parport/parport0/base-addr", "888\t1912\n"},
              {"proc/sys/dev/parport/parport0/modes", "PCSPP,TRISTATE,COMPAT,EPP,ECP,DMA\n"},
              {"proc/sys/dev/parport/parport0/irq", "7\n"},
              {"proc/ioports", motherboard_ioports},
              {"dev/parport0", ""},
          }),
     0,
     "parport0 at 0x378, ECP 0x778, modes PCSPP,TRISTATE,COMPAT,EPP,ECP,DMA: -dev /dev/parport0, "
     "or -io 378 as root\n"},
    {"a port without ppdev loaded",
     with(machine,
          {
              {"proc/sys/dev/parport/parport0/base-addr", "888\t0\n"},
              {"proc/sys/dev/parport/parport0/modes", "PCSPP,TRISTATE\n"},
          }),
     0,
     "parport0 at 0x378, modes PCSPP,TRISTATE: -io 378 as root (no /dev/parport0: sudo modprobe "
     "ppdev makes it)\n"},
    {"a PCIe card no driver has",
     with(with(machine, pcie_card(card_resource)),
          {{"proc/ioports", "e000-efff : PCI Bus 0000:03\n  e050-e057 : 0000:03:00.0\n"}}),
     0, card_line},
    // The card, its parport and its ioports entry are one port.
    {"a PCIe card parport_pc has taken",
     with(with(machine, pcie_card(card_resource)),
          {
              {"sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0/driver",
               "-> ../../../../bus/pci/drivers/parport_pc"},
              {"proc/sys/dev/parport/parport0/base-addr", "57424\t57408\n"},
              {"proc/sys/dev/parport/parport0/modes", "PCSPP,TRISTATE,EPP,ECP\n"},
              {"proc/ioports", "e000-efff : PCI Bus 0000:03\n  e050-e057 : 0000:03:00.0\n"
                               "    e050-e052 : parport0\n  e040-e047 : 0000:03:00.0\n"
                               "    e040-e042 : parport0\n"},
              {"dev/parport0", ""},
          }),
     0,
     "parport0 at 0xE050, ECP 0xE040, modes PCSPP,TRISTATE,EPP,ECP on PCI card 0000:03:00.0 "
     "(1c00:3050), I/O 0xE050-0xE057, 0xE040-0xE047: -dev /dev/parport0, or -io E050 as root\n"},
    {"a port only /proc/ioports names",
     with(machine, {{"proc/ioports", motherboard_ioports}}), 0,
     "parport0 at 0x378 (in /proc/ioports): -io 378 as root\n"},
    // Listed, but with nothing to type: no way to the board, status 1.
    {"/proc/ioports as a user sees it", with(machine, {{"proc/ioports", "0000-0000 : parport0\n"}}),
     1, "parport0 (in /proc/ioports, which shows its address only to root)\n" + cannot_drive},
    // An address -io refuses is shown, never offered; a name's control
    // characters are shown as escapes, not sent to the terminal.
    {"an address -io refuses and control characters in names",
     with(machine,
          {
              {"proc/sys/dev/parport/parport0/base-addr", "65535\t0\n"},
              {"proc/sys/dev/parport/parport0/modes", "PCSPP\x1b[2J\x7f\n"},
              {"proc/ioports", "00f0-00f2 : parport1\n"},
          }),
     1,
     "parport0 at 0xFFFF, modes PCSPP\\x1B[2J\\x7F: no /dev/parport0 (sudo modprobe ppdev "
     "makes it)\n"
     "parport1 at 0xF0 (in /proc/ioports)\n" + cannot_drive},
    {"a USB printer adapter alone",
     with(machine,
          {
              {"sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/usbmisc/lp0/dev", "180:0\n"},
              {"sys/class/usbmisc/lp0",
               "-> ../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/usbmisc/lp0"},
              {"dev/usb/lp0", ""},
          }),
     1,
     std::string("lp0 /dev/usb/lp0: a USB printer adapter: it cannot drive the board (it speaks "
                 "only the printer protocol)\n") +
         nothing_found},
    {"nothing at all", with(machine, {{"proc/ioports", "0000-001f : dma1\n"}}), 1, nothing_found},
    {"an empty tree", {}, 1, nothing_found},
    {"unreadable and malformed files",
     with(with(machine,
               pcie_card("0x000000000000e050 0x000000000000e057\n"
                         "0x000000000000e040 0x000000000000e047 0x0000000000040101\n")),
          {
              {"proc/sys/dev/parport/parport0/base-addr", "lots\n"},
              {"proc/sys/dev/parport/parport0/modes", "SPP\n"},
              {"proc/sys/dev/parport/parport1/base-addr", "|fifo"},
              {"proc/sys/dev/parport/parport2/base-addr", "888 1912 7\n"},
              {"sys/bus/pci/devices/0000:00:02.0", "-> 0000:00:02.0"},
              {"proc/ioports", "0378-037a parport9\n"},
          }),
     0,
     "parport0 (address unknown), modes SPP: no /dev/parport0 (sudo modprobe ppdev makes it)\n"
     "parport1 (address unknown): no /dev/parport1 (sudo modprobe ppdev makes it)\n"
     "parport2 (address unknown): no /dev/parport2 (sudo modprobe ppdev makes it)\n"
     "PCI card 0000:03:00.0 (1c00:3050) at 0xE040, I/O 0xE040-0xE047, not bound to a driver: "
     "-io E040 as root; for -dev bind it: echo 1c00 3050 > /sys/bus/pci/drivers/parport_pc/new_id\n"
     "cannot read ROOT/proc/sys/dev/parport/parport0/base-addr: not two decimal addresses\n"
     "cannot read ROOT/proc/sys/dev/parport/parport1/base-addr: not a regular file\n"
     "cannot read ROOT/proc/sys/dev/parport/parport1/modes: No such file or directory\n"
     "cannot read ROOT/proc/sys/dev/parport/parport2/base-addr: not two decimal addresses\n"
     "cannot read ROOT/proc/sys/dev/parport/parport2/modes: No such file or directory\n"
     "cannot read ROOT/sys/bus/pci/devices/0000:00:02.0/class: Too many levels of symbolic links\n"
     "cannot read ROOT/sys/bus/pci/devices/0000:03:00.0/resource line 1: not start, end and "
     "flags\n"
     "cannot read ROOT/proc/ioports line 1: not START-END : NAME\n"},
};

// `from` must not be empty: an empty string is found at every position, and the loop would never
// end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

class Ports : public ScratchTest {
  protected:
    // Copied while the fixture is constructed, after ScratchTest's constructor and before SetUp(),
    // so a later change to `dir` would not reach it.
    const std::string root = dir; // the machine's /
};

TEST_F(Ports, ListsEachPortOnceWithWhatReachesIt) {
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.what);
        // Files left from the case before would show up as extra ports in this one.
        fs::remove_all(root);
        fs::create_directories(root);
        build(root, m.tree);
        const RunResult run = run_in_child([this] { return print_port_list(root.c_str()); });
        EXPECT_EQ(run.status, m.status);
        // The whole output is compared, so the order of ports and complaints counts too. The
        // scratch folder's real path is turned into ROOT first, as the expected texts are fixed.
        EXPECT_EQ(replace_all(run.out, root, "ROOT"), m.listing);
    }
}

TEST_F(Ports, ARealRootIsNotDoubledInPaths) {
    build(root, {{"proc/ioports", "0000-001f : dma1\n"}});
    // Both closing slashes must go, not just one. The folder is reported as looked in although
    // this tree does not have it.
    EXPECT_EQ(os_list_ports((root + "//").c_str()).looked_in.front(),
              root + "/proc/sys/dev/parport");
}

// A device only its group may open: the group and the command that joins it,
// unless that group is root's.
TEST_F(Ports, ADeviceThisUserMayNotOpenNamesItsGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the device to another group and drop to nobody";
    const group* lp = getgrnam("lp");
    // Without an lp group the device goes to number 7, and the message is expected to show that
    // number in place of a name.
    const gid_t gid = lp ? lp->gr_gid : 7;
    const std::string name = lp ? "lp" : "7";
    // 632 is 0x278. Both ports have a device and an address, so only the owner and group of the
    // device can make their lines differ.
    build(root, {{"proc/sys/dev/parport/parport0/base-addr", "888\t1912\n"},
                 {"proc/sys/dev/parport/parport0/modes", "PCSPP\n"},
                 {"proc/sys/dev/parport/parport1/base-addr", "632\t0\n"},
                 {"proc/sys/dev/parport/parport1/modes", "PCSPP\n"},
                 {"dev/parport0", ""},
                 {"dev/parport1", ""}});
    // The child gives up root, and without search permission on this folder it could read nothing
    // below it.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chown((root + "/dev/parport0").c_str(), 0, gid), 0);
    ASSERT_EQ(chmod((root + "/dev/parport0").c_str(), 0660), 0);
    ASSERT_EQ(chmod((root + "/dev/parport1").c_str(), 0660), 0); // root's group
    // The switch of user happens in the child because it cannot be undone; this process stays
    // root.
    const RunResult run = run_in_child([this] {
        // The group goes first: once the user is no longer root, setgid() would be refused. 99
        // tells a failed switch from the list's own 0 or 1.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 99;
        return print_port_list(root.c_str());
    });
    // Still 0 although this user can open neither device yet: a way that needs root or a new group
    // counts as a way.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "parport0 at 0x378, ECP 0x778, modes PCSPP: -dev /dev/parport0 once you "
                       "are in group " + name + " (sudo usermod -aG " + name +
                           " $USER, then log in again), or -io 378 as root\n"
                           "parport1 at 0x278, modes PCSPP: -dev /dev/parport1 as root, or -io "
                           "278 as root\n");
}

TEST_F(Ports, APrinterDeviceIsKnownByItsNumberNotItsName) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mknod needs root";
    struct NodeCase {
        const char* name;
        mode_t kind;
        unsigned major_number;
        bool printer;
    };
    // The number decides only together with the kind: 180 is a printer as a character device but
    // not as a block device.
    const NodeCase cases[] = {
        {"usblp", S_IFCHR, 180, true},     {"parallel_printer", S_IFCHR, 6, true},
        {"lp0", S_IFCHR, 99, false},       // a ppdev port, named like a printer
        {"block180", S_IFBLK, 180, false}, {"tty", S_IFCHR, 4, false},
    };
    for (const NodeCase& c : cases) {
        const std::string path = root + "/" + c.name;
        // Even root may be refused here, for instance in a container. The skip leaves the whole
        // test, including the checks below the loop.
        if (mknod(path.c_str(), c.kind | 0600, makedev(c.major_number, 0)) != 0)
            GTEST_SKIP() << "mknod " << path << ": " << std::strerror(errno);
        EXPECT_EQ(os_is_printer_device(path.c_str()), c.printer) << c.name;
    }
    write_file(root + "/file", "");
    // The target is relative to the link's own folder and is the node the loop made, so this has
    // to come after it.
    fs::create_symlink("usblp", root + "/link");
    EXPECT_TRUE(os_is_printer_device((root + "/link").c_str())) << "a link to a printer";
    EXPECT_FALSE(os_is_printer_device((root + "/file").c_str())) << "a regular file";
    // A path that cannot be looked up counts as no printer, not as an error.
    EXPECT_FALSE(os_is_printer_device((root + "/missing").c_str())) << "nothing there";
}

} // namespace
