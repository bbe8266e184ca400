// The port's registers as a Value Change Dump, one wire per bit, on the 100 ns
// grid of the run's clock.
#include "port/trace.h"

#include "platform/files.h"

#include <cstdio>
#include <string>

namespace {

// Offsets 0, 1, 2 of the port, by the names the board's trace uses.
constexpr int register_count = 3;
const char* const register_names[register_count] = {"data", "status", "control"};

} // namespace

struct PortTrace {
    Port inner;
    PortTraceClock clock;
    bool started;   // the first access was stamped
    int64_t origin; // the clock's count at time 0
    int64_t last_time;
    int last[register_count]; // -1: not seen yet
    std::string text;
};

void PortTraceDeleter::operator()(PortTrace* trace) const {
    delete trace;
}

namespace {

PortTrace& trace_of(Port& port) {
    return *static_cast<PortTrace*>(port.state.get());
}

// The wires: data 0-7, status 8-15, control 16-23, one printable character each.
char wire_id(int offset, int bit) {
    return static_cast<char>('!' + offset * 8 + bit);
}

int64_t now_in_100ns(PortTrace& t) {
    int64_t count = 0;
    t.clock.read(t.inner, &count);
    if (!t.started) {
        t.started = true;
        if (!t.clock.from_zero)
            t.origin = count;
    }
    const int64_t d = count - t.origin;
    const int64_t hz = t.clock.hz > 0 ? t.clock.hz : 1;
    return d / hz * 10000000 + d % hz * 10000000 / hz;
}

void record(PortTrace& t, uint8_t offset, uint8_t value, int64_t time) {
    if (offset >= register_count || t.last[offset] == value)
        return;
    char line[32];
    if (time != t.last_time) {
        std::snprintf(line, sizeof line, "#%lld\n", static_cast<long long>(time));
        t.text += line;
        t.last_time = time;
    }
    for (int bit = 7; bit >= 0; --bit) {
        const int is = (value >> bit) & 1;
        if (t.last[offset] >= 0 && ((t.last[offset] >> bit) & 1) == is)
            continue;
        t.text += static_cast<char>('0' + is);
        t.text += wire_id(offset, bit);
        t.text += '\n';
    }
    t.last[offset] = value;
}

int acquire(Port& port, OsError& error) {
    PortTrace& t = trace_of(port);
    return t.inner.backend->acquire(t.inner, error);
}

void release(Port& port) {
    PortTrace& t = trace_of(port);
    t.inner.backend->release(t.inner);
}

// Stamped before the access, as the board's own trace is.
int read(Port& port, uint8_t offset, uint8_t* value) {
    PortTrace& t = trace_of(port);
    const int64_t time = now_in_100ns(t);
    const int err = t.inner.backend->read(t.inner, offset, value);
    if (err == 0)
        record(t, offset, *value, time);
    return err;
}

int write(Port& port, uint8_t offset, uint8_t value) {
    PortTrace& t = trace_of(port);
    const int64_t time = now_in_100ns(t);
    const int err = t.inner.backend->write(t.inner, offset, value);
    if (err == 0)
        record(t, offset, value, time);
    return err;
}

int frequency(Port& port, int64_t* hz) {
    PortTrace& t = trace_of(port);
    return t.inner.backend->frequency(t.inner, hz);
}

int counter(Port& port, int64_t* count) {
    PortTrace& t = trace_of(port);
    return t.inner.backend->counter(t.inner, count);
}

void wait(Port& port, int64_t ticks) {
    PortTrace& t = trace_of(port);
    t.inner.backend->wait(t.inner, ticks);
}

// Every turn of a wait reads through the trace.
constexpr PortBackend traced_backend = [] {
    PortBackend b{};
    b.acquire = acquire;
    b.release = release;
    b.read = read;
    b.write = write;
    b.frequency = frequency;
    b.counter = counter;
    b.wait = wait;
    b.poll = port_poll_with<read, counter>;
    return b;
}();

} // namespace

PortTracePtr port_trace_start(Port& port, const char* about, PortTraceClock clock) {
    PortTracePtr trace(new PortTrace{port, clock, false, 0, 0, {-1, -1, -1}, std::string()});
    for (uint8_t offset = 0; offset < register_count && clock.peek; ++offset)
        trace->last[offset] = clock.peek(port, offset);
    std::string& text = trace->text;
    text = "$version tarnel port trace $end\n$comment port: ";
    text += about;
    text += " $end\n$timescale 100ns $end\n$scope module fp51 $end\n";
    char line[80];
    for (int offset : {0, 2, 1}) {
        for (int bit = 7; bit >= 0; --bit) {
            std::snprintf(line, sizeof line, "$var wire 1 %c %s [%d] $end\n", wire_id(offset, bit),
                          register_names[offset], bit);
            text += line;
        }
    }
    text += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int offset : {0, 2, 1}) {
        const int value = trace->last[offset];
        for (int bit = 7; bit >= 0; --bit) {
            text += value < 0 ? 'x' : static_cast<char>('0' + ((value >> bit) & 1));
            text += wire_id(offset, bit);
            text += '\n';
        }
    }
    text += "$end\n";
    // The trace owns the port's own backend and state meanwhile; the port
    // only points at it.
    port = Port{&traced_backend, std::shared_ptr<void>(std::shared_ptr<void>(), trace.get())};
    return trace;
}

int port_trace_end(Port& port, PortTrace& trace, const char* path, OsError& error) {
    port = trace.inner;
    // The last stamp is the run's length on the trace's clock.
    if (trace.started) {
        const int64_t end = now_in_100ns(trace);
        if (end > trace.last_time) {
            char line[32];
            std::snprintf(line, sizeof line, "#%lld\n", static_cast<long long>(end));
            trace.text += line;
        }
    }
    return os_replace_file(path, trace.text.data(), trace.text.size(), error);
}
