// The parallel ports this machine has, as the system describes them, for
// `tarnel -ports`. Reading them opens no port: only the kernel's own files
// (Linux) or the registry (Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int port_parport = 0;      // Linux parport driver: /proc/sys/dev/parport/parportN
constexpr int port_pci = 1;          // a PCI/PCIe parallel card no parport has taken
constexpr int port_usb_printer = 2;  // a USB printer adapter: /dev/usb/lpN
constexpr int port_ioports = 3;      // only /proc/ioports names it
constexpr int port_lpt = 4;          // Windows: an LPTn the registry knows

constexpr int device_none = 0;       // no device file (or none applies)
constexpr int device_usable = 1;     // this user may open it
constexpr int device_denied = 2;     // it is there, this user may not open it

struct IoRange {
    uint32_t start;
    uint32_t end;
};

struct PortInfo {
    int kind;
    std::string name;    // parport0, 0000:03:00.0, lp0, LPT1
    uint32_t base;       // the port's first register; 0 when not known
    uint32_t ecp_base;   // 0 when none
    std::string modes;   // the parport driver's, as it writes them
    std::string device;  // as the user passes it: /dev/parport0, /dev/usb/lp0
    int device_state;
    std::string device_group;  // the group owning a denied device
    bool group_may_open;       // its members may open it
    // PCI: the card behind the port (also for a parport on a card).
    std::string pci_slot;
    std::string vendor;  // four hex digits, no 0x
    std::string product;
    std::vector<IoRange> io;
    bool bound;          // a driver has the card
    std::string driver;
};

struct PortScan {
    std::vector<PortInfo> ports;
    std::vector<std::string> looked_in;  // where ports were looked for, as shown to the user
    std::vector<std::string> problems;   // "PATH: why it could not be read"
    // Windows: the ways to the port this system offers.
    bool windows;
    bool nt;           // NT family: direct port access needs a driver
    bool wow64;        // 64-bit Windows: no GIVEIO
    std::string giveio_path;  // giveio.sys on the search path; empty when not found
    std::string inpout_path;  // inpout32.dll beside tarnel.exe or on the path
};

// Every port found under `root` ("/" on a real machine; a test's fixture
// tree otherwise), each once. Prints nothing; whatever could not be read is
// named in `problems` and the rest is still listed. Windows reads the
// registry and ignores `root`.
PortScan os_list_ports(const char* root);

// A character device of the printer drivers (lp, usblp), known by its device
// number, whatever its name.
bool os_is_printer_device(const char* path);
