// The FP51 board and the chip in its socket, reacting to port register
// accesses on the virtual clock.
#include "board/chips.h"
#include "board/fp51.h"
#include "platform/files.h"
#include "sim/board_record.h"
#include "sim/state.h"
#include "sim/trace.h"

#include <cstring>

namespace {

// 10 counts of the virtual clock to the microsecond.
constexpr int64_t sim_counts_per_us = sim_counter_hz / 1000000;

// 10 ms erase pulse and 1 us for any other PROG pulse.
constexpr int64_t erase_pulse_counts = 10000 * sim_counts_per_us;
constexpr int64_t min_pulse_counts = sim_counts_per_us;

uint8_t reverse(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

int chip_in_socket(const SimBoard& b) {
    return b.type.kind == sim_kind_chip;
}

// Powered, reachable through the socket drivers, and held in programming
// mode by its VPP pin (RST on the 20-pin chips, EA on the 40-pin ones):
// otherwise the chip would run its program and its pins mean nothing here.
int chip_listening(const SimBoard& b) {
    const SimLines& l = b.lines;
    return chip_in_socket(b) && l.vcc && l.drivers && l.vpp > 0;
}

// The chip's P1 (20-pin) or P0 (40-pin) bits as seen on the board's lines.
uint8_t to_board(const SimBoard& b, uint8_t chip_bits) {
    return b.type.twenty_pin ? reverse(chip_bits) : chip_bits;
}

uint8_t signature_byte(const SimBoard& b, int address) {
    const SimChipType& t = b.type;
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

// The cell as a read sees it: faulty bits read their stuck value.
uint8_t sim_cell(const SimBoard& b, int address) {
    const uint8_t mask = b.stuck_mask[address];
    return static_cast<uint8_t>((b.flash[address] & ~mask) | (b.stuck_value[address] & mask));
}

// What the chip drives onto its data pins, 0xFF when its outputs are off.
uint8_t chip_output(const SimBoard& b) {
    if (!chip_listening(b))
        return 0xFF;
    const int address = b.lines.address;
    switch (b.lines.mode) {
    case mode_signature:
        return signature_byte(b, address);
    case mode_read_code: {
        if (b.lock_bits & 0x02)
            return 0x00;
        uint8_t cell = sim_cell(b, address);
        // Data polling: bit 7 inverted until the write is done.
        if (b.now < b.busy_until && address == b.busy_address)
            cell ^= 0x80;
        return cell;
    }
    default:
        return 0xFF;
    }
}

// A broken wire between the board and the socket: an open line is pulled
// up whoever drives it; a shorted one carries its neighbour's level.
uint8_t broken_lines(const SimBoard& b, uint8_t lines) {
    const SimFaults& f = b.faults;
    lines |= f.open_lines;
    const uint8_t neighbours = static_cast<uint8_t>(lines >> 1 | lines << 7);
    return static_cast<uint8_t>((lines & ~f.short_lines) | (neighbours & f.short_lines));
}

// The data lines as the board reads them: pull-ups, with whichever side
// drives a bit low winning.
uint8_t board_data_lines(const SimBoard& b) {
    uint8_t lines = to_board(b, chip_output(b));
    if (b.select & sel_drive_data)
        lines &= b.latch[6];
    return broken_lines(b, lines);
}

// The data pins as the chip sees them for a write.
uint8_t chip_data_pins(const SimBoard& b) {
    const uint8_t lines = (b.select & sel_drive_data) ? b.latch[6] : 0xFF;
    return to_board(b, broken_lines(b, lines)); // the wiring is its own inverse
}

// An unpowered board drives nothing and latches nothing; the port's own
// pull-ups answer for it as for no board at all.
bool board_powered(const SimBoard& b) {
    return b.type.kind != sim_kind_absent && !b.faults.no_power;
}

void prog_pulse(SimBoard& b, int64_t width) {
    const SimChipType& t = b.type;
    if (width < min_pulse_counts || b.now < b.busy_until)
        return;
    const int vpp_ok = t.volt == 0x05 ? b.lines.vpp >= 1 : b.lines.vpp == 2;
    if (!vpp_ok)
        return;
    switch (b.lines.mode) {
    case mode_write_code:
        if (b.lock_bits & 0x01)
            return;
        b.changed = true;
        b.flash[b.lines.address] &= chip_data_pins(b);
        b.busy_until = b.now + b.write_time_us * sim_counts_per_us;
        b.busy_address = b.lines.address;
        break;
    case mode_erase:
        if (width >= erase_pulse_counts) {
            b.changed = true;
            std::memset(b.flash, 0xFF, sizeof b.flash);
            b.lock_bits = 0;
        }
        break;
    case mode_lock_bit1:
        b.changed = true;
        b.lock_bits |= 0x01;
        break;
    case mode_lock_bit2:
        b.changed = true;
        b.lock_bits |= 0x02;
        break;
    case mode_lock_bit3:
        if (!t.twenty_pin) {
            b.changed = true;
            b.lock_bits |= 0x04;
        }
        break;
    default:
        break;
    }
}

// Each register feeds its own socket lines; a write decodes only the lines of
// the register it changed.
void decode_prog(SimBoard& b) {
    const uint8_t l3 = b.latch[3];
    const int was = b.lines.prog;
    b.lines.prog = (l3 & l3_write_strobe) && (l3 & l3_prog) && (b.select & sel_prog);
    if (was && !b.lines.prog)
        ++b.stats.prog_falls;
}

void decode_select(SimBoard& b) {
    b.lines.select = b.select;
    decode_prog(b);
}

void decode_latch(SimBoard& b, int channel) {
    SimLines& l = b.lines;
    const uint8_t value = b.latch[channel];
    switch (channel) {
    case ch_address_low:
        l.latch1 = value;
        break;
    case ch_control: {
        l.latch2 = value;
        l.vcc = (value & l2_vcc) != 0;
        const int was = l.vpp;
        l.vpp = (value & l2_vpp_12v) ? 2 : (value & l2_vpp_high) ? 1 : 0;
        if (l.vpp == 2 && was != 2)
            ++b.stats.vpp_12v_switches;
        break;
    }
    case ch_mode:
        l.latch3 = value;
        l.xtal1 = (value & l3_xtal) != 0;
        l.mode = (value & l3_mode_mask) >> l3_mode_shift;
        l.drivers = (value & l3_drivers) != 0;
        decode_prog(b);
        break;
    case ch_data:
        l.latch6 = value;
        break;
    default:
        break;
    }
}

void decode_all(SimBoard& b) {
    decode_select(b);
    static constexpr int latches[] = {ch_address_low, ch_control, ch_mode, ch_data};
    for (const int channel : latches)
        decode_latch(b, channel);
}

// Lets the chip react to the edges it sees on the lines just decoded. With no
// line changed it sees none, so it runs only after a change.
void chip_sees_lines(SimBoard& b) {
    SimLines& l = b.lines;
    const int size = b.type.flash_size;
    if (!chip_in_socket(b) || !l.vcc || !l.drivers) {
        // An unpowered chip forgets its counter and any write in progress.
        b.counter = 0;
        b.busy_until = 0;
        b.prog_low_since = -1;
        b.seen_vpp = b.seen_xtal1 = b.seen_prog = 0;
    } else {
        if (b.type.twenty_pin && l.vpp > 0) {
            if (b.seen_vpp == 0)
                b.counter = 0; // RST rising edge
            else if (l.xtal1 && !b.seen_xtal1)
                b.counter = (b.counter + 1) % size;
        }
        b.seen_vpp = l.vpp;
        b.seen_xtal1 = l.xtal1;
    }
    if (b.type.twenty_pin)
        l.address = b.counter;
    else
        l.address = ((l.latch2 & l2_address_high) << 8 | l.latch1) % size;

    if (chip_in_socket(b) && l.vcc && l.drivers) {
        // Only a low phase the chip saw begin counts as a pulse.
        if (!l.prog && b.seen_prog) {
            b.prog_low_since = b.now;
        } else if (l.prog && !b.seen_prog && b.prog_low_since >= 0) {
            const int64_t width = b.now - b.prog_low_since;
            b.prog_low_since = -1;
            prog_pulse(b, width);
        }
        b.seen_prog = l.prog;
    }
}

// Where the next status read takes its bits from, after a change of the
// control or the select register.
void decode_status(SimBoard& b) {
    const int channel = b.select & sel_channel_mask;
    if (!board_powered(b)) {
        b.status_fixed = 0xFF;
        b.status_source = sim_status_fixed;
    } else if ((b.control & ctl_channel_strobe) &&
               (channel == ch_data_high || channel == ch_data_low)) {
        b.status_source = sim_status_data;
    } else if (b.select & sel_ready) {
        b.status_fixed = 0x3F;
        b.status_source = sim_status_ready;
    } else {
        b.status_fixed = static_cast<uint8_t>(0x3F | !(b.control & ctl_loopback) << 6);
        b.status_source = sim_status_fixed;
    }
}

void write_control(SimBoard& b, uint8_t value) {
    const uint8_t rising = static_cast<uint8_t>(value & ~b.control);
    b.control = value;
    if (board_powered(b)) {
        bool changed = false;
        if (!(value & ctl_reset_n)) {
            if (b.select || b.latch[1] || b.latch[2] || b.latch[3] || b.latch[6]) {
                b.select = 0;
                b.latch[1] = b.latch[2] = b.latch[3] = b.latch[6] = 0;
                decode_all(b);
                changed = true;
            }
        } else {
            if ((rising & ctl_select_strobe) && b.select != b.data) {
                b.select = b.data;
                decode_select(b);
                changed = true;
            }
            if (rising & ctl_channel_strobe) {
                const int channel = b.select & sel_channel_mask;
                if ((channel == ch_address_low || channel == ch_control || channel == ch_mode ||
                     channel == ch_data) &&
                    b.latch[channel] != b.data) {
                    b.latch[channel] = b.data;
                    decode_latch(b, channel);
                    changed = true;
                }
            }
        }
        if (changed)
            chip_sees_lines(b);
    }
    decode_status(b);
}

// The status byte with a read channel's nibble in it, fetched from the data
// lines as they are at this moment.
uint8_t read_data_status(const SimBoard& b) {
    const int channel = b.select & sel_channel_mask;
    const uint8_t lines = board_data_lines(b);
    const uint8_t nibble = channel == ch_data_high ? lines >> 4 : lines & 0x0F;
    const uint8_t inverted = static_cast<uint8_t>(~nibble & 0x0F);
    const uint8_t status = static_cast<uint8_t>(0x07 | (inverted & 0x07) << 3);
    const int bit6 = (b.select & sel_ready) ? sim_chip_ready(b) : inverted >> 3;
    return static_cast<uint8_t>(status | bit6 << 6);
}

uint8_t board_status(const SimBoard& b) {
    if (b.status_source == sim_status_ready)
        return static_cast<uint8_t>(b.status_fixed | sim_chip_ready(b) << 6);
    if (b.status_source == sim_status_fixed)
        return b.status_fixed;
    return read_data_status(b);
}

// A broken status wire reads its level whatever the board drives.
uint8_t read_status(const SimBoard& b) {
    const SimFaults& f = b.faults;
    return static_cast<uint8_t>((board_status(b) & ~f.status_mask) |
                                (f.status_value & f.status_mask));
}

// Sets the chip to a new erased one of the board's type (no lock bit, no
// faulty cell, default write time).
void sim_chip_new(SimBoard& b) {
    std::memset(b.flash, 0xFF, sizeof b.flash);
    std::memset(b.stuck_mask, 0, sizeof b.stuck_mask);
    std::memset(b.stuck_value, 0, sizeof b.stuck_value);
    b.lock_bits = 0;
    b.write_time_us = b.type.write_time_us;
    b.busy_until = 0;
}

void reset_board(SimBoard& b, const SimChipType& type) {
    // A board just plugged in: registers as after power-on, the given socket.
    b.type = type;
    b.now = 0;
    b.stats = SimStats{};
    b.data = b.select = 0;
    b.control = ctl_reset_n;
    std::memset(b.latch, 0, sizeof b.latch);
    b.status_read = -1;
    b.lines = SimLines{};
    b.seen_vpp = b.seen_xtal1 = b.seen_prog = 0;
    b.prog_low_since = -1;
    b.counter = 0;
    b.busy_address = 0;
    b.faults = SimFaults{};
    sim_chip_new(b);
    decode_all(b);
    chip_sees_lines(b);
    decode_status(b);
}

// Only a test that acts at a given access (a signal at the n-th, say) defines
// it; elsewhere it stays unresolved and is never called.
#if defined(__ELF__)
extern "C" void tarnel_sim_accessed(int64_t accesses) __attribute__((weak));
inline void accessed(const SimBoard& b) {
    if (tarnel_sim_accessed)
        tarnel_sim_accessed(b.stats.port_reads + b.stats.port_writes);
}
#else
inline void accessed(const SimBoard&) {}
#endif

void close_files(SimBoard& b) {
    sim_trace_discard(b);
    sim_state_unlock(b);
    b.state_path = nullptr;
    b.opened = false;
}

} // namespace

void SimBoardDeleter::operator()(SimBoard* b) const {
    close_files(*b);
    delete b;
}

int sim_open(const char* type_name, const char* state_file, const char* trace_file,
             bool will_change, SimBoardPtr& board, std::string& error) {
    board.reset();
    const int index = sim_find_type(type_name);
    if (index < 0) {
        error = std::string("unknown chip type '") + type_name + "' for -sim.";
        return 1;
    }
    SimBoardPtr opened(new SimBoard);
    SimBoard& b = *opened;
    reset_board(b, sim_chip_type(index));
    if (state_file) {
        if (b.type.kind == sim_kind_absent) {
            error = std::string("-simstate needs a chip in the socket, not -sim ") + type_name;
            return 1;
        }
        if (sim_state_load(b, state_file) != 0) {
            error = b.error;
            return 1;
        }
        decode_status(b); // a fault line may have cut the supply
        OsError why{};
        if (will_change && os_check_replace(state_file, why) != 0) {
            error = std::string("cannot write state file ") + state_file + ": " + why.reason;
            return 1;
        }
    }
    if (trace_file && sim_trace_open(b, trace_file) != 0) {
        error = b.error;
        return 1;
    }
    b.state_path = state_file;
    b.opened = true;
    board = std::move(opened);
    return 0;
}

int sim_chip_out(SimBoard& b) {
    if (!b.opened || b.chip_out)
        return 0;
    int result = 0;
    if (b.state_path && b.changed && sim_state_save(b, b.state_path) != 0)
        result = 1;
    sim_state_unlock(b);
    b.changed = false;
    b.chip_out = true;
    return result;
}

int sim_chip_in(SimBoard& b) {
    if (!b.opened || !b.chip_out)
        return 0;
    // The next chip: what the state file holds now, or a new erased one.
    sim_chip_new(b);
    b.chip_out = false;
    if (b.state_path && sim_state_load(b, b.state_path) != 0) {
        b.chip_out = true;
        return 1;
    }
    decode_status(b);
    return 0;
}

int sim_close(SimBoard& b) {
    if (!b.opened)
        return 0;
    // Both failures are told, the trace's first.
    std::string lines;
    if (b.trace && sim_trace_close(b) != 0)
        lines = b.error;
    // A run that changed nothing leaves the file as it was, its time too.
    if (b.state_path && b.changed && sim_state_save(b, b.state_path) != 0)
        lines += (lines.empty() ? "" : "\n") + b.error;
    close_files(b);
    b.error = lines;
    return lines.empty() ? 0 : 1;
}

uint8_t sim_port_read(SimBoard& b, uint16_t offset) {
    ++b.stats.port_reads;
    uint8_t value = 0xFF;
    if (offset == port_status)
        b.status_read = value = read_status(b);
    else if (offset == port_data)
        value = b.data; // the port's own output latch
    else if (offset == port_control)
        value = b.faults.control_readback ? 0xFF : b.control;
    if (b.trace)
        sim_trace_sample(b, b.now);
    b.now += sim_counts_per_us;
    accessed(b);
    return value;
}

void sim_port_write(SimBoard& b, uint16_t offset, uint8_t value) {
    ++b.stats.port_writes;
    if (offset == 0)
        b.data = value;
    else if (offset == 2)
        write_control(b, value);
    if (b.trace)
        sim_trace_sample(b, b.now);
    b.now += sim_counts_per_us;
    accessed(b);
}

int64_t sim_poll_alike(SimBoard& b, uint16_t, int64_t counter_end) {
    // A read depends on the clock only through whether the chip's write is
    // still going on: the reads alike are those before its end, or all of
    // them once it is over, unless it ended since the last read.
    constexpr int64_t turn = sim_counts_per_us + 1;
    const auto turns_before = [](int64_t counts) {
        return counts > 0 ? (counts + turn - 1) / turn : 0;
    };
    int64_t turns = turns_before(counter_end - b.now - turn);
    if (b.now < b.busy_until) {
        const int64_t alike = turns_before(b.busy_until - b.now);
        turns = alike < turns ? alike : turns;
    } else if (b.busy_until > b.now - turn) {
        return 0;
    }
    if (turns <= 0)
        return 0;
    // Reads of lines that do not change leave nothing new in the trace.
    b.stats.port_reads += turns;
    b.stats.counter_reads += turns;
    b.now += turns * turn;
    accessed(b);
    return turns;
}

int64_t sim_counter_read(SimBoard& b) {
    ++b.stats.counter_reads;
    return ++b.now;
}

void sim_counter_wait(SimBoard& b, int64_t ticks) {
    // What a loop of counter reads from a first read until `ticks` have
    // passed costs, taken in one step: every read is one count.
    const int64_t reads = 1 + (ticks > 1 ? ticks : 1);
    b.stats.counter_reads += reads;
    b.now += reads;
}

SimStats sim_stats(const SimBoard& b) {
    SimStats s = b.stats;
    s.virtual_counts = b.now;
    return s;
}

SimLines sim_lines(const SimBoard& b) {
    SimLines l = b.lines;
    l.ready = sim_chip_ready(b);
    return l;
}

SimRegisters sim_registers(const SimBoard& b) {
    return SimRegisters{b.data, b.control, b.status_read};
}

const uint8_t* sim_flash(const SimBoard& b) {
    return b.flash;
}
int sim_flash_size(const SimBoard& b) {
    return chip_in_socket(b) ? b.type.flash_size : 0;
}
int sim_lock_bits(const SimBoard& b) {
    return b.lock_bits;
}
