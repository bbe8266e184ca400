// The byte-level primitives and the delay that times them.
#include "platform/interrupts.h"
#include "port/port.h"
#include "programmer/programmer.h"

Programmer programmer = {nullptr, 0, 0, 0, 1, 0, 0};

void programmer_use(Port* port) {
    programmer = Programmer{port, 0, 0, 0, 1, 0, 0};
}

uint8_t port_read(uint8_t offset) {
    uint8_t value = 0xFF;
    Port& port = *programmer.port;
    if (const int err = port.backend->read(port, offset, &value))
        throw RunStop{stop_port_failed, err};
    return value;
}

void port_write(uint8_t offset, uint8_t value) {
    Port& port = *programmer.port;
    if (const int err = port.backend->write(port, offset, value))
        throw RunStop{stop_port_failed, err};
}

namespace {

// How long the chip may stay busy after a byte write.
constexpr uint32_t ready_timeout_us = 50000;

// Control changes keep every other bit as the port reports it.
void control_set(uint8_t bits) {
    port_write(port_control, static_cast<uint8_t>(port_read(port_control) | bits));
}
void control_clear(uint8_t bits) {
    port_write(port_control, static_cast<uint8_t>(port_read(port_control) & ~bits));
}

int64_t counter_now() {
    int64_t count = 0;
    programmer.port->backend->counter(*programmer.port, &count);
    return count;
}

uint8_t with_channel(uint8_t channel) {
    return static_cast<uint8_t>((programmer.sel_shadow & ~sel_channel_mask) | channel);
}

// One nibble from read channel 4 or 5, as the raw status byte.
uint8_t read_channel_status(uint8_t channel) {
    write_select(with_channel(channel));
    control_set(ctl_channel_strobe);
    delay_us(12);
    uint8_t s = port_read(port_status);
    control_clear(ctl_channel_strobe);
    return s;
}

int primitive_depth; // primitives nest; only the outermost is a boundary
int stopping;

} // namespace

// An interruption takes effect between two primitives: the board is reset,
// every line switched off as a shut-down leaves it, and the run ends. Before
// the board is found, whatever sits on the port is left alone.
void stop_if_interrupted() {
    if (stopping || !os_interrupted())
        return;
    stopping = 1;
    if (programmer.detected) {
        reset_programmer();
        write_channel(0, ch_control);
        write_channel(0, ch_address_low);
        sel_clear(sel_prog | sel_ready);
    }
    throw RunStop{stop_interrupted, 0};
}

namespace {

struct Primitive {
    Primitive() {
        if (primitive_depth == 0)
            stop_if_interrupted();
        ++primitive_depth;
    }
    ~Primitive() { --primitive_depth; }
    Primitive(const Primitive&) = delete;
    Primitive& operator=(const Primitive&) = delete;
};

} // namespace

void delay_us(uint32_t n) {
    Primitive boundary;
    Port& port = *programmer.port;
    if (programmer.delay_first_call) {
        if (!port.backend->frequency(port, &programmer.counter_frequency))
            throw RunStop{stop_no_counter, 0};
        programmer.delay_first_call = 0;
    }
    port.backend->wait(port, static_cast<int64_t>(n) * programmer.counter_frequency / 1000000);
}

void write_select(uint8_t value) {
    Primitive boundary;
    programmer.sel_shadow = value;
    port_write(port_data, value);
    delay_us(10);
    control_set(ctl_select_strobe);
    delay_us(10);
    control_clear(ctl_select_strobe);
}

void write_channel(uint8_t value, uint8_t channel) {
    Primitive boundary;
    if (channel == ch_control)
        programmer.latch2_shadow = value;
    if (channel == ch_mode)
        programmer.latch3_shadow = value;
    write_select(with_channel(channel));
    port_write(port_data, value);
    delay_us(10);
    control_set(ctl_channel_strobe);
    delay_us(10);
    control_clear(ctl_channel_strobe);
    delay_us(10);
}

void set_mode(uint8_t code) {
    Primitive boundary;
    write_channel(
        static_cast<uint8_t>((programmer.latch3_shadow & ~l3_mode_mask) | (code << l3_mode_shift)),
        ch_mode);
}

uint8_t read_data_byte() {
    Primitive boundary;
    const unsigned s5 = read_channel_status(ch_data_low);
    const unsigned s4 = read_channel_status(ch_data_high);
    return static_cast<uint8_t>((((~s4) & status_nibble) << 1) | (((~s5) & status_nibble) >> 3));
}

int wait_ready() {
    Primitive boundary;
    sel_set(sel_ready);
    const int64_t start = counter_now();
    const int64_t limit =
        static_cast<int64_t>(ready_timeout_us) * programmer.counter_frequency / 1000000;
    int ready = 1;
    while (!(port_read(port_status) & status_ready)) {
        stop_if_interrupted(); // a chip that stays busy must not hold off Ctrl-C
        if (counter_now() - start >= limit) {
            ready = 0;
            break;
        }
    }
    sel_clear(sel_ready);
    return ready ? 0 : 1;
}

int detect_programmer() {
    Primitive boundary;
    control_clear(ctl_loopback);
    delay_us(10);
    if (!(port_read(port_status) & status_ready))
        return 0;
    control_set(ctl_loopback);
    delay_us(10);
    programmer.detected = (port_read(port_status) & status_ready) ? 0 : 1;
    return programmer.detected;
}

void reset_programmer() {
    Primitive boundary;
    port_write(port_control, ctl_reset_n | ctl_loopback);
    delay_us(1000);
    control_clear(ctl_reset_n);
    delay_us(1000);
    control_set(ctl_reset_n);
    delay_us(1000);
    write_channel(l3_drivers | l3_write_strobe, ch_mode);
    delay_us(1000);
    sel_clear(sel_drive_data);
}

void sel_set(uint8_t m) {
    write_select(static_cast<uint8_t>(programmer.sel_shadow | m));
}
void sel_clear(uint8_t m) {
    write_select(static_cast<uint8_t>(programmer.sel_shadow & ~m));
}
void l2_set(uint8_t m) {
    write_channel(static_cast<uint8_t>(programmer.latch2_shadow | m), ch_control);
}
void l2_clear(uint8_t m) {
    write_channel(static_cast<uint8_t>(programmer.latch2_shadow & ~m), ch_control);
}
void l3_set(uint8_t m) {
    write_channel(static_cast<uint8_t>(programmer.latch3_shadow | m), ch_mode);
}
void l3_clear(uint8_t m) {
    write_channel(static_cast<uint8_t>(programmer.latch3_shadow & ~m), ch_mode);
}
