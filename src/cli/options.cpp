// Option parsing and the usage text.
#include "cli/cli.h"
#include "sim/sim.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Options options;
RunState run_state;

void reset_options() {
    options = Options{};
    options.port_base = default_port_base;
}

namespace {

// The value of option i, or null when it is the last argument. Values are not
// consumed: the caller's loop still examines the next argument on its own.
const char* value_of(int argc, char** argv, int i) {
    return i + 1 < argc ? argv[i + 1] : nullptr;
}

// -io takes a base-16 number by the string-to-long rules; the low 16 bits
// are the port base. Returns nonzero when the value is not a clean number.
int parse_port(const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 16);
    // Clamp as a 32-bit long would, so every platform cuts the same value.
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    // An empty value (or blanks alone) is no address: 0 would be the DMA
    // controller's registers.
    if (end == text)
        return 1;
    options.port_base = static_cast<uint16_t>(static_cast<unsigned long>(value) & 0xFFFFu);
    return *end != '\0';
}

} // namespace

int parse_options(int argc, char** argv) {
    reset_options();
    if (argc <= 1)
        return 1;

    int show_usage = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = value_of(argc, argv, i);
        auto is = [arg](const char* name) { return std::strcmp(arg, name) == 0; };

        if (is("-e")) {
            options.erase = 1;
        } else if (is("-io")) {
            if (!value) {
                std::printf("error: -io needs argument.\n");
                show_usage = 1;
            } else if (parse_port(value)) {
                std::printf("error: -io needs numeric argument.\n");
                show_usage = 1;
            }
        } else if (is("-p") || is("-ph")) {
            if (!value) {
                std::printf("error: %s needs filename.\n", arg);
                show_usage = 1;
            } else {
                options.program_binary = is("-p");
                options.program_hex = is("-ph");
                options.program_file = value;
            }
        } else if (is("-r")) {
            if (!value) {
                std::printf("error: -r needs filename.\n");
                show_usage = 1;
            } else {
                options.read = 1;
                options.read_file = value;
            }
        } else if (is("-v") || is("-vh")) {
            if (!value) {
                std::printf("error: -v needs filename.\n");
                show_usage = 1;
            } else {
                options.verify_binary = is("-v");
                options.verify_hex = is("-vh");
                options.verify_file = value;
            }
        } else if (is("-l")) {
            if (!value) {
                std::printf("error: -l needs parameter.\n");
                show_usage = 1;
            } else {
                options.lock = 1;
                options.lock_bit1 |= std::strchr(value, '1') != nullptr;
                options.lock_bit2 |= std::strchr(value, '2') != nullptr;
                options.lock_bit3 |= std::strchr(value, '3') != nullptr;
            }
        } else if (is("-install")) {
            options.keep_driver = 1;
        } else if (is("-remove")) {
            options.remove_requested = 1;
        } else if (is("-t")) {
            options.timing = 1;
        } else if (is("--help")) {
            show_usage = 1;
        } else if (is("--version")) {
            options.show_version = 1;
        } else if (is("-sim")) {
            if (!value) {
                std::printf("error: -sim needs chip type.\n");
                show_usage = 1;
            } else if (sim_find_type(value) < 0) {
                std::printf("error: unknown chip type '%s' for -sim.\n", value);
                sim_print_type_names();
                show_usage = 1;
            } else {
                options.sim_type = value;
            }
        } else if (is("-simstate")) {
            if (!value) {
                std::printf("error: -simstate needs filename.\n");
                show_usage = 1;
            } else {
                options.sim_state = value;
            }
        } else if (is("-simtrace")) {
            if (!value) {
                std::printf("error: -simtrace needs filename.\n");
                show_usage = 1;
            } else {
                options.sim_trace = value;
            }
        } else if (is("-dev")) {
            if (!value) {
                std::printf("error: -dev needs device name.\n");
                show_usage = 1;
            } else {
                options.device = value;
            }
        }
        // Anything else, values included, is ignored.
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
    std::printf("  -dev device   Use the parallel port through ppdev (e.g. /dev/parport0)\n");
    std::printf("                instead of -io; needs no root\n");
    std::printf("  -sim type     Use the simulated board with a chip of this type\n");
    std::printf("                (AT89C1051 ... AT89C52, -5 variants, empty, absent)\n");
    std::printf("  -simstate f   Keep the simulated chip in file f between runs\n");
    std::printf("  -simtrace f   Write the simulated port traffic to VCD file f\n");
    std::printf("  --version     Show the version and exit\n");
}
