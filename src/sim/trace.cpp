// The run's port traffic and socket lines as a Value Change Dump, written as
// it goes through a fixed buffer into a new file that replaces the old trace
// at the end of the run.
#include "platform/files.h"
#include "platform/interrupts.h"
#include "sim/trace.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

enum Var {
    v_data,
    v_control,
    v_status,
    v_select,
    v_latch1,
    v_latch2,
    v_latch3,
    v_latch6,
    v_vcc,
    v_drivers,
    v_rst_vpp,
    v_vpp_12v,
    v_prog,
    v_xtal1,
    v_mode,
    v_address,
    v_ready,
    var_count
};

struct VarDef {
    const char* name;
    int width;
};

// Vectors go out one wire per bit, "name [k]": waveform viewers put them back
// together, and libsigrok's reader takes no multi-bit values.
const VarDef vars[var_count] = {
    {"data", 8},   {"control", 8}, {"status", 8}, {"select", 8},   {"latch1", 8},  {"latch2", 8},
    {"latch3", 8}, {"latch6", 8},  {"vcc", 1},    {"drivers", 1},  {"rst_vpp", 1}, {"vpp_12v", 1},
    {"prog", 1},   {"xtal1", 1},   {"mode", 4},   {"address", 13}, {"ready", 1},
};

} // namespace

struct SimTrace {
    int file; // the replacement's handle
    const char* path;
    int write_failed;      // nonzero once a write failed
    OsError write_error;   // the first failed write's
    char buffer[1 << 16];
    size_t used;
    int last[var_count];
    int64_t last_time;         // counts of the last time stamp written
    int first_wire[var_count]; // wire number of each variable's bit 0
};

namespace {

void flush_buffer(SimTrace& t) {
    if (t.used && !t.write_failed && os_write_replace(t.file, t.buffer, t.used, t.write_error) != 0)
        t.write_failed = 1;
    t.used = 0;
}

void put(SimTrace& t, const char* text) {
    const size_t n = std::strlen(text);
    if (t.used + n > sizeof t.buffer)
        flush_buffer(t);
    std::memcpy(t.buffer + t.used, text, n);
    t.used += n;
}

// Time stamps are the virtual clock's counts, one per timescale unit.
void put_time(SimTrace& t, int64_t counts) {
    char text[32];
    std::snprintf(text, sizeof text, "#%lld\n", static_cast<long long>(counts));
    put(t, text);
    t.last_time = counts;
}

// Identifier of a wire: printable characters, base 94.
int wire_id(int wire, char* text) {
    int n = 0;
    do {
        text[n++] = static_cast<char>('!' + wire % 94);
        wire /= 94;
    } while (wire > 0);
    text[n] = '\0';
    return n;
}

// The bits of `value` that differ from `old` (all of them when old is -1);
// -1 as value is unknown.
void put_value(SimTrace& t, int var, int old, int value) {
    char text[16];
    for (int bit = vars[var].width - 1; bit >= 0; --bit) {
        const int was = old < 0 ? -1 : (old >> bit) & 1;
        const int is = value < 0 ? -1 : (value >> bit) & 1;
        if (was == is && old >= 0)
            continue;
        text[0] = is < 0 ? 'x' : static_cast<char>('0' + is);
        const int n = wire_id(t.first_wire[var] + bit, text + 1);
        text[n + 1] = '\n';
        text[n + 2] = '\0';
        put(t, text);
    }
}

void current(const SimBoard& b, int* v) {
    const SimLines& l = b.lines;
    v[v_data] = b.data;
    v[v_control] = b.control;
    v[v_status] = b.status_read;
    v[v_select] = l.select;
    v[v_latch1] = l.latch1;
    v[v_latch2] = l.latch2;
    v[v_latch3] = l.latch3;
    v[v_latch6] = l.latch6;
    v[v_vcc] = l.vcc;
    v[v_drivers] = l.drivers;
    v[v_rst_vpp] = l.vpp > 0;
    v[v_vpp_12v] = l.vpp == 2;
    v[v_prog] = l.prog;
    v[v_xtal1] = l.xtal1;
    v[v_mode] = l.mode;
    v[v_address] = l.address;
    v[v_ready] = sim_chip_ready(b);
}

} // namespace

void SimTraceDeleter::operator()(SimTrace* trace) const {
    delete trace;
}

int sim_trace_open(SimBoard& b, const char* path) {
    std::unique_ptr<SimTrace, SimTraceDeleter> trace(new SimTrace);
    SimTrace& t = *trace;
    OsError error{};
    if (os_begin_replace(path, &t.file, error) != 0) {
        return sim_fail(b, "cannot write trace file %s: %s", path, error.reason);
    }
    t.path = path;
    t.write_failed = 0;
    t.used = 0;

    char text[120];
    put(t, "$version tarnel simulated FP51 board $end\n");
    std::snprintf(text, sizeof text, "$comment socket: %s $end\n", b.type.name);
    put(t, text);
    static_assert(sim_counter_hz == 10000000, "the timescale is one count");
    put(t, "$timescale 100ns $end\n$scope module fp51 $end\n");
    int wire = 0;
    for (int i = 0; i < var_count; ++i) {
        t.first_wire[i] = wire;
        for (int bit = vars[i].width - 1; bit >= 0; --bit) {
            char id[8];
            wire_id(wire + bit, id);
            if (vars[i].width == 1)
                std::snprintf(text, sizeof text, "$var wire 1 %s %s $end\n", id, vars[i].name);
            else
                std::snprintf(text, sizeof text, "$var wire 1 %s %s [%d] $end\n", id, vars[i].name,
                              bit);
            put(t, text);
        }
        wire += vars[i].width;
    }
    put(t, "$upscope $end\n$enddefinitions $end\n");
    put_time(t, b.now);
    put(t, "$dumpvars\n");
    current(b, t.last);
    for (int i = 0; i < var_count; ++i)
        put_value(t, i, -1, t.last[i]);
    put(t, "$end\n");
    b.trace = std::move(trace);
    return 0;
}

void sim_trace_sample(SimBoard& b, int64_t time) {
    SimTrace& t = *b.trace;
    int now[var_count];
    current(b, now);
    // The chip became ready between two accesses: show it when it did.
    if (now[v_ready] && !t.last[v_ready]) {
        const int64_t ready = b.busy_until;
        if (ready > t.last_time && ready < time) {
            put_time(t, ready);
            put_value(t, v_ready, 0, 1);
            t.last[v_ready] = 1;
        }
    }
    int stamped = time == t.last_time;
    for (int i = 0; i < var_count; ++i) {
        if (now[i] == t.last[i])
            continue;
        if (!stamped) {
            put_time(t, time);
            stamped = 1;
        }
        put_value(t, i, t.last[i], now[i]);
        t.last[i] = now[i];
    }
}

int sim_trace_close(SimBoard& b) {
    std::unique_ptr<SimTrace, SimTraceDeleter> trace = std::move(b.trace);
    SimTrace& t = *trace;
    const int64_t end = b.now;
    if (end > t.last_time)
        put_time(t, end);
    // The trace is whole up to the interruption and says where it came; the
    // run's own last line stays its error.
    if (os_interrupted())
        put(t, "$comment the run was interrupted here $end\n");
    flush_buffer(t);
    if (t.write_failed) {
        // The old trace stays.
        os_abandon_replace(t.file);
        return sim_fail(b, "cannot write trace file %s: %s", t.path, t.write_error.reason);
    }
    OsError error{};
    if (os_finish_replace(t.file, error) != 0) {
        return sim_fail(b, "cannot write trace file %s: %s", t.path, error.reason);
    }
    return 0;
}

void sim_trace_discard(SimBoard& b) {
    if (!b.trace)
        return;
    os_abandon_replace(b.trace->file);
    b.trace.reset();
}
