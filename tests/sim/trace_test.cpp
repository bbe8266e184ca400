// The run's value change dump: its header, that it records what happened at
// the virtual time it happened, and that other tools can read it.
#include "bench.h"

#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A value holds from its time until the next entry in the same history, so gaps between entries
// mean no change.
struct Change {
    int64_t ns;
    int64_t value; // -1: some bit unknown
};

// What a waveform viewer would make of the file: each variable's value
// after every time stamp at which one of its bits changed, in ns.
struct Vcd {
    std::string timescale;
    std::map<std::string, int> width;
    // Neighbouring entries differ in value, because the parser drops a change that leaves the
    // whole variable as it was. Entry counts and edges in the tests rely on that.
    std::map<std::string, std::vector<Change>> history;
    std::vector<int64_t> stamps;
    // Parsing goes on after a problem and a later one overwrites this text, so empty means that
    // none was found.
    std::string error;

    // Gives the value in force at `ns`, a change at exactly `ns` included. With entries at 0 and
    // 500, asking for 499 yields the first and 500 the second. A name without history makes
    // map::at throw, which fails the test.
    int64_t at(const std::string& name, int64_t ns) const {
        // Stays -2 when `ns` lies before the first entry, distinct from -1 for unknown bits.
        int64_t v = -2;
        for (const Change& c : history.at(name))
            if (c.ns <= ns)
                v = c.value;
        return v;
    }
    // Times at which `name` went from `from` to `to`.
    std::vector<int64_t> edges(const std::string& name, int64_t from, int64_t to) const {
        std::vector<int64_t> times;
        // Matches no recorded value, so the first entry is never taken for an edge. A step from
        // unknown to 1 is no edge from 0 either, as the previous entry must equal `from`.
        int64_t last = -3;
        for (const Change& c : history.at(name)) {
            if (last == from && c.value == to)
                times.push_back(c.ns);
            last = c.value;
        }
        return times;
    }
};

// Reads one record per line: declarations up to $enddefinitions, then time stamps and single-bit
// changes. Changes are gathered under the current stamp and enter the history when the next stamp
// or the end of the text shows that the moment is complete.
Vcd parse_vcd(const std::string& text) {
    Vcd vcd;
    struct Wire {
        std::string name;
        int bit;
    };
    std::map<std::string, Wire> wires;
    std::map<std::string, std::vector<int>> bits; // current bit values, -1 unknown
    std::istringstream in(text);
    std::string line;
    bool header = true;
    int64_t now = -1;
    int64_t ns_per_unit = 0;
    std::map<std::string, bool> touched;
    // Joins the bits of each touched variable into one value per stamp. When an address goes from
    // 1 to 2, bits 0 and 1 change on separate lines; the history gets a single 2, not a passing 0
    // or 3.
    auto flush = [&] {
        for (auto& t : touched) {
            const std::vector<int>& b = bits[t.first];
            int64_t v = 0;
            for (size_t k = 0; k < b.size(); ++k) {
                // One unknown bit makes the whole variable unknown, whatever the others hold.
                if (b[k] < 0) {
                    v = -1;
                    break;
                }
                v |= static_cast<int64_t>(b[k]) << k;
            }
            std::vector<Change>& h = vcd.history[t.first];
            if (h.empty() || h.back().value != v)
                h.push_back({now, v});
        }
        touched.clear();
    };
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream words(line);
        std::string w;
        words >> w;
        if (header) {
            if (w == "$timescale") {
                words >> vcd.timescale;
                size_t digits = 0;
                // For "100ns" the conversion stops after three digits, giving a factor of 100 and
                // leaving "ns" as the unit to check.
                ns_per_unit = std::stoll(vcd.timescale, &digits);
                if (vcd.timescale.substr(digits) != "ns")
                    vcd.error = "timescale " + vcd.timescale;
            } else if (w == "$var") {
                std::string kind, id, name, index;
                int size = 0;
                words >> kind >> size >> id >> name >> index;
                int bit = 0;
                // A bit of a bus has an index such as "[3]", from which stoi takes the 3 and
                // ignores the bracket. A single line has another word here or none, and stays bit
                // 0.
                if (index.size() > 2 && index[0] == '[')
                    bit = std::stoi(index.substr(1));
                if (size != 1)
                    vcd.error = "vector wire " + name;
                wires[id] = {name, bit};
                // The width is the highest index seen plus one, so bits may be declared in any
                // order.
                if (vcd.width[name] < bit + 1)
                    vcd.width[name] = bit + 1;
            } else if (w == "$enddefinitions") {
                header = false;
                // The bit arrays can be sized only now that the declarations are complete. They
                // start unknown until a change sets them.
                for (auto& n : vcd.width)
                    bits[n.first].assign(static_cast<size_t>(n.second), -1);
            }
            continue;
        }
        if (w[0] == '#') {
            // Must come before `now` moves on, since the gathered changes belong to the previous
            // stamp.
            flush();
            const int64_t t = std::stoll(w.substr(1)) * ns_per_unit;
            // Stamps have to rise strictly, so a repeated one is an error too.
            if (!vcd.stamps.empty() && t <= vcd.stamps.back())
                vcd.error = "time going back at " + w;
            vcd.stamps.push_back(t);
            now = t;
        } else if (w[0] == '0' || w[0] == '1' || w[0] == 'x') {
            const std::string id = w.substr(1);
            // Checked before the lookup, because operator[] would add an empty wire for an unknown
            // id.
            if (!wires.count(id)) {
                vcd.error = "unknown id " + id;
                continue;
            }
            const Wire& wire = wires[id];
            bits[wire.name][static_cast<size_t>(wire.bit)] = w[0] == 'x' ? -1 : w[0] - '0';
            touched[wire.name] = true;
        } else if (w != "$dumpvars" && w != "$end") {
            vcd.error = "unexpected " + w;
        }
    }
    // The last stamp has no successor to trigger its flush.
    flush();
    return vcd;
}

// The virtual clock counts in 100 ns steps, the same unit the dump declares, so these times
// compare exactly with parsed ones.
int64_t now_ns() {
    return sim_stats().virtual_counts * 100;
}

TEST(SimTrace, HeaderDeclaresTheBoardLines) {
    const std::string path = test_dir() + "/run.vcd";
    ASSERT_EQ(bench_open_files("AT89C52", nullptr, path.c_str()), 0);
    ASSERT_EQ(sim_close(), 0);
    const std::string text = read_file(path);
    // One time unit per count of the virtual clock.
    EXPECT_NE(text.find("$timescale 100ns $end\n"), std::string::npos);
    const Vcd vcd = parse_vcd(text);
    EXPECT_EQ(vcd.error, "");
    EXPECT_EQ(vcd.timescale, "100ns");
    // Compared as a whole map, so an extra variable fails as well as a missing one or a wrong
    // width.
    const std::map<std::string, int> expected = {
        {"data", 8},     {"control", 8}, {"status", 8}, {"select", 8}, {"latch1", 8},
        {"latch2", 8},   {"latch3", 8},  {"latch6", 8}, {"vcc", 1},    {"drivers", 1},
        {"rst_vpp", 1},  {"vpp_12v", 1}, {"prog", 1},   {"xtal1", 1},  {"mode", 4},
        {"address", 13}, {"ready", 1},
    };
    EXPECT_EQ(vcd.width, expected);
    // Power-on values at time 0; status unknown until first read.
    EXPECT_EQ(vcd.at("control", 0), 0x04);
    EXPECT_EQ(vcd.at("status", 0), -1);
    EXPECT_EQ(vcd.at("ready", 0), 1);
}

// Notes virtual times around the bench calls while the run lasts, then looks for the same times in
// the closed dump. Each port access takes 1000 ns, which is how the moment of one access inside a
// bench call is worked out.
TEST(SimTrace, RecordsAccessesAndLinesAtTheirTime) {
    const std::string path = test_dir() + "/run.vcd";
    const ChipFacts& f = facts("AT89C2051");
    ASSERT_EQ(bench_open_files(f.name, nullptr, path.c_str()), 0);

    // Status reads: every returned value, when it changed.
    std::vector<std::pair<int64_t, int64_t>> reads;
    // The repeated 0x04 returns the same status twice, so four reads leave three changes after the
    // initial unknown.
    for (int control : {0x0C, 0x04, 0x04, 0x0C}) {
        sim_port_write(2, static_cast<uint8_t>(control));
        // Taken before the read, so the change must carry the time at which the access begins, not
        // the time at which it ends.
        const int64_t t = now_ns();
        reads.push_back({t, sim_port_read(1)});
    }
    // The loop wrote the port directly, so the bench is given the last value written.
    bench.control = 0x0C;

    bench_power_up(1);
    // One nanosecond back, because the next call's first access begins at the present time and its
    // change would count as well.
    const int64_t powered = now_ns() - 1;
    bench_xtal1();
    bench_xtal1();

    // A byte write: the 12 V window around the PROG pulse, then busy.
    bench_present(0x5A, 2);
    const int64_t strobe_low = now_ns() + 4 * 1000; // the latch strobe is the 5th access
    bench_strobe_pulse(200);
    // The rising access and the one after it have taken 2000 ns, so this is the start of the
    // rising one.
    const int64_t strobe_high = now_ns() - 2 * 1000; // and one more follows it
    bench_release();
    bench_wait_us(3000);

    // The erase pulse on select bit 4.
    bench_mode(8);
    bench_vpp(2);
    const int64_t erase_low = now_ns() + 1000; // the select strobe is the 2nd access
    bench_select_pulse(10000);
    const int64_t erase_high = now_ns() - 2 * 1000;
    bench_vpp(1);
    const int64_t end = now_ns();
    ASSERT_EQ(sim_close(), 0);

    const Vcd vcd = parse_vcd(read_file(path));
    ASSERT_EQ(vcd.error, "");
    for (const auto& r : reads)
        EXPECT_EQ(vcd.at("status", r.first), r.second) << r.first;
    EXPECT_EQ(vcd.history.at("status").size(), 4u); // x, 3F, 7F, 3F
    EXPECT_EQ(vcd.stamps.back(), end);

    EXPECT_EQ(vcd.at("vcc", powered), 1);
    EXPECT_EQ(vcd.at("rst_vpp", powered), 1);
    EXPECT_EQ(vcd.at("address", powered), 0);
    // The two XTAL1 pulses have moved the address from 0 to 2.
    EXPECT_EQ(vcd.at("address", strobe_low), 2);
    EXPECT_EQ(vcd.at("mode", strobe_low), 7);
    EXPECT_EQ(vcd.at("latch6", strobe_low), 0x5A);

    const std::vector<int64_t> prog_falls = vcd.edges("prog", 1, 0);
    const std::vector<int64_t> prog_rises = vcd.edges("prog", 0, 1);
    ASSERT_EQ(prog_falls.size(), 2u);
    ASSERT_EQ(prog_rises.size(), 3u); // the first one is the power-up
    EXPECT_EQ(prog_falls[0], strobe_low);
    EXPECT_EQ(prog_rises[1], strobe_high);
    EXPECT_EQ(prog_falls[1], erase_low);
    EXPECT_EQ(prog_rises[2], erase_high);
    // A lower bound, as the accesses themselves may lengthen the 10000 us pulse.
    EXPECT_GE(erase_high - erase_low, 10000 * 1000);

    // 12 V only around the pulses.
    const std::vector<int64_t> v12_on = vcd.edges("vpp_12v", 0, 1);
    const std::vector<int64_t> v12_off = vcd.edges("vpp_12v", 1, 0);
    ASSERT_EQ(v12_on.size(), 2u);
    ASSERT_EQ(v12_off.size(), 2u);
    EXPECT_LT(v12_on[0], strobe_low);
    EXPECT_GT(v12_off[0], strobe_high);
    EXPECT_LT(v12_on[1], erase_low);
    EXPECT_GT(v12_off[1], erase_high);

    // Busy from the write to its write time later, to the nanosecond, even
    // though no access happened at that moment.
    ASSERT_EQ(vcd.edges("ready", 1, 0).size(), 1u);
    // The run also holds an erase, so a single edge each way means that only the byte write shows
    // as busy.
    ASSERT_EQ(vcd.edges("ready", 0, 1).size(), 1u);
    EXPECT_EQ(vcd.edges("ready", 1, 0)[0], strobe_high);
    EXPECT_EQ(vcd.edges("ready", 0, 1)[0], strobe_high + f.write_time_us * 1000);
}

// Each of the 300 writes has to leave its own end of busy in the dump, and the last stamp and
// address must match the state just before closing. The data byte wraps to 0 at the 257th write.
TEST(SimTrace, LongRunStaysComplete) {
    const std::string path = test_dir() + "/run.vcd";
    const ChipFacts& f = facts("AT89C4051");
    ASSERT_EQ(bench_open_files(f.name, nullptr, path.c_str()), 0);
    bench_power_up(1);
    for (int a = 0; a < 300; ++a) {
        bench_write(f, static_cast<uint8_t>(a));
        bench_xtal1();
    }
    const int64_t end = now_ns();
    const int64_t last_address = sim_lines().address;
    ASSERT_EQ(sim_close(), 0);
    const Vcd vcd = parse_vcd(read_file(path));
    ASSERT_EQ(vcd.error, "");
    EXPECT_EQ(vcd.stamps.back(), end);
    EXPECT_EQ(vcd.at("address", end), last_address);
    EXPECT_EQ(vcd.edges("ready", 0, 1).size(), 300u);
}

// The parent directory does not exist and is not created. Closing after the failed open still
// returns 0.
TEST(SimTrace, CannotWrite) {
    const std::string path = test_dir() + "/missing/run.vcd";
    testing::internal::CaptureStdout();
    EXPECT_EQ(test_sim_open("AT89C2051", nullptr, path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: cannot write trace file " + path + ": No such file or directory\n");
    EXPECT_EQ(sim_close(), 0);
}

// A failed state file writes no trace either.
TEST(SimTrace, NoTraceWhenTheStateFileIsRefused) {
    const std::string dir = test_dir();
    const std::string state = dir + "/chip.sim";
    const std::string trace = dir + "/run.vcd";
    // The state names another chip than the one requested, which makes the open fail.
    write_file(state, "chip AT89C51\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(test_sim_open("AT89C52", state.c_str(), trace.c_str()), -1);
    // Ends the capture; the message itself is not checked here.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(file_exists(trace));
}

#ifdef SIGROK_CLI
// Returns the command's standard output and puts the pclose status in `status`, 0 for a normal
// exit with code 0. If the pipe cannot be opened, the status is -1 and the output empty.
std::string run(const std::string& command, int* status) {
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    *status = pclose(p);
    return out;
}

#endif

// libsigrok reads the whole file: every line as a channel, and samples up
// to the end of the run.
TEST(SimTrace, LoadsInSigrok) {
#ifndef SIGROK_CLI
    GTEST_SKIP() << "sigrok-cli not installed";
#else
    const std::string path = test_dir() + "/run.vcd";
    const ChipFacts& f = facts("AT89C2051");
    ASSERT_EQ(bench_open_files(f.name, nullptr, path.c_str()), 0);
    bench_power_up(1);
    bench_write(f, 0x33);
    bench_mode(3);
    bench_read_lines();
    // Whole microseconds; a remainder below one is dropped, which the row bounds below allow for.
    const int64_t end_us = now_ns() / 1000;
    ASSERT_EQ(sim_close(), 0);

    int status = 0;
    const std::string show =
        run(std::string(SIGROK_CLI) + " -i '" + path + "' -I vcd --show", &status);
    EXPECT_EQ(status, 0) << show;
    // A sample per count of the virtual clock, not per nanosecond.
    EXPECT_NE(show.find("Samplerate: 10000000\n"), std::string::npos) << show;
    for (const char* channel : {"- data[7]: logic", "- status[0]: logic", "- prog: logic",
                                "- address[12]: logic", "- ready: logic", "- vpp_12v: logic"})
        EXPECT_NE(show.find(channel), std::string::npos) << channel << "\n" << show;

    // One sample per microsecond: as many rows as the run was long.
    const std::string csv =
        run(std::string(SIGROK_CLI) + " -i '" + path + "' -I vcd:downsample=10 -O csv", &status);
    EXPECT_EQ(status, 0);
    // Sample rows start with a logic level, so header and comment lines that start otherwise are
    // not counted.
    int64_t rows = 0;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && (line[0] == '0' || line[0] == '1'))
            ++rows;
    // At 10 MHz, keeping one sample in ten gives one per microsecond. The bounds leave room for up
    // to 20 rows fewer or one more at the ends.
    EXPECT_GE(rows, end_us - 20);
    EXPECT_LE(rows, end_us + 1);
#endif
}

} // namespace
