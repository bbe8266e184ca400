/*
 * Drives the simulated board one register write at a time and builds whole chip operations from
 * those writes. Select and latch values share port 0, and a strobe on port 2 decides which takes
 * the byte, so helpers work from the shadows in bench to change some bits and keep the rest.
 * Control flows down from writing, erasing, locking and addressing through the latch helpers to
 * the ports, and each access also moves the virtual clock. A board must be opened first, then
 * powered up, before chip operations mean anything.
 */
#include "bench.h"

#include "sim/sim.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// The volt byte is also what the write, erase and lock helpers test: 0xFF selects 12 V for the
// pulse, 0x05 logic high.
const ChipFacts chip_facts[] = {
    {"AT89C1051", 0x11, 0xFF, 1024, 1, 1200}, {"AT89C1051-5", 0x11, 0x05, 1024, 1, 1200},
    {"AT89C2051", 0x21, 0xFF, 2048, 1, 1200}, {"AT89C2051-5", 0x21, 0x05, 2048, 1, 1200},
    {"AT89C4051", 0x41, 0xFF, 4096, 1, 1200}, {"AT89C4051-5", 0x41, 0x05, 4096, 1, 1200},
    {"AT89C51", 0x51, 0xFF, 4096, 0, 1500},   {"AT89C51-5", 0x51, 0x05, 4096, 0, 1500},
    {"AT89C52", 0x52, 0xFF, 8192, 0, 1500},   {"AT89C52-5", 0x52, 0x05, 8192, 0, 1500},
};
const int chip_fact_count = sizeof chip_facts / sizeof chip_facts[0];

const ChipFacts& facts(const char* name) {
    for (const ChipFacts& f : chip_facts)
        if (std::strcmp(f.name, name) == 0)
            return f;
    ADD_FAILURE() << "no facts for " << name;
    // The failure above does not stop the test, so the reference still needs a real row to point
    // at.
    return chip_facts[0];
}

Bench bench;
SimBoardPtr board_under_test;

int test_sim_open(const char* type, const char* state, const char* trace) {
    std::string error;
    if (sim_open(type, state, trace, false, board_under_test, error) == 0)
        return 0;
    std::printf("error: %s\n", error.c_str());
    return -1;
}

int sim_close() {
    // The pointer stays set after a close, so the error lines can still be fetched from the board.
    if (!board_under_test || sim_close(*board_under_test) == 0)
        return 0;
    std::fputs(sim_error_lines(*board_under_test).c_str(), stdout);
    return -1;
}

void bench_control(uint8_t value) {
    bench.control = value;
    sim_port_write(2, value);
}

void bench_select(uint8_t value) {
    bench.sel = value;
    sim_port_write(0, value);
    bench_control(bench.control | ctl_sel);
    bench_control(clr(bench.control, ctl_sel));
}

void bench_latch(int channel, uint8_t value) {
    // Selecting the channel comes first because it uses port 0 too; the mask keeps the drive, PROG
    // and ready bits.
    bench_select(static_cast<uint8_t>((bench.sel & 0xF8) | channel));
    sim_port_write(0, value);
    bench_control(bench.control | ctl_ch);
    bench_control(clr(bench.control, ctl_ch));
}

void bench_l2(uint8_t value) {
    bench.l2 = value;
    bench_latch(2, value);
}

void bench_l3(uint8_t value) {
    bench.l3 = value;
    bench_latch(3, value);
}

void bench_mode(int code) {
    // The mode code, 0 to 15, sits in bits 1-4: code 7 on 0xC1 gives 0xCF.
    bench_l3(static_cast<uint8_t>((bench.l3 & 0xE1) | code << 1));
}

int bench_open_files(const char* type, const char* state, const char* trace) {
    // The shadows must match the power-on registers, where control reads 0x04, or the first masked
    // write would carry stale bits.
    bench = Bench{0x04, 0, 0, 0};
    const int result = test_sim_open(type, state, trace);
    if (result == 0)
        bench_control(ctl_reset_n);
    return result;
}

void bench_open(const char* type) {
    ASSERT_EQ(bench_open_files(type, nullptr, nullptr), 0);
}

void bench_wait_us(int64_t us) {
    // One counter read advances the clock by one count, and ten counts make a microsecond.
    for (int64_t i = 0; i < us * 10; ++i)
        sim_counter_read();
}

uint8_t bench_read_lines() {
    bench_select(static_cast<uint8_t>((bench.sel & 0xF8) | 5));
    bench_control(bench.control | ctl_ch);
    const uint8_t s5 = sim_port_read(1);
    bench_control(clr(bench.control, ctl_ch));
    bench_select(static_cast<uint8_t>((bench.sel & 0xF8) | 4));
    bench_control(bench.control | ctl_ch);
    const uint8_t s4 = sim_port_read(1);
    bench_control(clr(bench.control, ctl_ch));
    // Lines at 0xA5 give s4 = 0x2F and s5 = 0x57; inverted and masked they are 0x50 and 0x28,
    // which shift to 0xA0 and 0x05.
    return static_cast<uint8_t>((~s4 & 0x78) << 1 | ((~s5 & 0x78) >> 3));
}

int bench_ready() {
    bench_select(bench.sel | sel_ready);
    const int ready = (sim_port_read(1) >> 6) & 1;
    bench_select(clr(bench.sel, sel_ready));
    return ready;
}

int64_t bench_wait_ready(int64_t max_us) {
    bench_select(bench.sel | sel_ready);
    const int64_t start = sim_stats().virtual_counts;
    int64_t waited = -1;
    while (sim_stats().virtual_counts - start <= max_us * 10) {
        // This read costs ten counts, so it also moves the clock that ends the loop; a chip ready
        // at once gives 1.
        if (sim_port_read(1) & 0x40) {
            waited = (sim_stats().virtual_counts - start) / 10;
            break;
        }
    }
    bench_select(clr(bench.sel, sel_ready));
    return waited;
}

void bench_vpp(int level) {
    uint8_t l2 = clr(bench.l2, l2_vpp_high | l2_vpp_12v);
    if (level == 1)
        l2 |= l2_vpp_high;
    if (level == 2)
        l2 |= l2_vpp_12v | l2_vpp_high;
    // One latch write changes the level, so going between logic high and 12 V never passes through
    // low, which would reset a 20-pin address counter.
    bench_l2(l2);
}

void bench_power_up(int vpp) {
    bench_l3(l3_drivers | l3_prog | l3_strobe);
    bench_l2(l2_vcc);
    bench_vpp(vpp);
    // PROG rises last, after VCC; the chip saw no falling edge, so this is no pulse.
    bench_select(bench.sel | sel_prog);
}

void bench_power_down() {
    bench_select(clr(bench.sel, sel_prog));
    bench_l2(0);
    bench_l3(l3_drivers | l3_strobe);
}

void bench_address(int address) {
    bench_latch(1, static_cast<uint8_t>(address & 0xFF));
    // Address 0x1345 puts 0x45 in latch 1 and 0x13 here, beside the VCC and VPP bits that 0xE0
    // keeps.
    bench_l2(static_cast<uint8_t>((bench.l2 & 0xE0) | ((address >> 8) & 0x1F)));
}

void bench_xtal1() {
    bench_l3(bench.l3 | l3_xtal1);
    bench_l3(clr(bench.l3, l3_xtal1));
}

void bench_rst_edge() {
    const uint8_t vpp = bench.l2 & (l2_vpp_high | l2_vpp_12v);
    bench_l2(clr(bench.l2, l2_vpp_high | l2_vpp_12v));
    // Restores the earlier level, or logic high if the pin was low, since XTAL1 pulses do not
    // count while it is low.
    bench_l2(bench.l2 | (vpp ? vpp : l2_vpp_high));
}

void bench_strobe_pulse(int64_t us) {
    bench_l3(clr(bench.l3, l3_strobe));
    bench_wait_us(us);
    bench_l3(bench.l3 | l3_strobe);
}

void bench_select_pulse(int64_t us) {
    bench_select(clr(bench.sel, sel_prog));
    bench_wait_us(us);
    bench_select(bench.sel | sel_prog);
}

uint8_t bench_to_chip(const ChipFacts& f, uint8_t byte) {
    if (!f.twenty_pin)
        return byte;
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k)
        if (byte & (1 << k))
            r = static_cast<uint8_t>(r | 0x80 >> k);
    return r;
}

void bench_present(uint8_t lines, int vpp) {
    // Mode 7 turns the chip's outputs off before the board starts driving the same lines.
    bench_mode(7);
    bench_select(bench.sel | sel_drive);
    bench_latch(6, lines);
    bench_vpp(vpp);
}

void bench_release() {
    bench_vpp(1);
    // Left driven, latch 6 would pull bits low in the next read: 0x3C against a stored 0xF0 reads
    // 0x30.
    bench_select(clr(bench.sel, sel_drive));
}

void bench_pulse_byte(uint8_t lines, int vpp) {
    bench_present(lines, vpp);
    bench_strobe_pulse(200);
    bench_release();
}

void bench_write(const ChipFacts& f, uint8_t byte) {
    bench_pulse_byte(bench_to_chip(f, byte), f.volt == 0xFF ? 2 : 1);
    bench_wait_ready(10000);
}

uint8_t bench_read_code(const ChipFacts& f) {
    bench_mode(3);
    return bench_to_chip(f, bench_read_lines());
}

void bench_goto(const ChipFacts& f, int address) {
    if (!f.twenty_pin) {
        bench_address(address);
        return;
    }
    bench_rst_edge();
    for (int i = 0; i < address; ++i)
        bench_xtal1();
}

void bench_erase(const ChipFacts& f, int64_t pulse_us) {
    bench_mode(8);
    bench_vpp(f.volt == 0xFF ? 2 : 1);
    // Below 10000 us the chip ignores the pulse; a full one also clears the lock bits.
    bench_select_pulse(pulse_us);
    bench_vpp(1);
}

void bench_lock(const ChipFacts& f, int code) {
    // Codes 15, 12 and 10 set lock bits 1, 2 and 3; a 20-pin chip ignores code 10.
    bench_mode(code);
    bench_vpp(f.volt == 0xFF ? 2 : 1);
    bench_select_pulse(10);
    bench_vpp(1);
}

int file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string test_dir() {
    // Private to this run: two suites on one machine keep out of each other's way.
    return make_temp_dir();
}
