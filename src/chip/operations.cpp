// The programming protocol: reading, erasing, lock bits and byte writes.
// The order of the steps is part of the protocol; each line below is one
// primitive with its own built-in delays.
#include "chip/chip.h"
#include "programmer/programmer.h"

namespace {

void set_address_latches(Programmer& p, int address) {
    write_channel(p, static_cast<uint8_t>((p.latch2_shadow & ~l2_address_high) |
                                       ((address >> 8) & l2_address_high)),
                  ch_control);
    write_channel(p, static_cast<uint8_t>(address & 0xFF), ch_address_low);
}

// The 20-pin chips move to the next address on an XTAL1 pulse.
void step_address(Programmer& p, uint32_t pulse_us) {
    l3_set(p, l3_xtal);
    if (pulse_us)
        delay_us(p, pulse_us);
    l3_clear(p, l3_xtal);
}

// Slow power-up shared by erase and lock bits.
void power_up(Programmer& p) {
    l2_clear(p, l2_vcc);
    l2_clear(p, l2_vpp_12v);
    l2_clear(p, l2_vpp_high);
    l3_clear(p, l3_xtal);
    l3_clear(p, l3_prog);
    set_mode(p, mode_signature);
    delay_us(p, 100000);
    l2_set(p, l2_vcc);
    l3_set(p, l3_prog);
    l2_set(p, l2_vpp_high);
    sel_set(p, sel_prog);
    delay_us(p, 100000);
}

// One low pulse of select bit 4 under `code`, with 12 V around it when the
// chip programs at 12 V.
void prog_pulse(Programmer& p, const ChipInfo& chip, uint8_t code, uint32_t width_us) {
    set_mode(p, code);
    delay_us(p, 10);
    if (chip.vpp_volts == 12)
        l2_set(p, l2_vpp_12v);
    delay_us(p, 10);
    sel_clear(p, sel_prog);
    delay_us(p, width_us);
    sel_set(p, sel_prog);
    delay_us(p, 10);
    if (chip.vpp_volts == 12)
        l2_clear(p, l2_vpp_12v);
    delay_us(p, 10);
}

void shut_down_after_transfer(Programmer& p) {
    write_channel(p, 0, ch_address_low);
    sel_clear(p, sel_prog);
    l2_clear(p, l2_vpp_high);
}

void rest_address(Programmer& p) {
    set_mode(p, mode_signature);
    write_channel(p, static_cast<uint8_t>(p.latch2_shadow & ~l2_address_high), ch_control);
    write_channel(p, 0, ch_address_low);
}

// Presents one byte at address `i`, pulses the write strobe with the
// programming voltage on and waits for the chip; 1 when it stayed busy.
int write_byte(Programmer& p, uint8_t value, int i, const ChipInfo& chip) {
    sel_set(p, sel_drive_data);
    set_mode(p, mode_write_code);
    delay_us(p, 10);
    if (is_40pin(chip)) {
        set_address_latches(p, i);
        delay_us(p, 12);
        write_channel(p, value, ch_data);
        delay_us(p, 12);
    } else {
        write_channel(p, reverse_bits(value), ch_data);
    }
    delay_us(p, 12);
    if (chip.vpp_volts == 12) {
        l2_set(p, l2_vpp_12v);
        l2_clear(p, l2_vpp_high);
    } else if (chip.vpp_volts == 5) {
        l2_set(p, l2_vpp_high);
        l2_clear(p, l2_vpp_12v);
    }
    delay_us(p, 12);
    l3_clear(p, l3_write_strobe);
    delay_us(p, 200);
    l3_set(p, l3_write_strobe);
    delay_us(p, 10);
    return wait_ready(p);
}

// One past the last byte a pass touches: nothing after it needs a step.
int end_of(const uint8_t* marks, int n) {
    while (n > 0 && !marks[n - 1])
        --n;
    return n;
}

} // namespace

int bytes_to_read(const uint8_t* named, int length, int flash_size, uint8_t* which) {
    // No byte past the flash, as on a chip that was not recognised.
    if (length > flash_size)
        length = flash_size;
    int first_gap = -1;
    for (int i = 0; i < length; ++i) {
        which[i] = named[i] ? 1 : 0;
        if (!named[i] && first_gap < 0)
            first_gap = i;
    }
    if (first_gap < 0)
        return length;
    if (length < flash_size) {
        which[length] = 1;
        return length + 1;
    }
    which[first_gap] = 1;
    return length;
}

void read_flash(Programmer& p, uint8_t* buffer, const ChipInfo& chip, int n,
                const ProgressFn& progress, const uint8_t* which) {
    if (n > chip_flash_size(chip))
        return;
    const int end = which ? end_of(which, n) : n;
    // A read that marks nothing leaves the chip unpowered.
    const bool powered = !which || end > 0;
    if (powered)
        power_up_for_reading(p, mode_write_code);

    for (int i = 0; i < n; ++i) {
        if (progress)
            progress(i, n);
        if (i >= end)
            continue;
        if (which && !which[i]) {
            if (is_20pin(chip))
                step_address(p, 1);
            continue;
        }
        if (is_40pin(chip))
            set_address_latches(p, i);
        delay_us(p, 12);
        set_mode(p, mode_read_code);
        delay_us(p, 12);
        uint8_t b = read_data_byte(p);
        set_mode(p, mode_write_code);
        delay_us(p, 12);
        if (is_20pin(chip)) {
            b = reverse_bits(b);
            step_address(p, 1);
        }
        buffer[i] = b;
    }
    if (!powered)
        return;

    shut_down_after_transfer(p);
    l3_clear(p, l3_prog);
    l2_clear(p, l2_vcc);
    rest_address(p);
}

VerifyResult verify_flash(Programmer& p, const uint8_t* expected, uint8_t* buffer,
                          const ChipInfo& chip, int n, const ProgressFn& progress,
                          const uint8_t* named, const uint8_t* which) {
    VerifyResult result{};
    if (n > chip_flash_size(chip)) {
        result.too_long = 1;
        return result;
    }
    read_flash(p, buffer, chip, n, progress, which);
    for (int i = 0; i < n; ++i) {
        if (buffer[i] == expected[i] || (named && !named[i]))
            continue;
        if (result.differences++ == 0) {
            result.first = i;
            result.flash = buffer[i];
            result.file = expected[i];
        }
    }
    return result;
}

void erase_chip(Programmer& p, const ChipInfo& chip) {
    power_up(p);
    prog_pulse(p, chip, mode_erase, 10000);
    l2_clear(p, l2_vpp_12v);
    l2_clear(p, l2_vpp_high);
    l3_clear(p, l3_xtal);
    sel_clear(p, sel_prog);
    l2_clear(p, l2_vcc);
    l3_clear(p, l3_prog);
}

int program_lock_bits(Programmer& p, const ChipInfo& chip, int bits) {
    int missing = 0;
    power_up(p);
    if (bits & lock_bit1)
        prog_pulse(p, chip, mode_lock_bit1, 10);
    if (bits & lock_bit2)
        prog_pulse(p, chip, mode_lock_bit2, 10);
    if (bits & lock_bit3) {
        if (is_20pin(chip))
            missing = 1;
        else
            prog_pulse(p, chip, mode_lock_bit3, 10);
    }
    set_mode(p, mode_signature);
    l3_clear(p, l3_prog);
    l2_clear(p, l2_vpp_high);
    sel_clear(p, sel_prog);
    l2_clear(p, l2_vcc);
    return missing;
}

namespace {

// Power, the programming mode and the address counter at 0, ready for the
// first byte.
void enter_programming(Programmer& p, const ChipInfo& chip) {
    l2_set(p, l2_vcc);
    l3_clear(p, l3_xtal);
    delay_us(p, 1000);
    if (is_20pin(chip)) {
        // RST low then high resets the chip's address counter.
        l2_clear(p, l2_vpp_12v);
        l2_clear(p, l2_vpp_high);
        delay_us(p, 20000);
    }
    // A 40-pin chip is in programming mode only while EA/VPP is high: a
    // read before the first write would see the pull-ups.
    l2_set(p, l2_vpp_high);
    l3_set(p, l3_prog);
    sel_set(p, sel_prog);
    delay_us(p, 1000);
}

void leave_programming(Programmer& p) {
    shut_down_after_transfer(p);
    l2_clear(p, l2_vpp_12v);
    l3_clear(p, l3_prog);
    l2_clear(p, l2_vcc);
    rest_address(p);
}

} // namespace

ProgramResult program_flash(Programmer& p, const uint8_t* data, const ChipInfo& chip, int n,
                            const ProgressFn& progress, const uint8_t* plan) {
    ProgramResult result{};
    const int end = plan ? end_of(plan, n) : n;
    // A plan that touches nothing leaves the chip unpowered.
    if (plan && end == 0) {
        for (int i = 0; progress && i < n; ++i)
            progress(i, n);
        return result;
    }
    enter_programming(p, chip);
    for (int i = 0; i < n; ++i) {
        if (progress)
            progress(i, n);
        // Writing FF changes no cell: such a byte is only addressed, read
        // back and compared, which saves its write cycle.
        const uint8_t step = plan ? plan[i] : data[i] == 0xFF ? plan_check : plan_write | plan_check;
        if (i >= end)
            continue;
        if (!step) {
            if (is_20pin(chip))
                step_address(p, 0);
            continue;
        }
        int not_ready = 0;
        if (!(step & plan_write)) {
            if (is_40pin(chip)) {
                set_address_latches(p, i);
                delay_us(p, 12);
            }
        } else {
            not_ready = write_byte(p, data[i], i, chip);
            sel_clear(p, sel_drive_data);
            if (chip.vpp_volts == 12) {
                l2_set(p, l2_vpp_high);
                l2_clear(p, l2_vpp_12v);
            }
        }
        if (not_ready) {
            result = ProgramResult{1, i, 1, data[i], 0};
            break;
        }
        set_mode(p, mode_read_code);
        delay_us(p, 12);
        uint8_t r = read_data_byte(p);
        if (is_20pin(chip)) {
            r = reverse_bits(r);
            step_address(p, 0);
        }
        if ((step & plan_check) && r != data[i]) {
            result = ProgramResult{1, i, 0, data[i], r};
            break;
        }
    }

    leave_programming(p);
    return result;
}
