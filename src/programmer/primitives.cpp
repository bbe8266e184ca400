// The byte-level primitives and the delay that times them.
#include "port/port.h"
#include "programmer/programmer.h"

// Shadows, nesting depth and flags start at zero. The port is pointed to, so it must outlive the
// programmer; a null `interrupted` means the run cannot be interrupted.
Programmer programmer_on(Port& port, const std::atomic<int>* interrupted) {
    Programmer p{};
    p.port = &port;
    p.interrupted = interrupted;
    p.delay_first_call = 1;
    return p;
}

// A port failure leaves as a RunStop carrying the error number, so the primitives above need no
// return codes for it.
uint8_t port_read(Programmer& p, uint8_t offset) {
    uint8_t value = 0xFF;
    Port& port = *p.port;
    if (const int err = port.backend->read(port, offset, &value))
        throw RunStop{stop_port_failed, err};
    return value;
}

void port_write(Programmer& p, uint8_t offset, uint8_t value) {
    Port& port = *p.port;
    if (const int err = port.backend->write(port, offset, value))
        throw RunStop{stop_port_failed, err};
}

namespace {

// How long the chip may stay busy after a byte write.
constexpr uint32_t ready_timeout_us = 50000;

// Control changes keep every other bit as the port reports it.
void control_set(Programmer& p, uint8_t bits) {
    port_write(p, port_control, static_cast<uint8_t>(port_read(p, port_control) | bits));
}
void control_clear(Programmer& p, uint8_t bits) {
    port_write(p, port_control, static_cast<uint8_t>(port_read(p, port_control) & ~bits));
}

int64_t counter_now(Programmer& p) {
    int64_t count = 0;
    p.port->backend->counter(*p.port, &count);
    return count;
}

// Swaps the channel field and keeps the other select bits. `channel` is not masked, so it must fit
// inside sel_channel_mask.
uint8_t with_channel(const Programmer& p, uint8_t channel) {
    return static_cast<uint8_t>((p.sel_shadow & ~sel_channel_mask) | channel);
}

// One nibble from read channel 4 or 5, as the raw status byte.
uint8_t read_channel_status(Programmer& p, uint8_t channel) {
    // The status is sampled while the channel strobe is still high, after 12 us to settle;
    // lowering the strobe first would end the read too early.
    write_select(p, with_channel(p, channel));
    control_set(p, ctl_channel_strobe);
    delay_us(p, 12);
    uint8_t s = port_read(p, port_status);
    control_clear(p, ctl_channel_strobe);
    return s;
}

bool interrupted(const Programmer& p) {
    return p.interrupted && p.interrupted->load(std::memory_order_relaxed) != 0;
}

} // namespace

void switch_off_programmer(Programmer& p) {
    reset_programmer(p);
    write_channel(p, 0, ch_control);
    write_channel(p, 0, ch_address_low);
    sel_clear(p, sel_prog | sel_ready);
}

// An interruption takes effect between two primitives: the board is reset,
// every line switched off as a shut-down leaves it, and the run ends. Before
// the board is found, whatever sits on the port is left alone.
void stop_if_interrupted(Programmer& p) {
    if (p.stopping || !interrupted(p))
        return;
    // Set before switching off: the primitives called there check for an interruption too, and
    // would otherwise come back here without end.
    p.stopping = 1;
    if (p.detected)
        switch_off_programmer(p);
    throw RunStop{stop_interrupted, 0};
}

namespace {

// Marks one primitive for its scope. Just the outermost one checks for an interruption, so a
// nested call cannot cut a strobe sequence in half. If that check throws, the depth has not been
// raised yet and stays balanced.
struct Primitive {
    explicit Primitive(Programmer& programmer) : p(programmer) {
        if (p.primitive_depth == 0)
            stop_if_interrupted(p);
        ++p.primitive_depth;
    }
    ~Primitive() { --p.primitive_depth; }
    Primitive(const Primitive&) = delete;
    Primitive& operator=(const Primitive&) = delete;
    Programmer& p;
};

} // namespace

// The first call fetches the counter's frequency, which wait_ready also relies on. The product is
// taken in 64 bits: 10 us at 10,000,000 Hz is 100 counts.
void delay_us(Programmer& p, uint32_t n) {
    Primitive boundary(p);
    Port& port = *p.port;
    if (p.delay_first_call) {
        if (port.backend->frequency(port, &p.counter_frequency) != 0)
            throw RunStop{stop_no_counter, 0};
        p.delay_first_call = 0;
    }
    port.backend->wait(port, static_cast<int64_t>(n) * p.counter_frequency / 1000000);
}

// The byte must stand on the data lines before the strobe rises, since that edge latches it. The
// shadow remembers it for later changes to single bits.
void write_select(Programmer& p, uint8_t value) {
    Primitive boundary(p);
    p.sel_shadow = value;
    port_write(p, port_data, value);
    delay_us(p, 10);
    control_set(p, ctl_select_strobe);
    delay_us(p, 10);
    control_clear(p, ctl_select_strobe);
}

void write_channel(Programmer& p, uint8_t value, uint8_t channel) {
    Primitive boundary(p);
    if (channel == ch_control)
        p.latch2_shadow = value;
    if (channel == ch_mode)
        p.latch3_shadow = value;
    // Selecting the channel uses the same data lines, so the value can go out only after it,
    // followed by its own strobe.
    write_select(p, with_channel(p, channel));
    port_write(p, port_data, value);
    delay_us(p, 10);
    control_set(p, ctl_channel_strobe);
    delay_us(p, 10);
    control_clear(p, ctl_channel_strobe);
    delay_us(p, 10);
}

// Replaces the mode field in latch 3 and keeps its other bits; `code` must fit the field once
// shifted.
void set_mode(Programmer& p, uint8_t code) {
    Primitive boundary(p);
    write_channel(p, static_cast<uint8_t>((p.latch3_shadow & ~l3_mode_mask) | (code << l3_mode_shift)),
                  ch_mode);
}

// Both halves arrive inverted. For a nibble in status bits 3 to 6, the high half moves up one to
// bits 4 to 7 and the low half down three to bits 0 to 3.
uint8_t read_data_byte(Programmer& p) {
    Primitive boundary(p);
    const unsigned s5 = read_channel_status(p, ch_data_low);
    const unsigned s4 = read_channel_status(p, ch_data_high);
    return static_cast<uint8_t>((((~s4) & status_nibble) << 1) | (((~s5) & status_nibble) >> 3));
}

// Returns 0 once the chip reports ready, 1 on timeout; a port failure throws instead.
int wait_ready(Programmer& p) {
    Primitive boundary(p);
    sel_set(p, sel_ready);
    PortPoll poll{port_status, status_ready, counter_now(p), 0, nullptr};
    // sel_set above has already gone through delay_us, so the frequency is known here. At
    // 10,000,000 Hz the limit is 500,000 counts.
    poll.limit = static_cast<int64_t>(ready_timeout_us) * p.counter_frequency / 1000000;
    PortPollEnd end = poll_bit_set;
    Port& port = *p.port;
    for (;;) {
        // A chip that stays busy must not hold off Ctrl-C.
        poll.stop = p.stopping ? nullptr : p.interrupted;
        if (const int err = port.backend->poll(port, poll, &end))
            throw RunStop{stop_port_failed, err};
        if (end != poll_stopped)
            break;
        // Normally throws. If the flag was lowered in the meantime, polling resumes with the old
        // start, so the limit is not extended.
        stop_if_interrupted(p);
        // Not stopped after all: the turn goes on at its counter read.
        if (counter_now(p) - poll.start >= poll.limit) {
            end = poll_timed_out;
            break;
        }
    }
    sel_clear(p, sel_ready);
    return end == poll_timed_out ? 1 : 0;
}

// The ready bit must read high with loopback clear and low with it set. A port that reads 0xFF
// throughout passes the first test and fails the second. Returns 0 when the board is found.
int detect_programmer(Programmer& p) {
    Primitive boundary(p);
    control_clear(p, ctl_loopback);
    delay_us(p, 10);
    if (!(port_read(p, port_status) & status_ready))
        return 1;
    control_set(p, ctl_loopback);
    delay_us(p, 10);
    p.detected = (port_read(p, port_status) & status_ready) ? 0 : 1;
    return p.detected ? 0 : 1;
}

void reset_programmer(Programmer& p) {
    Primitive boundary(p);
    // Writes the whole control byte instead of changing bits, so the reset pulse starts from a
    // known state whatever the register held.
    port_write(p, port_control, ctl_reset_n | ctl_loopback);
    delay_us(p, 1000);
    control_clear(p, ctl_reset_n);
    delay_us(p, 1000);
    control_set(p, ctl_reset_n);
    delay_us(p, 1000);
    // Rewriting latch 3 whole brings the latch and its shadow back into step after the reset, with
    // the write strobe at its idle high level.
    write_channel(p, l3_drivers | l3_write_strobe, ch_mode);
    delay_us(p, 1000);
    sel_clear(p, sel_drive_data);
}

// The setters and clearers below work from the shadows, not from the board, so a latch written
// around write_select or write_channel would have its bits overwritten by the next change.
void sel_set(Programmer& p, uint8_t m) {
    write_select(p, static_cast<uint8_t>(p.sel_shadow | m));
}
void sel_clear(Programmer& p, uint8_t m) {
    write_select(p, static_cast<uint8_t>(p.sel_shadow & ~m));
}
void l2_set(Programmer& p, uint8_t m) {
    write_channel(p, static_cast<uint8_t>(p.latch2_shadow | m), ch_control);
}
void l2_clear(Programmer& p, uint8_t m) {
    write_channel(p, static_cast<uint8_t>(p.latch2_shadow & ~m), ch_control);
}
// Raising l3_write_strobe again after l3_clear ends a write pulse; with PROG high and its select
// gate open, the board clock starts the chip's write time there.
void l3_set(Programmer& p, uint8_t m) {
    write_channel(p, static_cast<uint8_t>(p.latch3_shadow | m), ch_mode);
}
void l3_clear(Programmer& p, uint8_t m) {
    write_channel(p, static_cast<uint8_t>(p.latch3_shadow & ~m), ch_mode);
}
