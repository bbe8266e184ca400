// The board check's tests, each from the primitives alone.
#include "chip/check.h"

#include "board/fp51.h"
#include "programmer/programmer.h"

namespace {

// Long enough for the board's gates, as the loop-back test of a run waits.
constexpr uint32_t settle_us = 10;

} // namespace

ControlCheck check_control_readback(Programmer& p) {
    // Into reset with every strobe low first, so that no strobe rises as the
    // reset comes on; then each strobe alone, the loop-back, all of them,
    // none. Bit 2 stays 0 throughout.
    static constexpr uint8_t values[] = {0x00,
                                         ctl_select_strobe,
                                         ctl_channel_strobe,
                                         ctl_loopback,
                                         ctl_select_strobe | ctl_channel_strobe | ctl_loopback,
                                         0x00};
    for (const uint8_t value : values) {
        port_write(p, port_control, value);
        delay_us(p, settle_us);
        const uint8_t read = port_read(p, port_control);
        if ((read & 0x0F) != value)
            return ControlCheck{1, value, read};
    }
    return ControlCheck{0, 0, 0};
}

LoopCheck check_loop_back(Programmer& p, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (const int bit3 : {0, 1}) {
            port_write(p, port_control, bit3 ? ctl_loopback : 0);
            delay_us(p, settle_us);
            const int bit6 = (port_read(p, port_status) & status_ready) ? 1 : 0;
            if (bit6 == bit3)
                return LoopCheck{1, bit3, bit6};
        }
    }
    return LoopCheck{0, 0, 0};
}

SocketCheck check_socket(Programmer& p) {
    SocketCheck s{};
    reset_programmer(p);
    s.chip = identify_chip(p);
    const uint8_t* raw = s.chip.read;
    s.empty = raw[0] == 0xFF && raw[1] == 0xFF && raw[2] == 0xFF;
    return s;
}

DataPathCheck check_data_path(Programmer& p) {
    // The mode first, then VCC and the VPP pin together: the chip comes up
    // held in programming mode, never running its own program against the
    // lines, and in a mode whose outputs are off.
    set_mode(p, mode_identify_step);
    write_channel(p,
                  static_cast<uint8_t>((p.latch2_shadow & l2_address_high) | l2_vcc | l2_vpp_high),
                  ch_control);
    sel_set(p, sel_drive_data);
    DataPathCheck result{};
    for (const int zero : {0, 1}) {
        for (int k = 0; k < 8 && !result.failed; ++k) {
            const uint8_t one = static_cast<uint8_t>(1u << k);
            const uint8_t driven = zero ? static_cast<uint8_t>(~one) : one;
            write_channel(p, driven, ch_data);
            const uint8_t read = read_data_byte(p);
            for (int line = 0; line < 8; ++line) {
                const int want = (driven >> line) & 1;
                const int got = (read >> line) & 1;
                if (want != got) {
                    result = DataPathCheck{1, line, want, got};
                    break;
                }
            }
        }
    }
    sel_clear(p, sel_drive_data);
    write_channel(p, 0xFF, ch_data);
    l2_clear(p, l2_vpp_high);
    l2_clear(p, l2_vcc);
    return result;
}

// The read channels put a nibble on status bits 3 to 6: channel 5 data bits
// 0-3, channel 4 data bits 4-7.
int status_bit_of_line(int line) {
    return 3 + line % 4;
}

// The standard DB-25 pinout: D0-D7 on pins 2-9, status bits 3-7 on 15, 13,
// 12, 10, 11, control bits 0-3 on 1, 14, 16, 17.
int data_pin(int line) {
    return 2 + line;
}

int status_pin(int bit) {
    static constexpr int pins[] = {15, 13, 12, 10, 11};
    return bit >= 3 && bit <= 7 ? pins[bit - 3] : 0;
}

int control_pin(int bit) {
    static constexpr int pins[] = {1, 14, 16, 17};
    return bit >= 0 && bit <= 3 ? pins[bit] : 0;
}
