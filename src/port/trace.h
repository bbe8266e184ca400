// -trace: the port's three registers as the run reads and writes them, kept
// as a Value Change Dump under the names the simulated board's trace gives
// them, whatever backend answers. It stands between the port and its
// backend, so every access of every backend passes it.
#pragma once

#include "port/port.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct PortTrace;
struct PortTraceDeleter {
    void operator()(PortTrace* trace) const;
};
using PortTracePtr = std::unique_ptr<PortTrace, PortTraceDeleter>;

// What the time stamps count: `read` on the port behind the trace, at `hz`
// counts a second. `from_zero`: the counts are the run's own from its
// start (the simulated board); otherwise the trace starts at its first access.
// `peek`, where the port can tell without an access what register `offset`
// holds: its value, or -1; null: every register starts unknown.
struct PortTraceClock {
    int (*read)(Port& port, int64_t* count);
    int64_t hz;
    bool from_zero;
    int (*peek)(Port& port, uint8_t offset);
};

// Puts a trace in front of `port`'s backend; `port` then answers through it
// until port_trace_end. `about` goes into the file's header.
PortTracePtr port_trace_start(Port& port, const char* about, PortTraceClock clock);

// Gives `port` its own backend back and puts the whole trace at `path`
// through the safe writer: 0, or the errno value with the reason.
int port_trace_end(Port& port, PortTrace& trace, const char* path, OsError& error);
