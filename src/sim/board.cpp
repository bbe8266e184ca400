// The FP51 board and the chip in its socket, reacting to port register
// accesses on the virtual clock.
#include "sim/board.h"

#include "board/fp51.h"

#include <cstdio>
#include <cstring>

const char* const sim_type_names[] = {
    "AT89C1051", "AT89C1051-5", "AT89C2051", "AT89C2051-5", "AT89C4051", "AT89C4051-5",
    "AT89C51",   "AT89C51-5",   "AT89C52",   "AT89C52-5",   "empty",     "absent",
};
const int sim_type_count = sizeof sim_type_names / sizeof sim_type_names[0];

namespace {

// In the order of sim_type_names.
const SimChipType chip_types[] = {
    {"AT89C1051", sim_kind_chip, 0x11, 0xFF, 1024, 1, 1200},
    {"AT89C1051-5", sim_kind_chip, 0x11, 0x05, 1024, 1, 1200},
    {"AT89C2051", sim_kind_chip, 0x21, 0xFF, 2048, 1, 1200},
    {"AT89C2051-5", sim_kind_chip, 0x21, 0x05, 2048, 1, 1200},
    {"AT89C4051", sim_kind_chip, 0x41, 0xFF, 4096, 1, 1200},
    {"AT89C4051-5", sim_kind_chip, 0x41, 0x05, 4096, 1, 1200},
    {"AT89C51", sim_kind_chip, 0x51, 0xFF, 4096, 0, 1500},
    {"AT89C51-5", sim_kind_chip, 0x51, 0x05, 4096, 0, 1500},
    {"AT89C52", sim_kind_chip, 0x52, 0xFF, 8192, 0, 1500},
    {"AT89C52-5", sim_kind_chip, 0x52, 0x05, 8192, 0, 1500},
    {"empty", sim_kind_empty, 0, 0, sim_max_flash, 0, 0},
    {"absent", sim_kind_absent, 0, 0, sim_max_flash, 0, 0},
};
static_assert(sizeof chip_types / sizeof chip_types[0] ==
                  sizeof sim_type_names / sizeof sim_type_names[0],
              "one record per type name");

// 10 ms erase pulse and 1 us for any other PROG pulse.
constexpr int64_t erase_pulse_counts = 10000 * sim_counts_per_us;
constexpr int64_t min_pulse_counts = sim_counts_per_us;

int opened;
const char* state_path;

uint8_t reverse(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

int chip_in_socket() {
    return sim_board.type->kind == sim_kind_chip;
}

// Powered, reachable through the socket drivers, and held in programming
// mode by its VPP pin (RST on the 20-pin chips, EA on the 40-pin ones):
// otherwise the chip would run its program and its pins mean nothing here.
int chip_listening() {
    const SimLines& l = sim_board.lines;
    return chip_in_socket() && l.vcc && l.drivers && l.vpp > 0;
}

// The chip's P1 (20-pin) or P0 (40-pin) bits as seen on the board's lines.
uint8_t to_board(uint8_t chip_bits) {
    return sim_board.type->twenty_pin ? reverse(chip_bits) : chip_bits;
}

uint8_t signature_byte(int address) {
    const SimChipType& t = *sim_board.type;
    const int position = t.twenty_pin ? address : address - 0x30;
    switch (position) {
    case 0:
        return signature_atmel;
    case 1:
        return t.device;
    case 2:
        return t.volt;
    default:
        return 0xFF;
    }
}

// What the chip drives onto its data pins, 0xFF when its outputs are off.
uint8_t chip_output() {
    if (!chip_listening())
        return 0xFF;
    const int address = sim_board.lines.address;
    switch (sim_board.lines.mode) {
    case mode_signature:
        return signature_byte(address);
    case mode_read_code: {
        if (sim_board.lock_bits & 0x02)
            return 0x00;
        uint8_t cell = sim_cell(address);
        // Data polling: bit 7 inverted until the write is done.
        if (sim_board.now < sim_board.busy_until && address == sim_board.busy_address)
            cell ^= 0x80;
        return cell;
    }
    default:
        return 0xFF;
    }
}

// The data lines as the board reads them: pull-ups, with whichever side
// drives a bit low winning.
uint8_t board_data_lines() {
    uint8_t lines = to_board(chip_output());
    if (sim_board.select & sel_drive_data)
        lines &= sim_board.latch[6];
    return lines;
}

// The data pins as the chip sees them for a write.
uint8_t chip_data_pins() {
    if (sim_board.select & sel_drive_data)
        return to_board(sim_board.latch[6]); // the wiring is its own inverse
    return 0xFF;
}

void prog_pulse(int64_t width) {
    SimBoard& b = sim_board;
    const SimChipType& t = *b.type;
    if (width < min_pulse_counts || b.now < b.busy_until)
        return;
    const int vpp_ok = t.volt == 0x05 ? b.lines.vpp >= 1 : b.lines.vpp == 2;
    if (!vpp_ok)
        return;
    switch (b.lines.mode) {
    case mode_write_code:
        if (b.lock_bits & 0x01)
            return;
        b.flash[b.lines.address] &= chip_data_pins();
        b.busy_until = b.now + b.write_time_us * sim_counts_per_us;
        b.busy_address = b.lines.address;
        break;
    case mode_erase:
        if (width >= erase_pulse_counts) {
            std::memset(b.flash, 0xFF, sizeof b.flash);
            b.lock_bits = 0;
        }
        break;
    case mode_lock_bit1:
        b.lock_bits |= 0x01;
        break;
    case mode_lock_bit2:
        b.lock_bits |= 0x02;
        break;
    case mode_lock_bit3:
        if (!t.twenty_pin)
            b.lock_bits |= 0x04;
        break;
    default:
        break;
    }
}

// Decodes the registers into socket lines and lets the chip react to the
// edges it sees.
void update_lines() {
    SimBoard& b = sim_board;
    SimLines& l = b.lines;
    const uint8_t l2 = b.latch[2];
    const uint8_t l3 = b.latch[3];
    l.select = b.select;
    l.latch1 = b.latch[1];
    l.latch2 = l2;
    l.latch3 = l3;
    l.latch6 = b.latch[6];
    l.vcc = (l2 & l2_vcc) != 0;
    l.vpp = (l2 & l2_vpp_12v) ? 2 : (l2 & l2_vpp_high) ? 1 : 0;
    l.prog = (l3 & l3_write_strobe) && (l3 & l3_prog) && (b.select & sel_prog);
    l.xtal1 = (l3 & l3_xtal) != 0;
    l.mode = (l3 & l3_mode_mask) >> l3_mode_shift;
    l.drivers = (l3 & l3_drivers) != 0;

    const int size = b.type->flash_size;
    if (!chip_in_socket() || !l.vcc || !l.drivers) {
        // An unpowered chip forgets its counter and any write in progress.
        b.counter = 0;
        b.busy_until = 0;
        b.prog_low_since = -1;
        b.seen_vpp = b.seen_xtal1 = b.seen_prog = 0;
    } else {
        if (b.type->twenty_pin && l.vpp > 0) {
            if (b.seen_vpp == 0)
                b.counter = 0; // RST rising edge
            else if (l.xtal1 && !b.seen_xtal1)
                b.counter = (b.counter + 1) % size;
        }
        b.seen_vpp = l.vpp;
        b.seen_xtal1 = l.xtal1;
    }
    if (b.type->twenty_pin)
        l.address = b.counter;
    else
        l.address = ((l2 & l2_address_high) << 8 | b.latch[1]) & (size - 1);

    if (chip_in_socket() && l.vcc && l.drivers) {
        // Only a low phase the chip saw begin counts as a pulse.
        if (!l.prog && b.seen_prog) {
            b.prog_low_since = b.now;
        } else if (l.prog && !b.seen_prog && b.prog_low_since >= 0) {
            const int64_t width = b.now - b.prog_low_since;
            b.prog_low_since = -1;
            prog_pulse(width);
        }
        b.seen_prog = l.prog;
    }
}

void write_control(uint8_t value) {
    SimBoard& b = sim_board;
    const uint8_t rising = static_cast<uint8_t>(value & ~b.control);
    b.control = value;
    if (b.type->kind == sim_kind_absent)
        return;
    if (!(value & ctl_reset_n)) {
        b.select = 0;
        b.latch[1] = b.latch[2] = b.latch[3] = b.latch[6] = 0;
    } else {
        if (rising & ctl_select_strobe)
            b.select = b.data;
        if (rising & ctl_channel_strobe) {
            const int channel = b.select & sel_channel_mask;
            if (channel == ch_address_low || channel == ch_control || channel == ch_mode ||
                channel == ch_data)
                b.latch[channel] = b.data;
        }
    }
    update_lines();
}

uint8_t read_status() {
    const SimBoard& b = sim_board;
    if (b.type->kind == sim_kind_absent)
        return 0xFF;
    const int channel = b.select & sel_channel_mask;
    const int reading =
        (b.control & ctl_channel_strobe) && (channel == ch_data_high || channel == ch_data_low);
    uint8_t status = 0x07 | 0x38;
    int bit6 = !(b.control & ctl_loopback);
    if (reading) {
        const uint8_t lines = board_data_lines();
        const uint8_t nibble = channel == ch_data_high ? lines >> 4 : lines & 0x0F;
        const uint8_t inverted = static_cast<uint8_t>(~nibble & 0x0F);
        status = static_cast<uint8_t>(0x07 | (inverted & 0x07) << 3);
        bit6 = inverted >> 3;
    }
    if (b.select & sel_ready)
        bit6 = sim_chip_ready();
    return static_cast<uint8_t>(status | bit6 << 6);
}

// A board just plugged in: registers as after power-on, the given socket.
SimBoard fresh_board(const SimChipType* type) {
    SimBoard b;
    std::memset(&b, 0, sizeof b);
    b.type = type;
    b.control = ctl_reset_n;
    b.prog_low_since = -1;
    b.status_read = -1;
    return b;
}

void reset_board(const SimChipType* type) {
    sim_board = fresh_board(type);
    sim_chip_new();
    update_lines();
}

} // namespace

// Until a run opens it, nothing answers on the port.
SimBoard sim_board = fresh_board(&chip_types[sizeof chip_types / sizeof chip_types[0] - 1]);

void sim_chip_new() {
    SimBoard& b = sim_board;
    std::memset(b.flash, 0xFF, sizeof b.flash);
    std::memset(b.stuck_mask, 0, sizeof b.stuck_mask);
    std::memset(b.stuck_value, 0, sizeof b.stuck_value);
    b.lock_bits = 0;
    b.write_time_us = b.type->write_time_us;
    b.busy_until = 0;
}

const SimChipType* sim_chip_type(int index) {
    return &chip_types[index];
}

int sim_find_type(const char* name) {
    for (int i = 0; i < sim_type_count; ++i)
        if (std::strcmp(name, sim_type_names[i]) == 0)
            return i;
    return -1;
}

void sim_print_type_names() {
    std::printf("known types:");
    for (int i = 0; i < sim_type_count; ++i)
        std::printf(" %s", sim_type_names[i]);
    std::printf("\n");
}

int sim_open(const char* type_name, const char* state_file, const char* trace_file) {
    if (opened) {
        sim_trace_discard();
        sim_state_unlock();
        opened = 0;
    }
    const int index = sim_find_type(type_name);
    if (index < 0) {
        std::printf("error: unknown chip type '%s' for -sim.\n", type_name);
        return -1;
    }
    reset_board(&chip_types[index]);
    if (state_file) {
        if (chip_types[index].kind != sim_kind_chip) {
            std::printf("error: -simstate needs a chip in the socket, not -sim %s\n", type_name);
            return -1;
        }
        if (sim_state_load(state_file) != 0) {
            sim_state_unlock();
            return -1;
        }
    }
    if (trace_file && sim_trace_open(trace_file) != 0) {
        sim_state_unlock();
        return -1;
    }
    state_path = state_file;
    opened = 1;
    return 0;
}

int sim_close() {
    if (!opened)
        return 0;
    opened = 0;
    int result = 0;
    if (sim_tracing && sim_trace_close() != 0)
        result = -1;
    if (state_path && sim_state_save(state_path) != 0)
        result = -1;
    sim_state_unlock();
    state_path = nullptr;
    return result;
}

uint8_t sim_port_read(uint16_t offset) {
    SimBoard& b = sim_board;
    ++b.stats.port_reads;
    uint8_t value = 0xFF;
    if (offset == 0)
        value = b.data; // the port's own output latch
    else if (offset == 1)
        value = read_status();
    else if (offset == 2)
        value = b.control;
    if (offset == 1)
        b.status_read = value;
    if (sim_tracing)
        sim_trace_sample(b.now);
    b.now += sim_counts_per_us;
    return value;
}

void sim_port_write(uint16_t offset, uint8_t value) {
    SimBoard& b = sim_board;
    ++b.stats.port_writes;
    if (offset == 0)
        b.data = value;
    else if (offset == 2)
        write_control(value);
    if (sim_tracing)
        sim_trace_sample(b.now);
    b.now += sim_counts_per_us;
}

int64_t sim_counter_read() {
    ++sim_board.stats.counter_reads;
    return ++sim_board.now;
}

void sim_counter_wait(int64_t ticks) {
    // What a loop of counter reads from a first read until `ticks` have
    // passed costs, taken in one step: every read is one count.
    const int64_t reads = 1 + (ticks > 1 ? ticks : 1);
    sim_board.stats.counter_reads += reads;
    sim_board.now += reads;
}

SimStats sim_stats() {
    SimStats s = sim_board.stats;
    s.virtual_counts = sim_board.now;
    return s;
}

SimLines sim_lines() {
    SimLines l = sim_board.lines;
    l.ready = sim_chip_ready();
    return l;
}

const uint8_t* sim_flash() {
    return sim_board.flash;
}
int sim_flash_size() {
    return chip_in_socket() ? sim_board.type->flash_size : 0;
}
int sim_lock_bits() {
    return sim_board.lock_bits;
}
