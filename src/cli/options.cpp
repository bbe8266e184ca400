// The option table, the parser and the usage text it drives.
#include "cli/cli.h"
#include "board/chips.h"
#include "sim/sim.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#ifdef TARNEL_INPOUT
constexpr Platform this_build = on_windows;
#else
constexpr Platform this_build = on_linux;
#endif

// -io takes a base-16 number by the string-to-long rules. The base and the
// two registers after it must lie in 100 to FFFF: below are the DMA,
// interrupt and keyboard controllers, above the registers would wrap to 0.
int store_port(Options& out, const char* value, std::string& message) {
    char* end = nullptr;
    long number = std::strtol(value, &end, 16);
    // An empty value (or blanks alone) is no address.
    if (end == value) {
        message = "error: -io needs numeric argument.\n";
        return 1;
    }
    if (*end != '\0') {
        // Kept although malformed (the run ends on the message). Clamp as a
        // 32-bit long would, so every platform cuts the same value.
        number = std::min<long>(std::max<long>(number, INT32_MIN), INT32_MAX);
        out.port_base = static_cast<uint16_t>(static_cast<unsigned long>(number) & 0xFFFFu);
        message = "error: -io needs numeric argument.\n";
        return 1;
    }
    const char* first = value + std::strspn(value, " \t\n\v\f\r");
    if (*first == '+' || *first == '-' || number < lowest_port_base ||
        number > highest_port_base) {
        message = std::string("error: -io ") + value +
                  " is not a parallel port address (100 to FFFD).\n";
        return 1;
    }
    out.port_base = static_cast<uint16_t>(number);
    return 0;
}

// -l takes the digits 1, 2 and 3, at least one.
int store_lock(Options& out, const char* value, std::string& message) {
    if (*value == '\0' || std::strspn(value, "123") != std::strlen(value)) {
        message = "error: -l needs lock bits 1, 2 or 3.\n";
        return 1;
    }
    out.lock_bit1 = std::strchr(value, '1') != nullptr;
    out.lock_bit2 = std::strchr(value, '2') != nullptr;
    out.lock_bit3 = std::strchr(value, '3') != nullptr;
    return 0;
}

int store_sim_type(Options&, const char* value, std::string& message) {
    if (sim_find_type(value) >= 0)
        return 0;
    message = std::string("error: unknown chip type '") + value + "' for -sim.\n" +
              sim_type_names() + "\n";
    return 1;
}

bool same_text(const char* a, size_t a_length, const char* b) {
    if (std::strlen(b) != a_length)
        return false;
    for (size_t k = 0; k < a_length; ++k)
        if (std::toupper(static_cast<unsigned char>(a[k])) !=
            std::toupper(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// A -c name against a chip name: 0 no match, 1 the name alone, 5 with -5.
int chip_name_match(const char* item, size_t length, const char* name) {
    if (same_text(item, length, name))
        return 1;
    const size_t base = std::strlen(name);
    if (length == base + 2 && same_text(item, base, name) && std::memcmp(item + base, "-5", 2) == 0)
        return 5;
    return 0;
}

bool known_chip(const char* item, size_t length) {
    for (const ChipType& type : chip_types)
        if (chip_name_match(item, length, type.name) != 0)
            return true;
    return false;
}

int store_chip_list(Options&, const char* value, std::string& message) {
    for (const char* item = value;; ++item) {
        const size_t length = std::strcspn(item, ",");
        if (!known_chip(item, length)) {
            message = "error: unknown chip type '" + std::string(item, length) +
                      "' for -c.\nknown types:";
            for (const ChipType& type : chip_types)
                message += std::string(" ") + type.name + " " + type.name_5v;
            message += "\n";
            return 1;
        }
        item += length;
        if (*item == '\0')
            return 0;
    }
}

int store_program_records(Options& options, const char*, std::string&) {
    options.program_as = ImageInput::records;
    return 0;
}

int store_verify_records(Options& options, const char*, std::string&) {
    options.verify_as = ImageInput::records;
    return 0;
}

constexpr const char* program_role = "the file to program";
constexpr const char* verify_role = "the file to verify against";

// The usage text prints the rows in this order: the seed's options first, as
// its users know them, then each added one after those before it.
const OptionRow option_table[] = {
    {"-e", OptionValue::none, "  -e            Erase flash ROM\n", on_all, on_all, &Options::erase,
     nullptr, nullptr, nullptr, nullptr, nullptr, true},
    {"-p", OptionValue::file, "  -p file       Program the flash with binary file\n", on_all,
     on_all, &Options::program, &Options::program_file, &Options::program_at, nullptr,
     program_role, nullptr, true},
    {"-ph", OptionValue::file, "  -ph file      Program the flash with intel hex file\n", on_all,
     on_all, &Options::program, &Options::program_file, &Options::program_at,
     store_program_records, program_role, nullptr, true},
    {"-r", OptionValue::file, "  -r file       Read flash and store in binary file\n", on_all,
     on_all, &Options::read, &Options::read_file, &Options::read_at, nullptr, nullptr, nullptr,
     true},
    // Both verify options are -v to their messages, as they always were.
    {"-v", OptionValue::file, "  -v file       Verify flash against binary file\n", on_all, on_all,
     &Options::verify, &Options::verify_file, &Options::verify_at, nullptr, verify_role,
     nullptr, true},
    {"-vh", OptionValue::file, "  -vh file      Verify flash against intel hex file\n", on_all,
     on_all, &Options::verify, &Options::verify_file, &Options::verify_at, store_verify_records,
     verify_role, "-v", true},
    {"-l", OptionValue::lock_digits, "  -l [1][2][3]  Program the specified lockbits\n", on_all,
     on_all, &Options::lock, nullptr, nullptr, store_lock, nullptr, nullptr, true},
    // Every run shows the chip; -i asks for nothing more.
    {"-i", OptionValue::none, "  -i            Show info about the uC\n", on_all, on_all, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"-io", OptionValue::address,
     "  -io ioport    Set the address of the parallel port (in hex)\n"
     "                Default address is 378\n",
     on_all, on_all, &Options::port_given, nullptr, nullptr, store_port, nullptr, nullptr, false},
    // Taken on Linux too, where the run refuses them by name.
    {"-install", OptionValue::none, "  -install      Install giveio.sys driver\n", on_all,
     on_windows, &Options::keep_driver, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"-remove", OptionValue::none, "  -remove       Remove giveio.sys driver\n", on_all, on_windows,
     &Options::remove_requested, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"-inpout", OptionValue::none,
     "  -inpout       Reach the port through InpOut32's inpout32.dll\n", on_windows, on_windows,
     &Options::inpout, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"-dev", OptionValue::device,
     "  -dev device   Use the parallel port through ppdev (e.g. /dev/parport0)\n"
     "                instead of -io; needs no root\n",
     on_all, on_linux, nullptr, &Options::device, nullptr, nullptr, nullptr, nullptr, false},
    {"-sim", OptionValue::chip_type,
     "  -sim type     Use the simulated board with a chip of this type\n"
     "                (AT89C1051 ... AT89C52, -5 variants, empty, absent)\n",
     on_all, on_all, nullptr, &Options::sim_type, nullptr, store_sim_type, nullptr, nullptr, false},
    {"-simstate", OptionValue::file,
     "  -simstate f   Keep the simulated chip in file f between runs\n", on_all, on_all, nullptr,
     &Options::sim_state, &Options::state_at, nullptr, nullptr, nullptr, false},
    {"-simtrace", OptionValue::file,
     "  -simtrace f   Write the simulated port traffic to VCD file f\n", on_all, on_all, nullptr,
     &Options::sim_trace, &Options::trace_at, nullptr, nullptr, nullptr, false},
    {"-t", OptionValue::none, nullptr, on_all, on_all, &Options::timing, nullptr, nullptr, nullptr,
     nullptr, nullptr, false},
    {"-h", OptionValue::none, nullptr, on_all, on_all, &Options::show_help, nullptr, nullptr,
     nullptr, nullptr, nullptr, false},
    {"-help", OptionValue::none, nullptr, on_all, on_all, &Options::show_help, nullptr, nullptr,
     nullptr, nullptr, nullptr, false},
    {"--help", OptionValue::none, nullptr, on_all, on_all, &Options::show_help, nullptr, nullptr,
     nullptr, nullptr, nullptr, false},
    {"--version", OptionValue::none, "  --version     Show the version and exit\n", on_all, on_all,
     &Options::show_version, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"-F", OptionValue::none,
     "  -F            Run the actions even if the chip is not recognised\n", on_all, on_all,
     &Options::force, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"-b", OptionValue::none, "  -b            Check that the flash is blank\n", on_all, on_all,
     &Options::blank_check, nullptr, nullptr, nullptr, nullptr, nullptr, true},
    {"-c", OptionValue::chip_list,
     "  -c type,...   Stop unless the socket holds one of these chip types\n", on_all, on_all,
     nullptr, &Options::expected_chip, nullptr, store_chip_list, nullptr, nullptr, false},
    {"-rh", OptionValue::file, "  -rh file      Read flash and store in intel hex file\n", on_all,
     on_all, nullptr, &Options::read_hex_file, &Options::read_hex_at, nullptr, nullptr, nullptr,
     true},
    {"-n", OptionValue::none, "  -n            Show what would be done; change nothing\n",
     on_all, on_all, &Options::dry_run, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"-loop", OptionValue::none, "  -loop         Do the actions on chip after chip, with a prompt\n",
     on_all, on_all, &Options::loop, nullptr, nullptr, nullptr, nullptr, nullptr, true},
    {"-serial", OptionValue::text,
     "  -serial a:n:f Program a serial number from file f: n bytes at address a\n"
     "                (ADDR:LEN:FILE, with :le after it for the low byte first)\n",
     on_all, on_all, nullptr, &Options::serial, &Options::serial_at, nullptr, nullptr, nullptr,
     true},
    {"-log", OptionValue::file, "  -log file     Append a CSV line for each chip to the file\n",
     on_all, on_all, nullptr, &Options::log_file, &Options::log_at, nullptr, nullptr, nullptr,
     true},
    {"-sum", OptionValue::none, "  -sum          Show CRC-32 and sum of the flash and the files\n",
     on_all, on_all, &Options::sum, nullptr, nullptr, nullptr, nullptr, nullptr, true},
    {"-ports", OptionValue::none, "  -ports        List the parallel ports of this machine\n",
     on_all, on_all, &Options::list_ports, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"-check", OptionValue::none,
     "  -check        Check the board step by step and name what does not answer\n", on_all, on_all,
     &Options::board_check, nullptr, nullptr, nullptr, nullptr, nullptr, false},
    {"-trace", OptionValue::file,
     "  -trace f      Write the port's registers, as the run drives them, to VCD file f\n", on_all,
     on_all, nullptr, &Options::trace, &Options::port_trace_at, nullptr, nullptr, nullptr, false},
};
constexpr size_t option_count = sizeof option_table / sizeof option_table[0];

// This build's rows by the length of their names and the character after
// the dash, each key's rows chained in table order: a lookup compares the
// argument with one name, or a few, never with every row.
struct RowIndex {
    static constexpr size_t longest = 15;
    uint8_t first[longest + 1][128]; // 1 + the key's first row; 0: none
    uint8_t next[option_count];      // 1 + the next row of the same key; 0: none
};

RowIndex row_index() {
    RowIndex index{};
    uint8_t* last[RowIndex::longest + 1][128] = {};
    for (size_t r = 0; r < option_count; ++r) {
        const char* name = option_table[r].name;
        const size_t n = std::strlen(name);
        if (!(option_table[r].exists_on & this_build) || n < 2 || n > RowIndex::longest)
            continue;
        uint8_t*& tail = last[n][name[1] & 0x7F];
        *(tail ? tail : &index.first[n][name[1] & 0x7F]) = static_cast<uint8_t>(r + 1);
        tail = &index.next[r];
    }
    return index;
}

// The row of an option this build takes, or null.
const OptionRow* find_row(const char* name) {
    static const RowIndex index = row_index();
    // Every name is a dash and more, in plain ASCII.
    if (name[0] != '-' || name[1] == '\0' || static_cast<unsigned char>(name[1]) > 0x7F)
        return nullptr;
    const size_t n = strnlen(name, RowIndex::longest + 1);
    if (n > RowIndex::longest)
        return nullptr;
    for (uint8_t r = index.first[n][static_cast<unsigned char>(name[1])]; r; r = index.next[r - 1]) {
        const char* candidate = option_table[r - 1].name;
        size_t same = 2;
        while (same < n && candidate[same] == name[same])
            ++same;
        if (same == n)
            return &option_table[r - 1];
    }
    return nullptr;
}

// The words of the "needs ..." message when the value is missing.
const char* missing_value(OptionValue kind) {
    switch (kind) {
    case OptionValue::file:
        return "filename";
    case OptionValue::chip_type:
    case OptionValue::chip_list:
        return "chip type";
    case OptionValue::address:
        return "argument";
    case OptionValue::lock_digits:
        return "parameter";
    case OptionValue::device:
        return "device name";
    case OptionValue::none:
    case OptionValue::text:
        break;
    }
    return "a value";
}

bool given_as(const bool* given, const char* name) {
    const OptionRow* row = find_row(name);
    return row && given[row - option_table];
}

// Besides the actions, what neither -t nor -check would heed: the chip
// choices and the dry run.
bool about_the_chip(const OptionRow& row) {
    static const char* const names[] = {"-c", "-F", "-n"};
    for (const char* name : names)
        if (std::strcmp(row.name, name) == 0)
            return true;
    return row.action;
}

} // namespace

const OptionRow* option_rows(size_t* count) {
    *count = option_count;
    return option_table;
}

bool changes_chip(const Options& options) {
    return options.erase || options.program || options.lock;
}

const char* input_option(ImageInput as, bool verify) {
    const char* Options::*file = verify ? &Options::verify_file : &Options::program_file;
    for (const OptionRow& row : option_table)
        if (row.text == file && (row.store != nullptr) == (as == ImageInput::records))
            return row.name;
    return "";
}

bool is_option_name(const char* text) {
    return find_row(text) != nullptr;
}

namespace {

// What the command line has given so far: the rows by index into the
// table, the first action, and the first action or option of the chip's.
struct Given {
    bool rows[option_count];
    const char* first_action;
    const char* first_for_chip;
};

// The argument at `i`, with its value when it takes one, into `out`; false
// after its message.
bool take_option(int argc, char** argv, int& i, Options& out, Given& taken) {
    bool* const given = taken.rows;
    const char* arg = argv[i];
    const OptionRow* row = find_row(arg);
    if (!row) {
        std::printf("error: unknown argument '%s'.\n", arg);
        return false;
    }
    const char* value = nullptr;
    if (row->value != OptionValue::none) {
        // An option name is a forgotten value, so `-r -e` writes no file -e.
        if (i + 1 < argc && !is_option_name(argv[i + 1]))
            value = argv[++i];
        // -io and -l say themselves what an empty value lacks.
        const bool own_empty_message =
            row->value == OptionValue::address || row->value == OptionValue::lock_digits;
        if (!value || (*value == '\0' && !own_empty_message)) {
            std::printf("error: %s needs %s.\n", row->says ? row->says : row->name,
                        missing_value(row->value));
            return false;
        }
    }
    const size_t index = static_cast<size_t>(row - option_table);
    if (given[index]) {
        std::printf("error: %s given twice.\n", row->name);
        return false;
    }
    given[index] = true;
    if (row->role) {
        const OptionRow* other = nullptr;
        for (size_t k = 0; k < option_count && !other; ++k)
            if (k != index && given[k] && option_table[k].role == row->role)
                other = &option_table[k];
        if (other) {
            std::printf("error: %s and %s both name %s.\n", other->name, row->name, row->role);
            return false;
        }
    }
    if (row->action && !taken.first_action)
        taken.first_action = row->name;
    if (about_the_chip(*row) && !taken.first_for_chip)
        taken.first_for_chip = row->name;
    std::string message;
    if (row->store && row->store(out, value, message) != 0) {
        std::fputs(message.c_str(), stdout);
        return false;
    }
    if (row->flag)
        out.*(row->flag) = 1;
    if (row->text)
        out.*(row->text) = value;
    if (row->at)
        out.*(row->at) = i;
    return true;
}

// The options that do not go together; false after the message of each.
bool options_agree(const Given& taken) {
    const bool* const given = taken.rows;
    const char* const first_action = taken.first_action;
    const char* const first_for_chip = taken.first_for_chip;
    bool agree = true;
    const int ports = given_as(given, "-sim") + given_as(given, "-dev") + given_as(given, "-io");
    if (ports > 1) {
        std::printf("error: -sim, -dev and -io each choose the port; give one.\n");
        agree = false;
    }
    // InpOut32 reaches the port at -io's address; the other two are no port.
    if (given_as(given, "-inpout") && (given_as(given, "-sim") || given_as(given, "-dev"))) {
        std::printf("error: -inpout reaches the port at -io; it does not go with -sim or -dev.\n");
        agree = false;
    }
    const bool check = given_as(given, "-check");
    if (given_as(given, "-ports") && (first_action || check)) {
        std::printf("error: -ports lists the ports and ends; it does not go with %s.\n",
                    first_action ? first_action : "-check");
        agree = false;
    }
    // Without the simulated board they would be ignored, and a run meant for
    // it would go to the real port.
    for (const char* sim_only : {"-simstate", "-simtrace"}) {
        if (given_as(given, sim_only) && !given_as(given, "-sim")) {
            std::printf("error: %s works on the simulated board; it goes only with -sim.\n",
                        sim_only);
            agree = false;
        }
    }
    if (given_as(given, "-t") && first_for_chip && !check) {
        std::printf("error: -t runs the timing self-test alone; it does not go with %s.\n",
                    first_for_chip);
        agree = false;
    }
    // The check measures the delay itself, and -remove would end the run
    // before it.
    const char* beside_check = first_for_chip               ? first_for_chip
                               : given_as(given, "-t")      ? "-t"
                               : given_as(given, "-remove") ? "-remove"
                                                            : nullptr;
    if (check && beside_check) {
        std::printf("error: -check runs the board check alone; it does not go with %s.\n",
                    beside_check);
        agree = false;
    }
    return agree;
}

} // namespace

ParseResult parse_options(int argc, char** argv, Options& out) {
    out = Options{};
    out.port_base = default_port_base;
    if (argc <= 1)
        return ParseResult::usage;

    bool fault = false;
    Given taken{};
    for (int i = 1; i < argc; ++i)
        if (!take_option(argc, argv, i, out, taken))
            fault = true;
    if (!options_agree(taken))
        fault = true;
    if (fault)
        return ParseResult::usage;
    return out.show_help ? ParseResult::help : ParseResult::run;
}

bool expected_chip_matches(const char* list, const char* held_name, int vpp_volts) {
    if (!held_name || *held_name == '\0')
        return false;
    for (const char* item = list;; ++item) {
        const size_t length = std::strcspn(item, ",");
        const int match = chip_name_match(item, length, held_name);
        if (match == 1 || (match == 5 && vpp_volts == 5))
            return true;
        item += length;
        if (*item == '\0')
            return false;
    }
}

void print_version() {
    std::printf("tarnel %s, FP51 flash programmer software\n", TARNEL_VERSION);
}

void print_usage_for(Platform build) {
    print_version();
    std::printf("Software for the FP51 programmer from ELV for the following\n");
    std::printf("microcontrollers: ");
    for (int i = 0; i < chip_type_count; ++i) {
        const char* before = i + 1 < chip_type_count ? ", " : " and ";
        std::printf("%s%s", i == 0 ? "" : before, chip_types[i].name);
    }
    std::printf(".\n");
    // The file that build's user has: the zip holds LICENSE.txt, the package
    // installs the licence as its copyright file, a source tree has LICENSE.
    std::printf("Free software under the MIT licence; see the file %s.\n",
                build == on_windows ? "LICENSE.txt"
                                    : "LICENSE (installed: /usr/share/doc/tarnel/copyright)");
    std::printf("This program comes with ABSOLUTELY NO WARRANTY.\n");
    std::printf("Syntax: tarnel [options]\n");
    std::printf("Options:\n");
    for (const OptionRow& row : option_table) {
        if (row.usage && (row.usage_on & build))
            std::printf("%s", row.usage);
        // Linux reaches for ppdev first; the seed's -io lines stay as they are.
        if (std::strcmp(row.name, "-io") == 0 && (build & on_linux))
            std::printf("                (Linux: /dev/parport0 through ppdev when it exists)\n");
    }
}

void print_usage() {
    print_usage_for(this_build);
}
