// Windows: the LPT ports the registry knows, with the I/O ranges Plug and
// Play gave them where this user may read those, and the ways to the port
// this system offers. Nothing is loaded or opened to find out.
#include "platform/ports.h"

#include "platform/inpout.h"
#include "platform/nt.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The device map names the LPT ports in its values, while the Enum tree holds each device's
// settings and resources. Both are opened below HKEY_LOCAL_MACHINE. The class id picks the Ports
// class, which has serial ports in it as well, so the LPT name is tested too.
const char devicemap[] = "HARDWARE\\DEVICEMAP\\PARALLEL PORTS";
const char enum_tree[] = "SYSTEM\\CurrentControlSet\\Enum";
const char ports_class[] = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// The first is a registry value type; the two after it are values of the type byte that opens each
// resource descriptor in port_ranges.
constexpr DWORD resource_list_type = 8; // REG_RESOURCE_LIST
constexpr unsigned char resource_port = 1;
constexpr unsigned char resource_device_specific = 5;

// The caller closes the key it gets. On null, `error` holds the registry's own code, which is
// returned directly and not through GetLastError.
HKEY open_key(HKEY parent, const char* path, LONG* error) {
    HKEY key = nullptr;
    *error = RegOpenKeyExA(parent, path, 0, KEY_READ, &key);
    return *error == ERROR_SUCCESS ? key : nullptr;
}

// A value's bytes; false when it is not there or cannot be read.
bool read_value(HKEY parent, const char* path, const char* name, std::string* data, DWORD* type) {
    LONG error = 0;
    HKEY key = open_key(parent, path, &error);
    if (!key)
        return false;
    DWORD size = 0;
    // The first call asks only for the size, the second fetches the bytes. Should the value grow
    // in between, the second call fails and `data` ends up empty; should it shrink, the resize
    // cuts the surplus.
    bool ok = RegQueryValueExA(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    if (ok) {
        data->assign(size, '\0');
        ok = RegQueryValueExA(key, name, nullptr, type,
                              reinterpret_cast<BYTE*>(&(*data)[0]), &size) == ERROR_SUCCESS;
        data->resize(ok ? size : 0);
    }
    RegCloseKey(key);
    return ok;
}

// Registry strings usually carry their final zero in the data, so the text is cut at the first
// one. A missing value, another type and an empty string all come back as "", and variables in a
// REG_EXPAND_SZ are not expanded.
std::string text_value(HKEY parent, const char* path, const char* name) {
    std::string data;
    DWORD type = 0;
    if (!read_value(parent, path, name, &data, &type) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return "";
    return data.substr(0, data.find('\0'));
}

std::vector<std::string> subkeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites `size` with the length of the name, so it must be set again for each
        // key. A name that does not fit is passed over; any other failure, the normal end of the
        // list included, returns what was gathered.
        DWORD size = sizeof name;
        const LONG error = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_MORE_DATA)
            continue;
        if (error != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, size);
    }
}

// The LPT number of "LPT12", or -1.
long lpt_number(const std::string& name) {
    // Allows one to three characters after LPT, in either case. "lpt2" gives 2; "LPT1:" gives -1
    // because of the colon, and "LPT0" gives -1 because numbers start at 1.
    if (name.size() < 4 || name.size() > 6 || _strnicmp(name.c_str(), "LPT", 3) != 0)
        return -1;
    char* end = nullptr;
    const long n = std::strtol(name.c_str() + 3, &end, 10);
    return *end == '\0' && n > 0 ? n : -1;
}

// Finds the port by name, ignoring case, or adds it, so a port in both the device map and the Enum
// tree is listed once. The reference points into the vector and must not be kept across another
// call, which may move the ports.
PortInfo& lpt(PortScan& scan, const std::string& name) {
    for (PortInfo& port : scan.ports)
        if (_stricmp(port.name.c_str(), name.c_str()) == 0)
            return port;
    PortInfo port{};
    port.kind = port_lpt;
    port.name = name;
    scan.ports.push_back(port);
    return scan.ports.back();
}

// Goes from the highest byte down: 78 03 00 00 gives 0x378. The cast to unsigned char stops bytes
// of 0x80 and above from being sign-extended. The caller makes sure that four bytes are there.
uint32_t le32(const std::string& data, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
    return value;
}

// The port ranges of a CM_RESOURCE_LIST as the kernel wrote it: each partial
// descriptor is 16 bytes on 32-bit Windows and 20 on 64-bit, whose larger
// interrupt affinity widens the union. Stops at the first byte that does
// not fit.
std::vector<IoRange> port_ranges(const std::string& data, bool native64) {
    std::vector<IoRange> ranges;
    const size_t descriptor = native64 ? 20 : 16;
    size_t at = 0;
    // Comparing `n` with the size first keeps the subtraction from wrapping when the data is
    // shorter than `n`.
    auto fits = [&](size_t n) { return n <= data.size() && at <= data.size() - n; };
    if (!fits(4))
        return ranges;
    uint32_t lists = le32(data, at);
    at += 4;
    // Each list opens with 16 bytes whose last four are the number of descriptors. Both counts
    // come from the data, and the fits tests bound the loops whatever the counts say.
    while (lists-- > 0 && fits(16)) {
        uint32_t count = le32(data, at + 12);
        at += 16;
        while (count-- > 0 && fits(descriptor)) {
            const unsigned char type = static_cast<unsigned char>(data[at]);
            const uint32_t start = le32(data, at + 4);
            const uint32_t high = le32(data, at + 8);
            const uint32_t length = le32(data, at + 12);
            // Start 0x378 with length 8 gives 0x378-0x37F, both ends included. The length test
            // keeps the end at or below 0xFFFF, so the addition cannot wrap, and a length of 0
            // would have no last port.
            if (type == resource_port && high == 0 && length > 0 && start <= 0xFFFF &&
                length <= 0x10000 - start)
                ranges.push_back({start, start + length - 1});
            at += descriptor;
            // A device-specific descriptor is followed by extra bytes, counted at its offset 4.
            // They must be stepped over or the next descriptor would be read from the middle of
            // them. `at` has already moved on, hence the step back.
            if (type == resource_device_specific) {
                const uint32_t extra = le32(data, at - descriptor + 4);
                if (!fits(extra))
                    return ranges;
                at += extra;
            }
        }
    }
    return ranges;
}

void read_devicemap(PortScan& scan) {
    scan.looked_in.push_back(std::string("HKLM\\") + devicemap);
    LONG error = 0;
    HKEY key = open_key(HKEY_LOCAL_MACHINE, devicemap, &error);
    if (!key) {
        // A missing key only means that no parallel port is registered; other errors are reported.
        if (error != ERROR_FILE_NOT_FOUND)
            scan.problems.push_back(std::string("HKLM\\") + devicemap + ": error " +
                                    std::to_string(error));
        return;
    }
    char name[256];
    BYTE data[256];
    for (DWORD i = 0;; ++i) {
        DWORD name_size = sizeof name;
        // One byte is held back for the zero written below, because a registry string need not end
        // in one.
        DWORD data_size = sizeof data - 1;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &data_size);
        if (result == ERROR_MORE_DATA)
            continue;
        if (result != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        data[data_size] = 0;
        // "\DosDevices\LPT1"
        const char* text = reinterpret_cast<const char*>(data);
        // What follows the last backslash is the port's name; a value without one is taken whole.
        const char* slash = std::strrchr(text, '\\');
        const std::string port = slash ? slash + 1 : text;
        if (lpt_number(port) > 0)
            lpt(scan, port);
    }
    RegCloseKey(key);
}

// Enum\ENUMERATOR\DEVICE\INSTANCE of the Ports class with an LPT name.
void read_enum(PortScan& scan, bool native64) {
    scan.looked_in.push_back(std::string("HKLM\\") + enum_tree);
    LONG error = 0;
    HKEY tree = open_key(HKEY_LOCAL_MACHINE, enum_tree, &error);
    if (!tree)
        return;
    for (const std::string& enumerator : subkeys(tree)) {
        HKEY bus = open_key(tree, enumerator.c_str(), &error);
        if (!bus)
            continue;
        for (const std::string& device : subkeys(bus)) {
            HKEY instances = open_key(bus, device.c_str(), &error);
            if (!instances)
                continue;
            for (const std::string& instance : subkeys(instances)) {
                const char* at = instance.c_str();
                if (_stricmp(text_value(instances, at, "ClassGUID").c_str(), ports_class) != 0)
                    continue;
                const std::string sub = instance + "\\Device Parameters";
                const std::string name = text_value(instances, sub.c_str(), "PortName");
                if (lpt_number(name) < 0)
                    continue;
                PortInfo& port = lpt(scan, name);
                // What the port was given, else what the firmware set up.
                const char* const configs[][2] = {{"Control", "AllocConfig"},
                                                  {"LogConf", "BootConfig"}};
                for (const auto& config : configs) {
                    const std::string path = instance + "\\" + config[0];
                    std::string data;
                    DWORD type = 0;
                    // The empty test makes the first configuration that yields a range win, so
                    // BootConfig is read only when AllocConfig gave none.
                    if (port.io.empty() &&
                        read_value(instances, path.c_str(), config[1], &data, &type) &&
                        (type == resource_list_type || type == REG_BINARY))
                        port.io = port_ranges(data, native64);
                }
                if (!port.io.empty())
                    port.base = port.io.front().start;
            }
            RegCloseKey(instances);
        }
        RegCloseKey(bus);
    }
    RegCloseKey(tree);
}

std::string found_on_path(const char* file) {
    char path[MAX_PATH];
    // A length of the buffer's size or more means the path did not fit, and counts as not found,
    // like 0.
    const uint32_t n = os_search_path(file, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// inpout32.dll is loaded from beside tarnel.exe first.
std::string inpout_dll() {
    const char name[] = "inpout32.dll";
    // The extra room lets the DLL's name replace the program's name even when the folder path
    // nearly fills MAX_PATH.
    char path[MAX_PATH + sizeof name];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut short, so its folder cannot be relied on
    // and the search path is used instead.
    if (n > 0 && n < MAX_PATH) {
        if (char* slash = std::strrchr(path, '\\')) {
            // sizeof counts the final zero, so the copy also ends the string.
            std::memcpy(slash + 1, name, sizeof name);
            if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
                return path;
        }
    }
    return found_on_path(name);
}

} // namespace

PortScan os_list_ports(const char*) {
    PortScan scan{};
    scan.windows = true;
    uint32_t platform = 0;
    scan.nt = os_get_version(sizeof(OSVERSIONINFOA), &platform) == 0 && platform == os_platform_nt;
    scan.wow64 = os_is_wow64() == 1;
    read_devicemap(scan);
    // The descriptor size follows the kernel and not this program: a 32-bit build on 64-bit
    // Windows still meets the 20-byte form.
    read_enum(scan, scan.wow64 || sizeof(void*) == 8);
    // Ordered by number, so LPT2 comes before LPT10, whichever source named them.
    std::sort(scan.ports.begin(), scan.ports.end(), [](const PortInfo& a, const PortInfo& b) {
        return lpt_number(a.name) < lpt_number(b.name);
    });
    // Only 32-bit NT systems can use this driver, so elsewhere the path stays empty without a
    // search.
    if (scan.nt && !scan.wow64)
        scan.giveio_path = found_on_path("giveio.sys");
    scan.inpout_path = inpout_dll();
    return scan;
}

bool os_is_printer_device(const char*) {
    return false;
}
