// The simulated board, driven through the tool's own chip operations: whole
// cycles of each chip type (wall time against the virtual time they stand
// for), and the protocol's cost per byte and per operation held against the
// floor that the register sequences define.
#include "chip/chip.h"
#include "cli/actions.h"
#include "connect/connect.h"
#include "floor.h"
#include "image/image.h"
#include "port/port.h"
#include "programmer/programmer.h"
#include "report.h"
#include "sim/sim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Every chip of the table at both voltages, the first -sim types.
constexpr int type_count = 2 * chip_type_count;
const char* type_name(int type) {
    return sim_type_name(type);
}

// One of each family and programming voltage for the protocol figures.
const int protocol_types[] = {2, 3, 8, 9};
constexpr int protocol_count = sizeof protocol_types / sizeof protocol_types[0];

constexpr double counts_per_us = static_cast<double>(sim_counter_hz) / 1000000;

// Set by main before any case runs and removed after the last one; bm_protocol writes its state
// files in it.
std::string bench_dir;

// Puts the chip on the board and brings the tool to where a run stands just
// before identification: programmer found and reset.
// The board of the case being measured and the tool's programmer on it.
struct BenchRun {
    // The programmer is built from this port, so the port has to be bound to the open board first
    // and has to stay in place as long as the programmer is used.
    Port port;
    // Replaced by each sim_open, so counter readings taken from one board must not be subtracted
    // from those of the next.
    SimBoardPtr board;
    // Its address goes into the programmer. No case here sets it, so it stays 0 and no run is
    // interrupted.
    std::atomic<int> interrupted{0};
    Programmer programmer;
    uint8_t file[max_flash_size];  // what is programmed and verified
    uint8_t flash[max_flash_size]; // what is read back
};
// One instance shared by all cases, which run one after another and reopen the board each time.
// Static storage also keeps the two full-size flash buffers off the stack.
BenchRun run;

// The error lines go to stdout, so the measuring cases call unmute_stdout before they come here.
void close_board() {
    if (sim_close(*run.board) != 0)
        std::fputs(sim_error_lines(*run.board).c_str(), stdout);
}

// The steps depend on each other: the port needs an open board, the programmer needs the port, and
// detection and reset need the programmer. False means that the board did not open or that no
// programmer was detected; state_file may be null.
bool open_board(const char* type, const char* state_file) {
    std::string error;
    if (sim_open(type, state_file, nullptr, false, run.board, error) != 0) {
        std::printf("error: %s\n", error.c_str());
        return false;
    }
    port_use_sim(run.port, *run.board);
    run.programmer = programmer_on(run.port, &run.interrupted);
    if (detect_programmer(run.programmer) != 0)
        return false;
    reset_programmer(run.programmer);
    return true;
}

// A flash size of 0 counts as no chip, so after true the size can serve as a byte count and a
// divisor. `chip` is overwritten either way.
bool identify(ChipInfo& chip) {
    chip = identify_chip(run.programmer);
    return chip_flash_size(chip) > 0;
}

// `no_ff`: no byte is FF, so that every byte takes the write sequence.
void fill_random(uint8_t* data, int n, unsigned seed, bool no_ff = false) {
    // mt19937 yields the same sequence for the same seed on every platform, so the data, and with
    // it the work done, repeats from run to run.
    std::mt19937 generator(seed);
    for (int i = 0; i < n; ++i) {
        data[i] = static_cast<uint8_t>(generator());
        // FE takes the place of FF, so FE turns up about twice as often as any other value.
        if (no_ff && data[i] == 0xFF)
            data[i] = 0xFE;
    }
}

// ---- Whole cycles ------------------------------------------------------

enum Phase { erase_phase, program_phase, verify_phase, read_phase, phase_count };
// Indexed by Phase; print_cycles also uses these as column headers, so the order must match that
// of wall_ms.
const char* const phase_names[] = {"erase", "program", "verify", "read"};

struct Cycle {
    bool measured;
    int bytes;
    double wall_ms[phase_count]; // medians over the iterations
    // The median of the whole-cycle times, which need not equal the sum of the phase medians.
    // Three iterations with two phases of 1+5, 5+1 and 1+1 ms have phase medians of 1 and 1 but a
    // median total of 6.
    double total_ms;
    // Taken from the last completed iteration, not a median.
    double virtual_s;
};
// Static storage starts zeroed, so a type whose case did not run or failed at once has `measured`
// false and gets no row.
Cycle cycles[type_count];

// Each iteration opens a new board, takes five time stamps around the four operations and checks
// the data before it keeps any sample. The medians are stored for print_cycles once the loop has
// ended.
void bm_cycle(benchmark::State& state, int type) {
    // One list per phase, and a last one, at index phase_count, for the whole cycle.
    std::vector<double> wall[phase_count + 1];
    double virtual_s = 0;
    int bytes = 0;
    // Kept apart from run.flash, which verify_flash is given, so that the comparison below rests
    // on what read_flash itself delivered.
    std::vector<uint8_t> back(max_flash_size);
    for (auto _ : state) {
        ChipInfo chip{};
        if (!open_board(type_name(type), nullptr) || !identify(chip)) {
            state.SkipWithError("no chip answers on the simulated board");
            break;
        }
        bytes = chip_flash_size(chip);
        // The type index is the seed: each type gets its own data, the same in every iteration. FF
        // bytes may occur here, unlike in bm_protocol.
        fill_random(run.file, bytes, static_cast<unsigned>(type));
        // Muted before the first stamp and unmuted after the last, so the switching itself is not
        // timed.
        mute_stdout();
        using clock = std::chrono::steady_clock;
        // Stamps are the edges between phases: phase p runs from t[p] to t[p + 1], which takes one
        // stamp more than there are phases.
        clock::time_point t[phase_count + 1];
        // Read after identification, so the virtual time covers the same four operations as the
        // wall time.
        const int64_t v0 = sim_stats(*run.board).virtual_counts;
        t[0] = clock::now();
        erase_chip(run.programmer, chip);
        t[1] = clock::now();
        const int programmed = program_flash(run.programmer, run.file, chip, bytes, {}).failed;
        t[2] = clock::now();
        const VerifyResult verified = verify_flash(run.programmer, run.file, run.flash, chip, bytes);
        t[3] = clock::now();
        read_flash(run.programmer, back.data(), chip, bytes);
        t[4] = clock::now();
        unmute_stdout();
        // Has to come before close_board, since the counts are read from the open board.
        virtual_s = static_cast<double>(sim_stats(*run.board).virtual_counts - v0) / sim_counter_hz;
        close_board();
        // Checked before any time is stored, so an iteration that programmed wrongly adds no
        // sample. The memcmp tests the separate read, which verify_flash says nothing about.
        if (programmed != 0 || verified.too_long || verified.differences != 0 ||
            std::memcmp(back.data(), run.file, static_cast<size_t>(bytes)) != 0) {
            state.SkipWithError("the chip does not hold what was programmed");
            break;
        }
        for (int p = 0; p < phase_count; ++p)
            wall[p].push_back(std::chrono::duration<double, std::milli>(t[p + 1] - t[p]).count());
        wall[phase_count].push_back(
            std::chrono::duration<double, std::milli>(t[phase_count] - t[0]).count());
    }
    // Empty when the first iteration already failed; the entry then stays unmeasured, and no
    // median is taken of nothing.
    if (wall[phase_count].empty())
        return;
    Cycle& c = cycles[type];
    c.measured = true;
    c.bytes = bytes;
    for (int p = 0; p < phase_count; ++p)
        c.wall_ms[p] = median(wall[p]);
    c.total_ms = median(wall[phase_count]);
    c.virtual_s = virtual_s;
    state.counters["virtual_s"] = virtual_s;
    // Seconds are brought to milliseconds first: 6 virtual seconds in a median cycle of 3 ms give
    // 2000.
    state.counters["virtual_per_wall"] = virtual_s * 1000 / c.total_ms;
}

// ---- The protocol against its floor ------------------------------------

struct Cost {
    // `counts` are ticks of the board's virtual counter, not microseconds; they are divided by
    // counts_per_us before they meet a floor figure.
    int64_t reads, writes, counts;
};

// The board's counters only accumulate, so a cost is always the difference from an earlier
// snapshot, which must come from the same opening of the board.
Cost since(const SimStats& start) {
    const SimStats now = sim_stats(*run.board);
    return {now.port_reads - start.port_reads, now.port_writes - start.port_writes,
            now.virtual_counts - start.virtual_counts};
}

// Used to take the fixed cost of an operation out of a full run: the run over all bytes less the
// run over none leaves what the bytes alone cost.
Cost minus(const Cost& a, const Cost& b) {
    return {a.reads - b.reads, a.writes - b.writes, a.counts - b.counts};
}

// Filled by bm_protocol from two boards: one with a write time of 0 for all costs but the last,
// and one at the default write time for timed_all.
struct Protocol {
    bool measured;
    FloorChip chip;
    int bytes;
    int64_t write_time_us;
    // With the chip ready at its first poll.
    Cost identify, erase, program_none, program_all, read_none, read_all;
    // All bytes at the chip's own write time; with none, the write time
    // plays no part.
    Cost timed_all;
};
Protocol protocols[type_count];

// The board's counts across one programming or reading of n bytes.
Cost programming(const ChipInfo& chip, int n, int& result) {
    // The snapshots sit directly around the call, so nothing else is charged to it. The data is
    // the first n bytes of run.file, and `result` receives the failure count, 0 for success.
    const SimStats start = sim_stats(*run.board);
    result = program_flash(run.programmer, run.file, chip, n, {}).failed;
    return since(start);
}

// Leaves the bytes in run.flash, where bm_protocol compares them with run.file.
Cost reading(const ChipInfo& chip, int n) {
    const SimStats start = sim_stats(*run.board);
    read_flash(run.programmer, run.flash, chip, n);
    return since(start);
}

// The write time of a type, as the board model's default.
int64_t default_write_time_us(const FloorChip& chip) {
    return chip.forty_pin ? 1500 : 1200;
}

// Collects into a local Protocol and stores it only at the end. Both boards must pass before it is
// marked measured, so a half-filled result is never printed.
void bm_protocol(benchmark::State& state, int type) {
    Protocol p{};
    const std::string state_file = bench_dir + "/" + type_name(type) + ".sim";
    for (auto _ : state) {
        // A write time of 0 makes the chip ready at the first poll, so every
        // access is one the sequence names.
        std::FILE* f = std::fopen(state_file.c_str(), "wb");
        std::fprintf(f, "chip %s\nwrite_time_us 0\n", type_name(type));
        // Closed before the board opens, because the text may sit in the stream's buffer until
        // then.
        std::fclose(f);
        ChipInfo chip{};
        if (!open_board(type_name(type), state_file.c_str())) {
            state.SkipWithError("the simulated board does not open");
            break;
        }
        // Taken after open_board, so that finding and resetting the programmer are not counted as
        // identification.
        SimStats s = sim_stats(*run.board);
        if (!identify(chip)) {
            state.SkipWithError("no chip answers on the simulated board");
            break;
        }
        p.identify = since(s);
        p.chip = {is_40pin(chip), chip.vpp_volts};
        p.bytes = chip_flash_size(chip);
        // Without FF bytes every byte goes through the write sequence, which is what floor_program
        // counts when it gets no data.
        fill_random(run.file, p.bytes, 7, true);
        mute_stdout();
        // A new snapshot, so that the erase is not charged with the identification before it.
        s = sim_stats(*run.board);
        erase_chip(run.programmer, chip);
        p.erase = since(s);
        int programmed = 0;
        // The run over 0 bytes gives the set-up and closing cost to subtract. Its failure count is
        // overwritten by the full run in the next call.
        p.program_none = programming(chip, 0, programmed);
        p.program_all = programming(chip, p.bytes, programmed);
        p.read_none = reading(chip, 0);
        // Must follow the full programming: it is both the measured read and the source of the
        // comparison below.
        p.read_all = reading(chip, p.bytes);
        unmute_stdout();
        close_board();
        if (programmed != 0 ||
            std::memcmp(run.flash, run.file, static_cast<size_t>(p.bytes)) != 0) {
            state.SkipWithError("the chip does not hold what was programmed");
            break;
        }

        // With no state file the zero write time does not apply, and the chip has to be identified
        // again on this new board.
        if (!open_board(type_name(type), nullptr) || !identify(chip)) {
            state.SkipWithError("no chip answers on the simulated board");
            break;
        }
        p.write_time_us = default_write_time_us(p.chip);
        mute_stdout();
        p.timed_all = programming(chip, p.bytes, programmed);
        unmute_stdout();
        close_board();
        if (programmed != 0) {
            state.SkipWithError("a byte did not program at the chip's own write time");
            break;
        }
        // Reached only when the data compared equal on the first board and every byte programmed
        // on the second.
        p.measured = true;
    }
    // The error paths inside the loop break rather than return, so the state file is removed on
    // them too.
    std::remove(state_file.c_str());
    protocols[type] = p;
}

// All counts and the clock start at 0, so now_us ends up as the duration of whatever floor
// operations are added.
Floor floor_at(int64_t write_time_us) {
    Floor f{};
    f.write_time_us = write_time_us;
    return f;
}

// ---- Real images ---------------------------------------------------------

// Programming what users program, at the chip's own write time: the example
// firmware (its HEX file's gaps are FF), half a chip of code and the rest
// erased, and a chip full of random bytes. Before: every byte written, as
// the floor of that sequence (which the protocol tables hold tarnel to);
// after: tarnel on the board, and the floor of the new sequence.
enum ImageKind { example_image, half_image, random_image, image_kinds };
const char* const image_names[] = {"example firmware", "half filled", "random"};
const int image_types[] = {2, 8}; // AT89C2051, AT89C52

// before_s and after_floor_s are computed by floor_program from the same bytes; only after_s is
// measured on the board.
struct ImageRun {
    bool measured;
    int bytes, ff_bytes;
    double before_s, after_s, after_floor_s;
};
ImageRun image_runs[type_count][image_kinds];

// Returns how many bytes to program, or -1 when the example cannot be opened or loaded. The buffer
// is always max_flash_size long, whatever the chip holds.
int make_image(ImageKind kind, uint8_t* data, int flash_size) {
    // Gives the half-filled image its erased part, since only the first half is overwritten
    // afterwards.
    std::memset(data, 0xFF, max_flash_size);
    if (kind == example_image) {
        static FileImage example;
        LoadError error;
        FILE* f = std::fopen(EXAMPLES_DIR "/blink.ihx", "rb");
        const bool loaded =
            f && load_hex(example, static_cast<unsigned>(flash_size), f, error) == LoadStatus::ok;
        // The && above keeps a null file from load_hex; this test keeps it from fclose.
        if (f)
            std::fclose(f);
        if (!loaded)
            return -1;
        std::memcpy(data, example.bytes, max_flash_size);
        return example.length;
    }
    if (kind == half_image) {
        // No FF in the code half, so the FF count is exactly the erased half: with 8192 bytes of
        // flash, 4096 are written and 4096 are skipped.
        fill_random(data, flash_size / 2, 5, true);
        return flash_size;
    }
    // FF is allowed here and makes up about one byte in 256, so even a full chip has a few to
    // skip: around 32 in 8192.
    fill_random(data, flash_size, 6);
    return flash_size;
}

// Each image gets a newly opened board, so none is programmed over the one before. A failure
// returns at once, and images already measured keep their results.
void bm_images(benchmark::State& state, int type) {
    for (auto _ : state) {
        for (int k = 0; k < image_kinds; ++k) {
            ChipInfo chip{};
            if (!open_board(type_name(type), nullptr) || !identify(chip)) {
                state.SkipWithError("no chip answers on the simulated board");
                return;
            }
            ImageRun& r = image_runs[type][k];
            r.bytes = make_image(static_cast<ImageKind>(k), run.file, chip_flash_size(chip));
            if (r.bytes < 0) {
                close_board();
                state.SkipWithError("the example firmware does not load");
                return;
            }
            // Counts only the bytes that will be programmed, not the FF fill behind them.
            r.ff_bytes = static_cast<int>(std::count(run.file, run.file + r.bytes, 0xFF));
            int programmed = 0;
            mute_stdout();
            const Cost c = programming(chip, r.bytes, programmed);
            unmute_stdout();
            close_board();
            if (programmed != 0) {
                state.SkipWithError("the chip does not hold what was programmed");
                return;
            }
            const FloorChip fc{is_40pin(chip), chip.vpp_volts};
            // Both floors use the same write time and data and differ only in the skip_ff
            // argument, so their difference is purely what skipping saves.
            Floor before = floor_at(default_write_time_us(fc));
            Floor after = floor_at(default_write_time_us(fc));
            floor_program(before, fc, r.bytes, run.file, false);
            floor_program(after, fc, r.bytes, run.file, true);
            r.before_s = static_cast<double>(before.now_us) / 1e6;
            // Board counts become seconds through the counter's rate, while the floors keep
            // microseconds and are divided by 1e6.
            r.after_s = static_cast<double>(c.counts) / sim_counter_hz;
            r.after_floor_s = static_cast<double>(after.now_us) / 1e6;
            r.measured = true;
        }
    }
}

// ---- Summary -----------------------------------------------------------

std::string num(int64_t v) {
    return text("%lld", static_cast<long long>(v));
}

std::string fixed(double v, int decimals) {
    return text("%.*f", decimals, v);
}

// A per-byte figure: whole when it divides out, else with two decimals.
std::string per_byte(int64_t total, int bytes) {
    // Decimals reveal a total that does not divide out, even when they are zeros: over 2048 bytes,
    // 4096 accesses print as 2 and 4097 as 2.00. `bytes` must not be 0.
    if (total % bytes == 0)
        return num(total / bytes);
    return fixed(static_cast<double>(total) / bytes, 2);
}

std::string pair(const std::string& tarnel, const std::string& floor) {
    return tarnel + " / " + floor;
}

std::string us_of(int64_t counts) {
    return fixed(static_cast<double>(counts) / counts_per_us, 1);
}

// What one more byte adds to programming or reading: n = 1 less n = 0.
Floor floor_per_byte(bool programming, const FloorChip& chip, int64_t write_time_us) {
    // The fixed parts cancel out in the difference. For a byte read from a 40-pin chip, four
    // latches, three 12 us waits and a two-nibble read remain: 26 reads, 34 writes and 300 us of
    // waits, 360 us in all.
    Floor one = floor_at(write_time_us);
    Floor none = floor_at(write_time_us);
    if (programming) {
        floor_program(one, chip, 1);
        floor_program(none, chip, 0);
    } else {
        floor_read(one, chip, 1);
        floor_read(none, chip, 0);
    }
    // Positional, so it has to follow the field order of Floor. The last field, busy_until_us, is
    // a point in time, and a difference of it would mean nothing.
    return {write_time_us,
            one.reads - none.reads,
            one.writes - none.writes,
            one.waits_us - none.waits_us,
            one.delays - none.delays,
            one.polls - none.polls,
            one.now_us - none.now_us,
            0};
}

void print_cycles() {
    Table t{"Simulated board: erase + program + verify + read of a full chip, wall time in ms "
            "(median) and the virtual time it stands for",
            {"chip", "bytes"},
            {}};
    for (const char* name : phase_names)
        t.header.push_back(name);
    // The rows below push their cells in this same order: phases, total, virtual seconds, ratio.
    t.header.insert(t.header.end(), {"total", "virtual s", "virtual / wall"});
    for (int i = 0; i < type_count; ++i) {
        const Cycle& c = cycles[i];
        if (!c.measured)
            continue;
        std::vector<std::string> row{type_name(i), text("%d", c.bytes)};
        for (double ms : c.wall_ms)
            row.push_back(fixed(ms, 1));
        row.push_back(fixed(c.total_ms, 1));
        row.push_back(fixed(c.virtual_s, 2));
        row.push_back(text("%.0fx", c.virtual_s * 1000 / c.total_ms));
        t.rows.push_back(row);
    }
    print_table(t);
}

// Fills three tables in one pass over the protocol types and prints them at the end, so each table
// lists all its chips together.
void print_protocol() {
    Table bytes{
        "Protocol cost per byte, the chip ready at its first poll: tarnel / floor",
        {"chip", "per", "port reads", "port writes", "virtual us", "excess us", "delay_us calls"},
        {}};
    Table timed{"Per programmed byte at the chip's own write time: tarnel / floor",
                {"chip", "write time us", "port reads (floor's ready polls)", "virtual us",
                 "excess us", "excess"},
                {}};
    Table whole{"Whole operations without their bytes (program and read of 0 bytes), the "
                "chip ready at once: tarnel / floor",
                {"chip", "operation", "port reads", "port writes", "virtual us", "excess us",
                 "delay_us calls"},
                {}};
    for (int k = 0; k < protocol_count; ++k) {
        const int i = protocol_types[k];
        const Protocol& p = protocols[i];
        if (!p.measured)
            continue;
        const int n = p.bytes;

        // Per byte: all bytes less none, over the bytes.
        const struct {
            const char* per;
            Cost tarnel;
            Floor floor;
        } rows[2] = {
            {"programmed byte", minus(p.program_all, p.program_none),
             floor_per_byte(true, p.chip, 0)},
            {"read byte", minus(p.read_all, p.read_none), floor_per_byte(false, p.chip, 0)}};
        for (const auto& r : rows) {
            // Stays unrounded, so that the excess is computed from the true average and not from
            // the one decimal shown.
            const double tarnel_us = static_cast<double>(r.tarnel.counts) / counts_per_us / n;
            // The last column holds the floor's figure alone, as Cost keeps no count of delays.
            bytes.rows.push_back(
                {type_name(i), r.per, pair(per_byte(r.tarnel.reads, n), num(r.floor.reads)),
                 pair(per_byte(r.tarnel.writes, n), num(r.floor.writes)),
                 pair(fixed(tarnel_us, 1), num(r.floor.now_us)),
                 fixed(tarnel_us - static_cast<double>(r.floor.now_us), 2), num(r.floor.delays)});
        }

        // At the chip's own write time.
        const Floor f = floor_per_byte(true, p.chip, p.write_time_us);
        // The write time plays no part in a run over 0 bytes, so the baseline from the first board
        // also serves here.
        const Cost c = minus(p.timed_all, p.program_none);
        const double tarnel_us = static_cast<double>(c.counts) / counts_per_us / n;
        const double floor_us = static_cast<double>(f.now_us);
        // The floor's reads include its ready polls. Of a write time of 1500 us, 58 us have passed
        // when polling starts, so 1442 polls at 1 us each find the chip busy and one more finds it
        // ready: 1443.
        timed.rows.push_back({type_name(i), num(p.write_time_us),
                              pair(fixed(static_cast<double>(c.reads) / n, 1),
                                   num(f.reads) + " (" + num(f.polls) + ")"),
                              pair(fixed(tarnel_us, 1), fixed(floor_us, 0)),
                              fixed(tarnel_us - floor_us, 2),
                              text("%.2f%%", (tarnel_us - floor_us) * 100 / floor_us)});

        // Whole operations.
        struct Whole {
            const char* name;
            Cost tarnel;
            Floor floor;
        } ops[4] = {{"identify", p.identify, floor_at(0)},
                    {"erase", p.erase, floor_at(0)},
                    {"program 0 bytes", p.program_none, floor_at(0)},
                    {"read 0 bytes", p.read_none, floor_at(0)}};
        // Filled by position, so each call must match the name at the same index of ops. Only
        // identification needs no chip, its floor being the same for all types.
        floor_identify(ops[0].floor);
        floor_erase(ops[1].floor, p.chip);
        floor_program(ops[2].floor, p.chip, 0);
        floor_read(ops[3].floor, p.chip, 0);
        for (const Whole& w : ops) {
            const double us = static_cast<double>(w.tarnel.counts) / counts_per_us;
            whole.rows.push_back(
                {type_name(i), w.name, pair(num(w.tarnel.reads), num(w.floor.reads)),
                 pair(num(w.tarnel.writes), num(w.floor.writes)),
                 pair(us_of(w.tarnel.counts), num(w.floor.now_us)),
                 fixed(us - static_cast<double>(w.floor.now_us), 2), num(w.floor.delays)});
        }
    }
    print_table(bytes);
    print_table(timed);
    print_table(whole);
}

void print_images() {
    Table t{"Programming real images at the chip's own write time, virtual seconds: before "
            "(every byte written) and after (FF bytes only read back)",
            {"chip", "image", "bytes", "FF bytes", "before s (floor)", "after s: tarnel (floor)",
             "saved (floors)"},
            {}};
    for (int type : image_types) {
        for (int k = 0; k < image_kinds; ++k) {
            const ImageRun& r = image_runs[type][k];
            if (!r.measured)
                continue;
            // The saving compares floor with floor, so tarnel's own excess does not enter it: 12 s
            // before and 9 s after print as 25.0%.
            t.rows.push_back({type_name(type), image_names[k], text("%d", r.bytes),
                              text("%d", r.ff_bytes), fixed(r.before_s, 3),
                              fixed(r.after_s, 3) + " (" + fixed(r.after_floor_s, 3) + ")",
                              text("%.1f%%", (r.before_s - r.after_floor_s) * 100 / r.before_s)});
        }
    }
    print_table(t);
}

void print_summary() {
    print_cycles();
    print_protocol();
    print_images();
}

} // namespace

int main(int argc, char** argv) {
    bench_dir = make_bench_dir();
    // Three iterations, because these cases report wall time and take medians of it; the protocol
    // and image cases report the board's own counts and run once.
    for (int i = 0; i < type_count; ++i)
        benchmark::RegisterBenchmark(text("full_cycle/%s", type_name(i)).c_str(), bm_cycle, i)
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (int i : protocol_types)
        benchmark::RegisterBenchmark(text("protocol/%s", type_name(i)).c_str(), bm_protocol, i)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (int i : image_types)
        benchmark::RegisterBenchmark(text("images/%s", type_name(i)).c_str(), bm_images, i)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    const int status = run_benchmarks(argc, argv, print_summary);
    // Only after run_benchmarks has returned, since the cases still write their state files there.
    remove_bench_dir(bench_dir);
    return status;
}
