// Properties of the protocol that only the board's lines show: read from the
// simulated board's trace of a whole run.
#include "scratch_test.h"

#include <gtest/gtest.h>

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

// The scalar wires of a VCD file by name; a bit of a register is "latch1[3]".
std::map<std::string, Timeline> read_vcd(const std::string& text) {
    std::map<std::string, std::string> names; // id -> name
    std::map<std::string, Timeline> lines;
    std::istringstream in(text);
    std::string word;
    long long ns_per_unit = 0;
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
