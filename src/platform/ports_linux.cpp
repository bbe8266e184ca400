// Linux: the ports as the kernel describes them in /proc and /sys. Only
// regular files are read, so a FIFO or a device planted in a tree cannot
// stall the listing, and no port or port device is ever opened.
#include "platform/ports.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// procfs and sysfs attributes are a page at most; anything longer is no
// kernel file.
constexpr size_t max_file = 64 * 1024;

// Trailing slashes come off the root because `path` brings its own leading one: "/" and
// "/proc/ioports" join as "/proc/ioports", and "/tmp/tree/" gives "/tmp/tree/proc/ioports". An
// empty root leaves `path` as it is.
std::string under(const std::string& root, const char* path) {
    std::string joined = root;
    while (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    return joined + path;
}

void problem(PortScan& scan, const std::string& path, const char* why) {
    scan.problems.push_back(path + ": " + why);
}

// The file's text; false with the reason in `why`.
bool read_text(const std::string& path, std::string* text, std::string* why) {
    // The type is checked before fopen, since opening a FIFO could block. stat follows symbolic
    // links, so it is the target that must be a regular file. The size it reports is not used:
    // procfs files commonly report 0.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    char buffer[4096];
    text->clear();
    size_t n;
    // Reading goes on to the end of the file and not to a known size. The limit ends the loop for
    // endless content, and the size test further down then turns that into a failure. `text` may
    // hold a partial read when the result is false, so callers use it only on true.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text->size() < max_file)
        text->append(buffer, n);
    // The error flag has to be taken before fclose, after which the stream may not be touched.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *why = "read error";
        return false;
    }
    if (text->size() >= max_file) {
        *why = "too long for a kernel file";
        return false;
    }
    return true;
}

// Reads `path`, naming it among the problems when it cannot be read.
bool read_or_note(PortScan& scan, const std::string& path, std::string* text) {
    // For files that ought to exist once their folder does. read_ioports calls read_text itself
    // because there a missing file is normal.
    std::string why;
    if (read_text(path, text, &why))
        return true;
    problem(scan, path, why.c_str());
    return false;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// A folder's entries, sorted; a missing folder is no problem (the driver is
// not loaded), any other failure is.
std::vector<std::string> entries(PortScan& scan, const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        // errno is still opendir's here, as nothing has been called in between.
        if (errno != ENOENT)
            problem(scan, dir, std::strerror(errno));
        return names;
    }
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    // readdir promises no order; sorting keeps the listing the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// The N of PREFIXN, or -1.
long number_after(const std::string& name, const char* prefix) {
    // The length test demands one to six digits, so strtol cannot overflow. "parport12" gives 12;
    // "parport", "parport1a" and the folder's "default" entry give -1.
    const size_t n = std::strlen(prefix);
    if (name.compare(0, n, prefix) != 0 || name.size() == n || name.size() > n + 6)
        return -1;
    for (size_t i = n; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return -1;
    return std::strtol(name.c_str() + n, nullptr, 10);
}

// Keeps the names that are the prefix plus a number and orders them by that number: plain text
// order would put parport10 before parport2.
std::vector<std::string> numbered(PortScan& scan, const std::string& dir, const char* prefix) {
    std::vector<std::string> names;
    for (const std::string& name : entries(scan, dir))
        if (number_after(name, prefix) >= 0)
            names.push_back(name);
    std::sort(names.begin(), names.end(), [prefix](const std::string& a, const std::string& b) {
        return number_after(a, prefix) < number_after(b, prefix);
    });
    return names;
}

// Unsigned numbers of `base` separated by blanks, no more than `count`;
// false on anything else.
bool parse_numbers(const std::string& text, int base, unsigned long long* out, int count,
                   int* got) {
    // "888\t1912\n" in base 10 with a count of 2 stores 888 and 1912, skips the newline and
    // returns true with `got` at 2. Blank text also returns true, with `got` at 0, so callers must
    // check `got` as well as the result. With base 16 strtoull accepts a leading 0x, as the sysfs
    // files write it.
    const char* p = text.c_str();
    *got = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n')
            ++p;
        if (!*p)
            return true;
        // A number beyond `count` is refused before anything is written past `out`. Signs are
        // refused because strtoull would take "-1" and wrap it to a huge value.
        if (*got == count || *p == '-' || *p == '+')
            return false;
        char* end = nullptr;
        // strtoull reports overflow only through errno, which must be cleared first or an older
        // error would look like one.
        errno = 0;
        const unsigned long long value = std::strtoull(p, &end, base);
        if (end == p || errno != 0 || (*end && *end != ' ' && *end != '\t' && *end != '\n'))
            return false;
        out[(*got)++] = value;
        p = end;
    }
}

// The device the user passes, and whether this user may open it.
void check_device(PortInfo& port, const std::string& root, const std::string& device) {
    // The name is stored without the root, as the user would type it; only the lookups below go
    // through the root.
    port.device = device;
    struct stat st {};
    const std::string path = under(root, device.c_str());
    if (stat(path.c_str(), &st) != 0) {
        port.device_state = device_none;
        return;
    }
    // access asks for both reading and writing, since a port device is used in both directions,
    // and it does so without opening the device.
    if (access(path.c_str(), R_OK | W_OK) == 0) {
        port.device_state = device_usable;
        return;
    }
    port.device_state = device_denied;
    // Joining root's group is no advice to give.
    port.group_may_open = (st.st_mode & 060) == 060 && st.st_gid != 0;
    // Mode 0660 with a group other than root's sets `group_may_open`; 0640 does not, since both
    // group bits are needed. When the group has no name, or its entry does not fit the buffer, the
    // number stands in for it.
    char buffer[1024];
    group entry {};
    group* found = nullptr;
    if (getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        port.device_group = found->gr_name;
    else
        port.device_group = std::to_string(st.st_gid);
}

// The empty braces zero every number and flag, so a field a reader never fills means unknown or
// none.
PortInfo blank_port(int kind, const std::string& name) {
    PortInfo port{};
    port.kind = kind;
    port.name = name;
    return port;
}

// Runs first: read_pci attaches cards to the ports found here, and read_ioports skips those
// already listed. A port whose base-addr or modes cannot be read is still listed, with those
// fields left blank.
void read_parports(PortScan& scan, const std::string& root) {
    const std::string dir = under(root, "/proc/sys/dev/parport");
    scan.looked_in.push_back(dir);
    for (const std::string& name : numbered(scan, dir, "parport")) {
        PortInfo port = blank_port(port_parport, name);
        const std::string base_path = dir + "/" + name + "/base-addr";
        std::string text;
        if (read_or_note(scan, base_path, &text)) {
            unsigned long long n[2] = {};
            int got = 0;
            // base-addr holds two decimal numbers: "888\t1912" is base 0x378 and ECP base 0x778.
            // Both must fit the 16-bit I/O space, which also makes the casts lossless.
            if (parse_numbers(text, 10, n, 2, &got) && got == 2 && n[0] <= 0xFFFF &&
                n[1] <= 0xFFFF) {
                port.base = static_cast<uint32_t>(n[0]);
                port.ecp_base = static_cast<uint32_t>(n[1]);
            } else {
                problem(scan, base_path, "not two decimal addresses");
            }
        }
        if (read_or_note(scan, dir + "/" + name + "/modes", &text))
            port.modes = first_line(text);
        check_device(port, root, "/dev/" + name);
        scan.ports.push_back(port);
    }
}

// "0x1c00" as "1c00"; empty when it is no id.
std::string pci_id(PortScan& scan, const std::string& path) {
    std::string text;
    if (!read_or_note(scan, path, &text))
        return "";
    unsigned long long id = 0;
    int got = 0;
    // `got` catches an empty file, for which parse_numbers returns true. The 0xFFFF limit keeps
    // the result at four digits, which with the final zero fit `hex`.
    if (!parse_numbers(text, 16, &id, 1, &got) || got != 1 || id > 0xFFFF) {
        problem(scan, path, "not a PCI id");
        return "";
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04llx", id);
    return hex;
}

// The card's I/O ranges; memory ranges and empty lines are skipped, and a
// malformed line is named and skipped.
std::vector<IoRange> pci_io(PortScan& scan, const std::string& path) {
    std::vector<IoRange> ranges;
    std::string text;
    if (!read_or_note(scan, path, &text))
        return ranges;
    size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
        // A last line without a newline ends at the end of the text. After it `at` passes the size
        // and the loop stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        unsigned long long n[3] = {};
        int got = 0;
        // A row holds start, end and flags in hex. With 0xd010, 0xd017 and 0x40101, bit 0x100
        // marks an I/O range, the start is not zero and the end fits 16 bits, so d010-d017 is
        // kept. A well-formed row that fails these tests is left out without a problem being
        // noted.
        if (!parse_numbers(text.substr(at, end - at), 16, n, 3, &got) || got != 3) {
            const std::string where = path + " line " + std::to_string(line);
            problem(scan, where, "not start, end and flags");
        } else if ((n[2] & 0x100) && n[0] != 0 && n[0] <= n[1] && n[1] <= 0xFFFF) {
            ranges.push_back({static_cast<uint32_t>(n[0]), static_cast<uint32_t>(n[1])});
        }
        at = end + 1;
    }
    return ranges;
}

// Both ends count as inside. Address 0 means unknown and matches nothing, even a range that starts
// at 0.
bool in_range(const IoRange& r, uint32_t address) {
    return address != 0 && r.start <= address && address <= r.end;
}

// Looks at the ECP base too, so the kernel's separate row for those registers is recognised as the
// same port. The pointer goes into `scan.ports` and is good only until a port is added.
PortInfo* port_at(PortScan& scan, uint32_t address) {
    for (PortInfo& port : scan.ports)
        if (address != 0 && (port.base == address || port.ecp_base == address))
            return &port;
    return nullptr;
}

// Keeps the parallel cards and either adds their details to a parport already listed or lists them
// as ports of their own. A card whose class cannot be read is skipped; one with an unreadable id
// or resource file is still listed without it.
void read_pci(PortScan& scan, const std::string& root) {
    const std::string dir = under(root, "/sys/bus/pci/devices");
    scan.looked_in.push_back(dir);
    for (const std::string& slot : entries(scan, dir)) {
        const std::string card = dir + "/" + slot;
        std::string text;
        if (!read_or_note(scan, card + "/class", &text))
            continue;
        unsigned long long pci_class = 0;
        int got = 0;
        if (!parse_numbers(text, 16, &pci_class, 1, &got) || got != 1) {
            problem(scan, card + "/class", "not a PCI class");
            continue;
        }
        // The lowest byte is the programming interface and is shifted away: 0x070103 becomes
        // 0x0701, the class and subclass of parallel controllers.
        if ((pci_class >> 8) != 0x0701)
            continue;
        PortInfo found = blank_port(port_pci, slot);
        found.pci_slot = slot;
        found.vendor = pci_id(scan, card + "/vendor");
        found.product = pci_id(scan, card + "/device");
        found.io = pci_io(scan, card + "/resource");
        char target[4096];
        // The driver entry is a symbolic link whose last part is the driver's name. readlink adds
        // no final zero, so one byte is kept back for it. No link gives -1, which leaves the card
        // unbound.
        const ssize_t n = readlink((card + "/driver").c_str(), target, sizeof target - 1);
        found.bound = n > 0;
        if (n > 0) {
            target[n] = '\0';
            const char* slash = std::strrchr(target, '/');
            found.driver = slash ? slash + 1 : target;
        }
        // A card the parport driver took is that parport: its line tells the card.
        PortInfo* taken = nullptr;
        // The first parport in the list whose base lies in one of the card's ranges is taken. The
        // pointer stays valid because nothing is added to the list before the details are copied.
        for (const IoRange& r : found.io)
            for (PortInfo& port : scan.ports)
                if (!taken && port.kind == port_parport && in_range(r, port.base))
                    taken = &port;
        if (taken) {
            taken->pci_slot = found.pci_slot;
            taken->vendor = found.vendor;
            taken->product = found.product;
            taken->io = found.io;
            taken->bound = found.bound;
            taken->driver = found.driver;
            continue;
        }
        // For an unclaimed card the start of its first I/O range serves as the base; without a
        // range it stays 0.
        if (!found.io.empty())
            found.base = found.io.front().start;
        scan.ports.push_back(found);
    }
}

// Lines "  0378-037a : parport0", nested by indentation. Without root's
// rights the kernel shows every address as 0.
void read_ioports(PortScan& scan, const std::string& root) {
    const std::string path = under(root, "/proc/ioports");
    scan.looked_in.push_back(path);
    std::string text;
    std::string why;
    if (!read_text(path, &text, &why)) {
        // read_text hands back its reason as text, so a missing file is told by comparing the
        // wording. It is no problem, since not every system has this file.
        if (why != std::strerror(ENOENT))
            problem(scan, path, why.c_str());
        return;
    }
    size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string row = text.substr(at, end - at);
        // Moved on before the row is parsed, so each `continue` below still reaches the next row.
        at = end + 1;
        unsigned start = 0, last = 0;
        char name[64] = "";
        if (std::sscanf(row.c_str(), " %x-%x : %63s", &start, &last, name) != 3) {
            if (row.find_first_not_of(" \t") != std::string::npos)
                problem(scan, path + " line " + std::to_string(line), "not START-END : NAME");
            continue;
        }
        if (number_after(name, "parport") < 0 || start > 0xFFFF)
            continue;
        // A row is dropped if its start is a listed base, its name is listed, or its start lies in
        // a listed card's range. For parport0 at both 0378 and 0778 the second row falls away by
        // name at the latest. With addresses shown as 0 only the name can match, and a new port
        // then keeps base 0.
        bool known = port_at(scan, start) != nullptr;
        for (const PortInfo& port : scan.ports)
            known = known || port.name == name ||
                    std::any_of(port.io.begin(), port.io.end(),
                                [start](const IoRange& r) { return in_range(r, start); });
        if (known)
            continue;
        PortInfo port = blank_port(port_ioports, name);
        port.base = start;
        scan.ports.push_back(port);
    }
}

// USB printer adapters have no I/O address, so `base` stays 0 and only the device file is checked.
void read_usb_printers(PortScan& scan, const std::string& root) {
    const std::string dir = under(root, "/sys/class/usbmisc");
    scan.looked_in.push_back(dir);
    for (const std::string& name : numbered(scan, dir, "lp")) {
        PortInfo port = blank_port(port_usb_printer, name);
        check_device(port, root, "/dev/usb/" + name);
        scan.ports.push_back(port);
    }
}

} // namespace

// A null or empty root means the real system. The order matters: parports come first so that cards
// can be matched to them, and ioports follows both so that it adds only what neither has listed.
PortScan os_list_ports(const char* root) {
    PortScan scan{};
    const std::string top = root && *root ? root : "/";
    read_parports(scan, top);
    read_pci(scan, top);
    read_ioports(scan, top);
    read_usb_printers(scan, top);
    return scan;
}

// stat follows links, so a link to a printer device counts too. Major 6 is lp's, and 180 is the
// USB major that usblp uses.
bool os_is_printer_device(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned major_number = major(st.st_rdev);
    return major_number == 6 || major_number == 180;
}
