// The board record's setup and failure line, and the -sim types it is set
// up from.
#include "sim/board_record.h"

#include "board/fp51.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

// Until a run opens it, nothing answers on the port.
SimBoard::SimBoard()
    : type(sim_chip_type(sim_type_count - 1)), now(0), stats{}, data(0), control(ctl_reset_n),
      select(0), latch{}, status_read(-1), status_fixed(0xFF),
      status_source(sim_status_fixed), lines{}, seen_vpp(0), seen_xtal1(0), seen_prog(0),
      prog_low_since(-1), faults{}, flash{}, stuck_mask{}, stuck_value{}, lock_bits(0),
      write_time_us(0), counter(0), busy_until(0), busy_address(0), state_path(nullptr),
      state_lock(-1), opened(false), changed(false), chip_out(false) {}

// Two types a chip: its 12 V and its 5 V variant; then the empty socket and
// no board at all.
SimChipType sim_chip_type(int index) {
    if (index >= 2 * chip_type_count) {
        const bool empty = index == 2 * chip_type_count;
        return SimChipType{empty ? "empty" : "absent", empty ? sim_kind_empty : sim_kind_absent,
                           0, 0, sim_max_flash, 0, 0};
    }
    const ChipType& t = chip_types[index / 2];
    const bool five = index % 2 != 0;
    return SimChipType{five ? t.name_5v : t.name,
                       sim_kind_chip,
                       t.device,
                       five ? volt_byte_5v : volt_byte_12v,
                       t.flash_size,
                       t.twenty_pin ? 1 : 0,
                       t.write_time_us};
}

const char* sim_type_name(int index) {
    return sim_chip_type(index).name;
}

// As -c does, -sim takes a name in any case: at89c2051 is the AT89C2051.
static bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

int sim_find_type(const char* name) {
    for (int i = 0; i < sim_type_count; ++i)
        if (same_name(name, sim_type_name(i)))
            return i;
    return -1;
}

std::string sim_type_names() {
    std::string names = "known types:";
    for (int i = 0; i < sim_type_count; ++i)
        names += std::string(" ") + sim_type_name(i);
    return names;
}

int sim_fail(SimBoard& b, const char* format, ...) {
    char line[8192]; // room for two whole paths and a reason
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    b.error = line;
    return -1;
}

const char* sim_error(const SimBoard& b) {
    return b.error.c_str();
}

std::string sim_error_lines(const SimBoard& b) {
    std::string lines;
    size_t start = 0;
    for (;;) {
        const size_t end = b.error.find('\n', start);
        lines += "error: " + b.error.substr(start, end - start) + "\n";
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}
