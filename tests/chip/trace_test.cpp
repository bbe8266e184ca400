// Properties of the protocol that only the board's lines show: read from the
// simulated board's trace of a whole run.
#include "scratch_test.h"
#include "sim_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One line of the trace: (time in ns, level) at every change.
using Timeline = std::vector<std::pair<long long, int>>;

// The names of a VCD file's wires by id, read up to the end of its
// definitions, and its time unit in nanoseconds.
std::map<std::string, std::string> read_vcd_names(std::istream& in, long long& ns_per_unit) {
    std::map<std::string, std::string> names;
    std::string word;
    while (in >> word && word != "$enddefinitions") {
        if (word == "$timescale") {
            in >> word;
            size_t digits = 0;
            ns_per_unit = std::stoll(word, &digits);
            EXPECT_EQ(word.substr(digits), "ns");
        }
        if (word != "$var")
            continue;
        std::string type, size, id, name, next;
        in >> type >> size >> id >> name >> next;
        if (next != "$end")
            name += next;
        names[id] = name;
    }
    return names;
}

// The scalar wires of a VCD file by name; a bit of a register is "latch1[3]".
std::map<std::string, Timeline> read_vcd(const std::string& text) {
    std::map<std::string, Timeline> lines;
    std::istringstream in(text);
    long long ns_per_unit = 0;
    std::map<std::string, std::string> names = read_vcd_names(in, ns_per_unit);
    std::string word;
    long long now = 0;
    while (in >> word) {
        if (word[0] == '#')
            now = std::atoll(word.c_str() + 1) * ns_per_unit;
        else if ((word[0] == '0' || word[0] == '1') && names.count(word.substr(1)))
            lines[names[word.substr(1)]].push_back({now, word[0] - '0'});
    }
    return lines;
}

struct Window {
    long long from, to;
};

// The spans during which a line was high.
std::vector<Window> high_windows(const Timeline& t) {
    std::vector<Window> w;
    long long since = -1;
    for (const auto& [time, level] : t) {
        if (level && since < 0)
            since = time;
        if (!level && since >= 0) {
            w.push_back({since, time});
            since = -1;
        }
    }
    return w;
}

std::vector<Window> low_windows(const Timeline& t) {
    Timeline inverted;
    for (const auto& [time, level] : t)
        inverted.push_back({time, !level});
    // The line starts low at time 0 unless the trace says otherwise.
    if (t.empty() || t.front().first > 0)
        inverted.insert(inverted.begin(), {0, 0});
    return high_windows(inverted);
}

// A whole run replayed from its trace, moment by moment, against what the
// chips need: no read strobe (channel 4 or 5) while the chip's VPP pin is
// low, none while a cell is being written, and exactly one PROG pulse in
// every 12 V window. It also gives the addresses of the code bytes read
// and written, in order, and the XTAL1 steps.
struct Replay {
    std::vector<std::string> faults;
    std::vector<int> reads;  // address of each code byte read
    std::vector<int> writes; // address of each write pulse in write mode
    int steps = 0;           // rising edges of XTAL1
};

Replay replay_vcd(const std::string& text) {
    Replay r;
    std::istringstream in(text);
    long long ns_per_unit = 0;
    std::map<std::string, int> wire_of; // id -> wire number
    std::map<std::string, int> number;  // wire name -> wire number
    for (const auto& [id, name] : read_vcd_names(in, ns_per_unit)) {
        const int n = static_cast<int>(number.size());
        number[name] = wire_of[id] = n;
    }
    std::string word;
    const auto wire = [&](const std::string& name) {
        EXPECT_TRUE(number.count(name)) << name;
        return number.count(name) ? number[name] : 0;
    };
    const auto wires = [&](const std::string& name, int width) {
        std::vector<int> w;
        for (int b = width - 1; b >= 0; --b)
            w.push_back(wire(name + "[" + std::to_string(b) + "]"));
        return w;
    };
    const int strobe_wire = wire("control[1]"), vpp = wire("rst_vpp"), v12 = wire("vpp_12v"),
              ready = wire("ready"), prog = wire("prog"), xtal1 = wire("xtal1");
    const std::vector<int> select = wires("select", 3), mode = wires("mode", 4),
                           address = wires("address", 13);
    std::vector<int> now(number.size()), was(number.size());
    const auto value = [](const std::vector<int>& lines, const std::vector<int>& bits) {
        int v = 0;
        for (const int b : bits)
            v = v << 1 | lines[static_cast<size_t>(b)];
        return v;
    };
    // The read channel whose strobe is up, or 0.
    const auto reading = [&](const std::vector<int>& lines) {
        const int channel = value(lines, select);
        return lines[static_cast<size_t>(strobe_wire)] && (channel == 4 || channel == 5) ? channel
                                                                                           : 0;
    };
    const auto at = [](const std::vector<int>& lines, int w) {
        return lines[static_cast<size_t>(w)];
    };
    long long time = 0;
    int pulses_in_12v = 0;
    const auto moment = [&]() {
        const int strobe = reading(now);
        if (strobe && !at(now, vpp))
            r.faults.push_back("read strobe with VPP low at " + std::to_string(time));
        if (strobe && !at(now, ready))
            r.faults.push_back("read strobe while the chip is busy at " + std::to_string(time));
        if (strobe == 5 && reading(was) != 5 && value(now, mode) == 3)
            r.reads.push_back(value(now, address));
        if (at(now, prog) && !at(was, prog)) {
            if (at(now, v12))
                ++pulses_in_12v;
            if (value(now, mode) == 7)
                r.writes.push_back(value(now, address));
        }
        if (at(now, v12) && !at(was, v12))
            pulses_in_12v = 0;
        if (!at(now, v12) && at(was, v12) && pulses_in_12v != 1)
            r.faults.push_back(std::to_string(pulses_in_12v) +
                               " pulses in the 12 V window ending at " + std::to_string(time));
        r.steps += at(now, xtal1) && !at(was, xtal1);
        was = now;
    };
    while (in >> word) {
        if (word[0] == '#') {
            moment();
            time = std::atoll(word.c_str() + 1);
        } else if (word[0] == '0' || word[0] == '1') {
            const auto id = wire_of.find(word.substr(1));
            if (id != wire_of.end())
                now[static_cast<size_t>(id->second)] = word[0] - '0';
        }
    }
    moment();
    return r;
}

const char* const sim_types[] = {"AT89C1051", "AT89C1051-5", "AT89C2051", "AT89C2051-5",
                                 "AT89C4051", "AT89C4051-5", "AT89C51",   "AT89C51-5",
                                 "AT89C52",   "AT89C52-5"};

class Trace : public ScratchTest {
  protected:
    std::map<std::string, Timeline> run(std::vector<std::string> args) {
        args.insert(args.end(), {"-simtrace", "run.vcd"});
        const RunResult r = run_tarnel(args, dir);
        EXPECT_EQ(r.status, 0) << r.out;
        return read_vcd(read_file(dir + "/run.vcd"));
    }
};

TEST_F(Trace, EraseIsOneLongPulseInside12Volt) {
    for (const char* type : {"AT89C2051", "AT89C52"}) {
        SCOPED_TRACE(type);
        auto lines = run({"-sim", type, "-e"});
        const auto v12 = high_windows(lines["vpp_12v"]);
        ASSERT_EQ(v12.size(), 1u);
        // PROG low pulses inside the 12 V window: exactly one, of at least 10 ms.
        std::vector<Window> pulses;
        for (const Window& p : low_windows(lines["prog"]))
            if (p.from >= v12[0].from && p.to <= v12[0].to)
                pulses.push_back(p);
        ASSERT_EQ(pulses.size(), 1u);
        EXPECT_GE(pulses[0].to - pulses[0].from, 10000000);
        EXPECT_LT(pulses[0].to - pulses[0].from, 11000000);
    }
}

TEST_F(Trace, TwelveVoltOnlyAroundEachByteAndNeverForA5VoltChip) {
    write_file(dir + "/fw.bin", "\x01\x80\x3C");
    auto lines = run({"-sim", "AT89C2051", "-p", "fw.bin"});
    const auto v12 = high_windows(lines["vpp_12v"]);
    ASSERT_EQ(v12.size(), 3u);
    for (const Window& w : v12) {
        int pulses = 0;
        for (const Window& p : low_windows(lines["prog"]))
            pulses += p.from >= w.from && p.to <= w.to;
        EXPECT_EQ(pulses, 1);
    }
    // The 20-pin chips count their addresses: while they are programmed,
    // no address latch is loaded.
    for (const char* latch : {"latch1[", "latch2["})
        for (int bit = 0; bit < 5; ++bit)
            for (const auto& change : lines[latch + std::to_string(bit) + "]"])
                EXPECT_FALSE(change.first >= v12.front().from && change.first <= v12.back().to)
                    << latch << bit << "] at " << change.first;

    lines = run({"-sim", "AT89C2051-5", "-e", "-p", "fw.bin", "-l", "12"});
    EXPECT_TRUE(high_windows(lines["vpp_12v"]).empty());
}

TEST_F(Trace, FortyPinChipsTakeEveryAddressFromTheLatches) {
    write_file(dir + "/fw.bin", std::string(300, '\x55'));
    // After an erase, so that no read before the writes loads the latches.
    auto lines = run({"-sim", "AT89C52", "-e", "-p", "fw.bin"});
    // Address bit 8 rises once the programming passes byte 255.
    EXPECT_EQ(high_windows(lines["latch2[0]"]).size(), 1u);
    EXPECT_GE(lines["latch1[0]"].size(), 300u);
}

// An FF byte changes no cell: no 12 V, no write pulse, no ready wait; it is
// still addressed and read back, so the chip ends as the image says.
TEST_F(Trace, FFBytesAreReadBackButNeverWritten) {
    const std::string image("\x12\xFF\xFF\x34\xFF\x56", 6);
    write_file(dir + "/fw.bin", image);
    for (const char* type : {"AT89C2051", "AT89C52"}) {
        SCOPED_TRACE(type);
        auto lines = run({"-sim", type, "-simstate", "s.sim", "-p", "fw.bin", "-v", "fw.bin"});
        // 12 V and one write pulse for each byte that is not FF.
        const auto v12 = high_windows(lines["vpp_12v"]);
        EXPECT_EQ(v12.size(), 3u);
        int pulses = 0;
        for (const Window& p : low_windows(lines["prog"]))
            for (const Window& w : v12)
                pulses += p.from >= w.from && p.to <= w.to;
        EXPECT_EQ(pulses, 3);
        run({"-sim", type, "-simstate", "s.sim", "-r", "back.bin"});
        EXPECT_EQ(read_file(dir + "/back.bin").substr(0, 6), image);
        std::remove((dir + "/s.sim").c_str());
    }
    // On the 40-pin chips every byte is addressed through the latches.
    auto lines = run({"-sim", "AT89C52", "-p", "fw.bin"});
    EXPECT_GE(lines["latch1[0]"].size(), 3u);
}

// Each way a run reads without writing, on every chip, replayed from its
// trace: every read is made with the chip in programming mode and none of
// a cell still being written, and each 12 V window holds one write pulse.
TEST_F(Trace, EveryReadFindsTheChipInProgrammingMode) {
    const std::string old("\x12\x34\x56\x78\x9A\xBC\xDE\xF0", 8);
    write_file(dir + "/held.bin", old);
    write_file(dir + "/cleared.bin", std::string("\x12\x30\x56\x78\x8A\xBC\xDE\x70", 8));
    write_file(dir + "/ff.bin", std::string("\xFF\xFF\xFF\x12\x34\x56\x78\x9A", 8));
    write_file(dir + "/patch.hex", data_record(0x0004, "\x9A") + data_record(0x0300, "\x55\xAA") +
                                       ":00000001FF\n");
    const struct {
        const char* stuck;
        std::vector<std::string> args;
        int status; // the stuck cell fails the run where it is read back
    } runs[] = {
        {"", {"-p", "held.bin", "-v", "held.bin"}, 0},
        {"", {"-p", "cleared.bin", "-v", "cleared.bin"}, 0},
        {"", {"-e", "-p", "ff.bin", "-v", "ff.bin"}, 0},
        {"stuck 0x0001 0x04 0\n", {"-e", "-p", "ff.bin"}, 1},
        {"", {"-ph", "patch.hex", "-vh", "patch.hex"}, 0},
        {"", {"-r", "back.bin"}, 0},
    };
    for (int type = 0; type < 10; ++type) {
        const std::string sim = sim_types[type];
        for (const auto& run : runs) {
            SCOPED_TRACE(sim + " " + testing::PrintToString(run.args));
            write_file(dir + "/s.sim", "chip " + sim + "\n" + run.stuck + "flash\n" +
                                           data_record(0, old) + ":00000001FF\n");
            std::vector<std::string> args = {"-sim", sim, "-simstate", "s.sim", "-simtrace", "t.vcd"};
            args.insert(args.end(), run.args.begin(), run.args.end());
            const RunResult result = run_tarnel(args, dir);
            EXPECT_EQ(result.status, run.status) << result.out;
            const Replay r = replay_vcd(read_file(dir + "/t.vcd"));
            EXPECT_EQ(r.faults, std::vector<std::string>{});
            EXPECT_FALSE(r.reads.empty());
        }
    }
}

// Without -e a run touches what the file names: a 40-pin chip is addressed
// at those bytes only, a 20-pin one steps its counter past the others and
// no further than the last; the read before writing takes one unnamed byte
// more, which the verify takes too; a byte already held is not read again;
// only the bytes that differ are written. After -e each named byte is
// written, or read back when it is FF.
TEST_F(Trace, APatchTouchesOnlyTheBytesItNames) {
    const std::string old("\x12\x34\x56\x78", 4);
    // 0x0101 is held, 0x0102 only clears bits, 0x03F0 and 0x03F1 are new.
    write_file(dir + "/patch.hex", data_record(0x0101, "\x34\x16") +
                                       data_record(0x03F0, "\xA5\xFF") + ":00000001FF\n");
    struct Case {
        bool erase;
        std::vector<int> reads, writes;
        std::string after;
    };
    const std::vector<int> named = {0x101, 0x102, 0x3F0, 0x3F1};
    const std::vector<int> with_one_more = {0x101, 0x102, 0x3F0, 0x3F1, 0x3F2};
    auto joined = [](std::vector<std::vector<int>> parts) {
        std::vector<int> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Case cases[] = {
        {false,
         joined({with_one_more, {0x102, 0x3F0}, with_one_more}),
         {0x102, 0x3F0},
         std::string("\x12\x34\x16\x78", 4)},
        {true,
         joined({named, with_one_more}),
         {0x101, 0x102, 0x3F0},
         std::string("\xFF\x34\x16\xFF", 4)},
    };
    for (const char* sim : {"AT89C1051", "AT89C2051-5", "AT89C51-5", "AT89C52"}) {
        const bool twenty = std::string(sim).find("051") != std::string::npos;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sim) + (c.erase ? " -e" : ""));
            write_file(dir + "/s.sim", std::string("chip ") + sim + "\nflash\n" +
                                           data_record(0x100, old) + ":00000001FF\n");
            std::vector<std::string> args = {"-sim", sim, "-simstate", "s.sim", "-simtrace", "t.vcd"};
            if (c.erase)
                args.push_back("-e");
            args.insert(args.end(), {"-ph", "patch.hex", "-vh", "patch.hex"});
            const RunResult run = run_tarnel(args, dir);
            EXPECT_EQ(run.status, 0) << run.out;
            const Replay r = replay_vcd(read_file(dir + "/t.vcd"));
            EXPECT_EQ(r.faults, std::vector<std::string>{});
            EXPECT_EQ(r.reads, c.reads);
            EXPECT_EQ(r.writes, c.writes);
            // Identification steps twice; then each pass once a byte up to its last.
            const int passes = c.erase ? 0x3F2 + 0x3F3 : 0x3F3 + 0x3F1 + 0x3F3;
            EXPECT_EQ(r.steps, 2 + (twenty ? passes : 0));
            run_tarnel({"-sim", sim, "-simstate", "s.sim", "-r", "back.bin", "-F"}, dir);
            const std::string back = read_file(dir + "/back.bin");
            EXPECT_EQ(back.substr(0x100, 4), c.after);
            EXPECT_EQ(back.substr(0x3F0, 3), "\xA5\xFF\xFF");
            EXPECT_EQ(std::count(back.begin(), back.end(), '\xFF'),
                      static_cast<long>(back.size()) - (c.erase ? 3 : 5));
        }
    }
}

// The README's pictures of the protocol are drawn from a trace; the script
// must keep up with the trace's format.
TEST_F(Trace, ProtocolPicturesDrawFromAFreshTrace) {
    if (std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") != 0)
        GTEST_SKIP() << "Debian's python3-matplotlib is not installed";
    const std::string script = TARNEL_SOURCE_DIR "/scripts/draw-protocol";
    const std::string cmd =
        "'" + script + "' --tarnel '" TARNEL_EXE "' --out '" + dir + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* name : {"protocol-20pin.png", "protocol-40pin.png", "check-trace.png"}) {
        const std::string png = read_file(dir + "/" + name);
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
        EXPECT_GT(png.size(), 10000u) << name;
    }
}

} // namespace
