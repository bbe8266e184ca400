#include "floor.h"

#include <algorithm>

namespace {

void port_read(Floor& f) {
    ++f.reads;
    ++f.now_us;
}

void port_write(Floor& f) {
    ++f.writes;
    ++f.now_us;
}

void wait(Floor& f, int64_t us) {
    ++f.delays;
    f.waits_us += us;
    f.now_us += us;
}

// A control bit set or cleared: read, then write.
void control(Floor& f) {
    port_read(f);
    port_write(f);
}

// SEL: data, strobe up, strobe down.
void sel(Floor& f) {
    port_write(f);
    wait(f, 10);
    control(f);
    wait(f, 10);
    control(f);
}

// L1, L2, L3, L6 or MODE. The latch takes the byte as the channel strobe
// rises; for the write strobe's return to 1 that is when the chip's PROG
// pulse ends and its write time starts.
void latch(Floor& f, bool ends_write_pulse = false) {
    sel(f);
    port_write(f);
    wait(f, 10);
    port_read(f);
    if (ends_write_pulse)
        f.busy_until_us = f.now_us + f.write_time_us;
    port_write(f);
    wait(f, 10);
    control(f);
    wait(f, 10);
}

// READ: channel 5, then channel 4, each strobed and read after 12 us.
void read_byte(Floor& f) {
    for (int nibble = 0; nibble < 2; ++nibble) {
        sel(f);
        control(f);
        wait(f, 12);
        port_read(f);
        control(f);
    }
}

// The ready line is polled back to back until the chip's write time is over.
void wait_ready(Floor& f) {
    sel(f);
    const int64_t polls = 1 + std::max<int64_t>(0, f.busy_until_us - f.now_us);
    f.polls += polls;
    for (int64_t i = 0; i < polls; ++i)
        port_read(f);
    sel(f);
}

void latches(Floor& f, int count) {
    for (int i = 0; i < count; ++i)
        latch(f);
}

} // namespace

void floor_identify(Floor& f) {
    latches(f, 3); // L2 |= 0x20; L3 |= 0x40; L2 |= 0x40
    wait(f, 1000);
    latches(f, 2);
    wait(f, 1000);
    latches(f, 2);
    sel(f);
    latches(f, 2); // L3 &= ~0x20; MODE 4
    wait(f, 10);
    latches(f, 3); // L2 := L2 & 0xE0; L1 := 0x30; MODE 0
    wait(f, 12);
    read_byte(f);
    for (int step = 0; step < 2; ++step) {
        latch(f); // MODE 4
        wait(f, 12);
        latch(f); // L3 |= 0x20
        wait(f, 1);
        latches(f, 3); // L3 &= ~0x20; L1 := 0x31 (0x32); MODE 0
        wait(f, 12);
        read_byte(f);
    }
    latches(f, 2); // MODE 0; L1 := 0
    sel(f);
    latches(f, 3);
}

void floor_erase(Floor& f, const FloorChip& chip) {
    latches(f, 6); // five lines off, MODE 0
    wait(f, 100000);
    latches(f, 3);
    sel(f);
    wait(f, 100000);
    latch(f); // MODE 8
    wait(f, 10);
    if (chip.vpp_volts == 12)
        latch(f);
    wait(f, 10);
    sel(f);
    wait(f, 10000);
    sel(f);
    wait(f, 10);
    if (chip.vpp_volts == 12)
        latch(f);
    wait(f, 10);
    latches(f, 3); // L2 &= ~0x80; L2 &= ~0x40; L3 &= ~0x20
    sel(f);
    latches(f, 2);
}

void floor_program(Floor& f, const FloorChip& chip, int n, const uint8_t* data, bool skip_ff) {
    latches(f, 2);
    wait(f, 1000);
    if (!chip.forty_pin) {
        latches(f, 2);
        wait(f, 20000);
    }
    latch(f); // L2 |= 0x40
    latch(f); // L3 |= 0x40
    sel(f);
    wait(f, 1000);
    for (int i = 0; i < n; ++i) {
        if (skip_ff && data && data[i] == 0xFF) {
            // Addressed and read back only.
            if (chip.forty_pin) {
                latches(f, 2);
                wait(f, 12);
            }
            latch(f); // MODE 3
            wait(f, 12);
            read_byte(f);
            if (!chip.forty_pin)
                latches(f, 2);
            continue;
        }
        sel(f);   // SEL |= 0x08
        latch(f); // MODE 7
        wait(f, 10);
        if (chip.forty_pin) {
            latches(f, 2); // L2, L1: the address
            wait(f, 12);
            latch(f); // L6
            wait(f, 12);
        } else {
            latch(f); // L6, reversed
        }
        wait(f, 12);
        if (chip.vpp_volts == 12 || chip.vpp_volts == 5)
            latches(f, 2);
        wait(f, 12);
        latch(f); // L3 &= ~0x01
        wait(f, 200);
        latch(f, true); // L3 |= 0x01
        wait(f, 10);
        wait_ready(f);
        sel(f); // SEL &= ~0x08
        if (chip.vpp_volts == 12)
            latches(f, 2);
        latch(f); // MODE 3
        wait(f, 12);
        read_byte(f);
        if (!chip.forty_pin)
            latches(f, 2); // the step, with no wait in it
    }
    latch(f); // L1 := 0
    sel(f);
    latches(f, 7);
}

void floor_read(Floor& f, const FloorChip& chip, int n) {
    latches(f, 3);
    wait(f, 1000);
    latches(f, 2);
    wait(f, 1000);
    latches(f, 2);
    sel(f);
    latches(f, 2); // L3 &= ~0x20; MODE 7
    wait(f, 10);
    for (int i = 0; i < n; ++i) {
        if (chip.forty_pin)
            latches(f, 2);
        wait(f, 12);
        latch(f); // MODE 3
        wait(f, 12);
        read_byte(f);
        latch(f); // MODE 7
        wait(f, 12);
        if (!chip.forty_pin) {
            latch(f); // L3 |= 0x20
            wait(f, 1);
            latch(f);
        }
    }
    latch(f); // L1 := 0
    sel(f);
    latches(f, 6);
}
