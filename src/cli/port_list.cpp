// The port list: what the platform layer found, told as what to type.
#include "cli/port_list.h"

#include "cli/options.h"
#include "platform/ports.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

#if defined(__GNUC__)
// The numbers tell GCC and Clang that argument 2 is the format and the arguments from 3 on are its
// values, so a wrong type in a call is caught at compile time.
__attribute__((format(printf, 2, 3)))
#endif
void add(std::string& line, const char* format, ...) {
    // One call appends at most 511 characters, because vsnprintf cuts the rest; what `line`
    // already holds is not touched. Build a long line from several calls.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    line += buffer;
}

// The pair is printed only when both halves are known; a single one adds nothing.
void add_ids(std::string& line, const PortInfo& port) {
    if (!port.vendor.empty() && !port.product.empty())
        add(line, " (%s:%s)", port.vendor.c_str(), port.product.c_str());
}

// Only the first range carries the I/O label: 0x378-0x37F and 0x778-0x77F give ", I/O 0x378-0x37F,
// 0x778-0x77F". No ranges add nothing.
void add_ranges(std::string& line, const PortInfo& port) {
    for (size_t i = 0; i < port.io.size(); ++i)
        add(line, "%s0x%X-0x%X", i ? ", " : ", I/O ", port.io[i].start, port.io[i].end);
}

// An unknown base is held as 0 and fails the lower bound, so callers need no separate test for it.
bool io_takes(uint32_t base) {
    return base >= lowest_port_base && base <= highest_port_base;
}

// -io on Linux needs root's port rights.
void add_io(std::string& line, const PortInfo& port, const char* lead) {
    // `lead` is printed only together with the offer, so callers can pass ": " or ", or " without
    // knowing whether the address qualifies.
    if (io_takes(port.base))
        add(line, "%s-io %X as root", lead, port.base);
}

// Whether the port's line offers a way to the board: its device, or an
// address -io takes.
bool can_drive(const PortInfo& port) {
    // Keep these cases in step with the line builders below: the exit status rests on them, and a
    // port counted here must have a line that names a way to reach it.
    switch (port.kind) {
    case port_parport:
        // A device the user may not open yet still counts, since its line says how to gain access.
        return port.device_state != device_none || io_takes(port.base);
    case port_pci:
        // A card without ranges does not count whatever its base, because pci_line stops before
        // offering -io.
        return !port.io.empty() && io_takes(port.base);
    case port_ioports:
    case port_lpt:
        return io_takes(port.base);
    default:
        return false;
    }
}

// Names from sysfs or the registry may hold any byte; control characters
// are shown, not sent to the terminal.
std::string shown(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test;
        // unsigned, they go through unchanged and UTF-8 names stay readable.
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// Puts what is known of the port first, then exactly one of five endings, chosen by the state of
// its device and, without a device, by its address.
std::string parport_line(const PortInfo& port) {
    std::string line = port.name;
    if (port.base)
        add(line, " at 0x%X", port.base);
    else
        add(line, " (address unknown)");
    if (port.ecp_base)
        add(line, ", ECP 0x%X", port.ecp_base);
    if (!port.modes.empty())
        add(line, ", modes %s", port.modes.c_str());
    if (!port.pci_slot.empty()) {
        add(line, " on PCI card %s", port.pci_slot.c_str());
        add_ids(line, port);
        add_ranges(line, port);
    }
    const char* dev = port.device.c_str();
    if (port.device_state == device_usable) {
        add(line, ": -dev %s", dev);
        add_io(line, port, ", or ");
    } else if (port.device_state == device_denied && port.group_may_open) {
        // The group is named twice in the advice, once to explain and once inside the command to
        // type.
        const char* group = port.device_group.c_str();
        add(line, ": -dev %s once you are in group %s (sudo usermod -aG %s $USER, then log in again)",
            dev, group, group);
        add_io(line, port, ", or ");
    } else if (port.device_state == device_denied) {
        add(line, ": -dev %s as root", dev);
        add_io(line, port, ", or ");
    } else if (io_takes(port.base)) {
        // Without a device the address is the way that works now, so it leads the ending and
        // modprobe is only a side note.
        add_io(line, port, ": ");
        add(line, " (no %s: sudo modprobe ppdev makes it)", dev);
    } else {
        // Neither way is open yet; can_drive returns false for this same case.
        add(line, ": no %s (sudo modprobe ppdev makes it)", dev);
    }
    return line;
}

std::string pci_line(const PortInfo& port) {
    std::string line = "PCI card " + port.pci_slot;
    add_ids(line, port);
    if (port.io.empty())
        return line + ": no I/O range, so no way to reach it";
    add(line, " at 0x%X", port.base);
    add_ranges(line, port);
    // A card that has a driver gets no binding advice, only its address when -io takes it.
    if (port.bound) {
        add(line, ", driver %s", port.driver.c_str());
        add_io(line, port, ": ");
        return line;
    }
    add(line, ", not bound to a driver");
    add_io(line, port, ": ");
    // The echo command needs both ids, so it is left out when either is unknown.
    if (!port.vendor.empty() && !port.product.empty())
        add(line, "; for -dev bind it: echo %s %s > /sys/bus/pci/drivers/parport_pc/new_id",
            port.vendor.c_str(), port.product.c_str());
    return line;
}

std::string ioports_line(const PortInfo& port) {
    std::string line = port.name;
    if (!port.base)
        return line + " (in /proc/ioports, which shows its address only to root)";
    add(line, " at 0x%X (in /proc/ioports)", port.base);
    add_io(line, port, ": ");
    return line;
}

// Does not use add_io, whose "as root" has no meaning on Windows.
std::string lpt_line(const PortInfo& port) {
    std::string line = port.name;
    if (!port.base)
        return line + " (its I/O range could not be read)";
    add(line, " at 0x%X", port.base);
    add_ranges(line, port);
    if (io_takes(port.base))
        add(line, ": -io %X", port.base);
    return line;
}

// Which of the Windows ways to the port this system offers.
void print_windows_ways(const PortScan& scan) {
    if (!scan.nt) {
        std::printf("this Windows lets -io reach the port without a driver\n");
        return;
    }
    // Tested before the path, so a giveio.sys that was found is still not offered on 64-bit
    // Windows.
    if (scan.wow64)
        std::printf("GIVEIO: cannot run on 64-bit Windows\n");
    else if (scan.giveio_path.empty())
        std::printf("GIVEIO: giveio.sys not found (put it next to tarnel.exe)\n");
    else
        std::printf("GIVEIO: %s, usable as administrator\n", scan.giveio_path.c_str());
    const char* how = scan.wow64 ? "" : " with -inpout";
    if (scan.inpout_path.empty())
        std::printf("InpOut32: inpout32.dll not found (put InpOut32's inpout32.dll next to "
                    "tarnel.exe)\n");
    else
        std::printf("InpOut32: %s, usable%s\n", scan.inpout_path.c_str(), how);
}

// Prints every port, then the problems, then a verdict from two counts. One usable port gives 0.
// Ports of which none is usable give 1 and say so. A USB printer adapter alone is printed but not
// counted in `listed`, so the run still ends with "no parallel port found" and 1.
int print_port_scan(const PortScan& scan) {
    int listed = 0, usable = 0;
    for (const PortInfo& port : scan.ports) {
        std::string line;
        switch (port.kind) {
        case port_parport: line = parport_line(port); break;
        case port_pci: line = pci_line(port); break;
        case port_ioports: line = ioports_line(port); break;
        case port_lpt: line = lpt_line(port); break;
        default:
            line = port.name + " " + port.device +
                   ": a USB printer adapter: it cannot drive the board (it speaks only the "
                   "printer protocol)";
            break;
        }
        listed += port.kind != port_usb_printer;
        usable += can_drive(port);
        // Escaping the finished line covers every name put into it, and a newline inside a name
        // becomes \x0A, so each port keeps to one line.
        std::printf("%s\n", shown(line).c_str());
    }
    // Something that could not be read is reported but does not change the status.
    for (const std::string& problem : scan.problems)
        std::printf("cannot read %s\n", shown(problem).c_str());
    if (scan.windows)
        print_windows_ways(scan);
    if (usable)
        return 0;
    if (listed) {
        std::printf("none of these can drive the board as it is\n");
        return 1;
    }
    std::string places;
    for (const std::string& place : scan.looked_in)
        places += (places.empty() ? "" : ", ") + place;
    std::printf("no parallel port found (looked in %s)\n", places.c_str());
    return 1;
}

} // namespace

// The scan is complete before the first line is printed; `root` is handed on as given.
int print_port_list(const char* root) {
    return print_port_scan(os_list_ports(root));
}
