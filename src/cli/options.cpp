// Option parsing and the usage text.
#include "cli/cli.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every option tarnel knows. A value that is one of these is taken for a
// forgotten value, so `-r -e` does not write a file named -e.
const char* const option_names[] = {
    "-e",        "-p",        "-ph",     "-r", "-v", "-vh",    "-l",        "-i",
    "-io",       "-install",  "-remove", "-t", "-F", "--help", "--version", "-sim",
    "-simstate", "-simtrace", "-dev",    "-b", "-c", "-rh",
#ifdef TARNEL_INPOUT
    "-inpout"
#endif
};

bool is_option_name(const char* text) {
    for (const char* name : option_names)
        if (std::strcmp(text, name) == 0)
            return true;
    return false;
}

enum class PortValue { ok, not_number, not_address };

// -io takes a base-16 number by the string-to-long rules. The base and the
// two registers after it must lie in 100 to FFFF: below are the DMA,
// interrupt and keyboard controllers, above the registers would wrap to 0.
PortValue parse_port(const char* text, Options& options) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 16);
    // An empty value (or blanks alone) is no address.
    if (end == text)
        return PortValue::not_number;
    if (*end != '\0') {
        // Kept although malformed (the run ends on the message). Clamp as a
        // 32-bit long would, so every platform cuts the same value.
        value = std::min<long>(std::max<long>(value, INT32_MIN), INT32_MAX);
        options.port_base = static_cast<uint16_t>(static_cast<unsigned long>(value) & 0xFFFFu);
        return PortValue::not_number;
    }
    const char* first = text + std::strspn(text, " \t\n\v\f\r");
    if (*first == '+' || *first == '-' || value < 0x100 || value > 0xFFFD)
        return PortValue::not_address;
    options.port_base = static_cast<uint16_t>(value);
    return PortValue::ok;
}

// -l takes the digits 1, 2 and 3, at least one.
bool is_lock_value(const char* text) {
    return *text != '\0' && std::strspn(text, "123") == std::strlen(text);
}

} // namespace

int parse_options(int argc, char** argv, Options& options) {
    options = Options{};
    options.port_base = default_port_base;
    if (argc <= 1)
        return 1;

    int show_usage = 0;
    // The options that choose the port; a run takes one port only.
    int port_sim = 0;
    int port_dev = 0;
    int port_io = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto is = [arg](const char* name) { return std::strcmp(arg, name) == 0; };
        // The value is consumed; a missing one or an option name gives null.
        auto take_value = [&]() -> const char* {
            if (i + 1 >= argc || is_option_name(argv[i + 1]))
                return nullptr;
            return argv[++i];
        };
        // A file option's value and its place on the command line; false
        // after the "needs filename" message.
        auto take_file = [&](const char* name, const char*& file, int& at) {
            const char* value = take_value();
            if (!value) {
                std::printf("error: %s needs filename.\n", name);
                show_usage = 1;
                return false;
            }
            file = value;
            at = i;
            return true;
        };
        // A -sim type name, as -sim and -c take it; false after the message.
        auto known_type = [&](const char* value) {
            if (sim_find_type(value) >= 0)
                return true;
            std::printf("error: unknown chip type '%s' for %s.\n", value, arg);
            sim_print_type_names();
            show_usage = 1;
            return false;
        };

        if (is("-e")) {
            options.erase = 1;
        } else if (is("-io")) {
            const char* value = take_value();
            if (!value) {
                std::printf("error: -io needs argument.\n");
                show_usage = 1;
                continue;
            }
            port_io = 1;
            const PortValue port = parse_port(value, options);
            if (port == PortValue::not_number) {
                std::printf("error: -io needs numeric argument.\n");
                show_usage = 1;
            } else if (port == PortValue::not_address) {
                std::printf("error: -io %s is not a parallel port address (100 to FFFD).\n", value);
                show_usage = 1;
            }
        } else if (is("-p") || is("-ph")) {
            if (take_file(arg, options.program_file, options.program_at)) {
                options.program_binary = is("-p");
                options.program_hex = is("-ph");
            }
        } else if (is("-r")) {
            options.read |= take_file("-r", options.read_file, options.read_at);
        } else if (is("-rh")) {
            take_file("-rh", options.read_hex_file, options.read_hex_at);
        } else if (is("-v") || is("-vh")) {
            // Both are -v to the message, as they always were.
            if (take_file("-v", options.verify_file, options.verify_at)) {
                options.verify_binary = is("-v");
                options.verify_hex = is("-vh");
            }
        } else if (is("-l")) {
            const char* value = take_value();
            if (!value) {
                std::printf("error: -l needs parameter.\n");
                show_usage = 1;
            } else if (!is_lock_value(value)) {
                std::printf("error: -l needs lock bits 1, 2 or 3.\n");
                show_usage = 1;
            } else {
                options.lock = 1;
                options.lock_bit1 |= std::strchr(value, '1') != nullptr;
                options.lock_bit2 |= std::strchr(value, '2') != nullptr;
                options.lock_bit3 |= std::strchr(value, '3') != nullptr;
            }
        } else if (is("-i")) {
            // Every run shows the chip; -i asks for nothing more.
        } else if (is("-install")) {
            options.keep_driver = 1;
        } else if (is("-remove")) {
            options.remove_requested = 1;
        } else if (is("-t")) {
            options.timing = 1;
        } else if (is("-F")) {
            options.force = 1;
        } else if (is("-b")) {
            options.blank_check = 1;
        } else if (is("-c")) {
            const char* value = take_value();
            if (!value) {
                std::printf("error: -c needs chip type.\n");
                show_usage = 1;
            } else if (known_type(value)) {
                options.expected_chip = value;
            }
        } else if (is("--help")) {
            show_usage = 1;
        } else if (is("--version")) {
            options.show_version = 1;
        } else if (is("-sim")) {
            const char* value = take_value();
            if (!value) {
                std::printf("error: -sim needs chip type.\n");
                show_usage = 1;
                continue;
            }
            port_sim = 1;
            if (known_type(value))
                options.sim_type = value;
        } else if (is("-simstate")) {
            take_file("-simstate", options.sim_state, options.state_at);
        } else if (is("-simtrace")) {
            take_file("-simtrace", options.sim_trace, options.trace_at);
        } else if (is("-dev")) {
            const char* value = take_value();
            if (!value) {
                std::printf("error: -dev needs device name.\n");
                show_usage = 1;
            } else {
                port_dev = 1;
                options.device = value;
            }
#ifdef TARNEL_INPOUT
        } else if (is("-inpout")) {
            options.inpout = 1;
#endif
        } else {
            std::printf("error: unknown argument '%s'.\n", arg);
            show_usage = 1;
        }
    }
    if (port_sim + port_dev + port_io > 1) {
        std::printf("error: -sim, -dev and -io each choose the port; give one.\n");
        show_usage = 1;
    }
    // InpOut32 reaches the port at -io's address; the other two are no port.
    if (options.inpout && (port_sim || port_dev)) {
        std::printf("error: -inpout reaches the port at -io; it does not go with -sim or -dev.\n");
        show_usage = 1;
    }
    return show_usage;
}

void print_version() {
    std::printf("tarnel %s, FP51 flash programmer software\n", TARNEL_VERSION);
}

void print_usage() {
    print_version();
    std::printf("Software for the FP51 programmer from ELV for the following\n");
    std::printf("microcontrollers: AT89C1051, AT89C2051, AT89C4051, AT89C51 and AT89C52.\n");
    std::printf("Free software under the MIT licence; see the file LICENSE.\n");
    std::printf("This program comes with ABSOLUTELY NO WARRANTY.\n");
    std::printf("Syntax: tarnel [options]\n");
    std::printf("Options:\n");
    std::printf("  -e            Erase flash ROM\n");
    std::printf("  -p file       Program the flash with binary file\n");
    std::printf("  -ph file      Program the flash with intel hex file\n");
    std::printf("  -r file       Read flash and store in binary file\n");
    std::printf("  -v file       Verify flash against binary file\n");
    std::printf("  -vh file      Verify flash against intel hex file\n");
    std::printf("  -l [1][2][3]  Program the specified lockbits\n");
    std::printf("  -i            Show info about the uC\n");
    std::printf("  -io ioport    Set the address of the parallel port (in hex)\n");
    std::printf("                Default address is 378\n");
    std::printf("  -install      Install giveio.sys driver\n");
    std::printf("  -remove       Remove giveio.sys driver\n");
#ifdef TARNEL_INPOUT
    std::printf("  -inpout       Reach the port through InpOut32's inpout32.dll\n");
#else
    std::printf("  -dev device   Use the parallel port through ppdev (e.g. /dev/parport0)\n");
    std::printf("                instead of -io; needs no root\n");
#endif
    std::printf("  -sim type     Use the simulated board with a chip of this type\n");
    std::printf("                (AT89C1051 ... AT89C52, -5 variants, empty, absent)\n");
    std::printf("  -simstate f   Keep the simulated chip in file f between runs\n");
    std::printf("  -simtrace f   Write the simulated port traffic to VCD file f\n");
    std::printf("  --version     Show the version and exit\n");
    std::printf("  -F            Run the actions even if the chip is not recognised\n");
    std::printf("  -b            Check that the flash is blank\n");
    std::printf("  -c type       Stop unless the socket holds this chip type\n");
    std::printf("  -rh file      Read flash and store in intel hex file\n");
}
