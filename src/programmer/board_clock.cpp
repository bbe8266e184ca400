// The dry run's board: the time of every port access and wait, and the
// chip's write time, kept on a clock with nothing behind the port.
#include "port/port.h"
#include "programmer/programmer.h"

#include <memory>

namespace {

constexpr int64_t access_counts = board_clock_hz / 1000000; // 1 us
constexpr int64_t counter_read_counts = 1;

BoardClock& clock_of(Port& port) {
    return *static_cast<BoardClock*>(port.state.get());
}

bool busy(const BoardClock& c) {
    return c.now < c.busy_until;
}

int acquire(Port&, OsError&) {
    return 0;
}

void release(Port&) {}

int read(Port& port, uint8_t offset, uint8_t* value) {
    BoardClock& c = clock_of(port);
    if (offset == port_control)
        *value = c.control;
    else if (offset == port_data)
        *value = c.data;
    else
        *value = (c.select & sel_ready) && busy(c) ? static_cast<uint8_t>(~status_ready) : 0xFF;
    c.now += access_counts;
    return 0;
}

// A byte's write time starts as its write pulse ends: when latch 3 takes its
// write strobe bit back with PROG held high and the select gate open.
int write(Port& port, uint8_t offset, uint8_t value) {
    BoardClock& c = clock_of(port);
    if (offset == port_data) {
        c.data = value;
    } else if (offset == port_control) {
        const uint8_t rising = static_cast<uint8_t>(value & ~c.control);
        c.control = value;
        if (!(value & ctl_reset_n)) {
            c.select = c.latch3 = 0;
        } else {
            if (rising & ctl_select_strobe)
                c.select = c.data;
            if ((rising & ctl_channel_strobe) && (c.select & sel_channel_mask) == ch_mode) {
                const bool pulse_ends = (c.data & l3_write_strobe) &&
                                        !(c.latch3 & l3_write_strobe) && (c.data & l3_prog) &&
                                        (c.select & sel_prog);
                c.latch3 = c.data;
                if (pulse_ends)
                    c.busy_until = c.now + c.write_time;
            }
        }
    }
    c.now += access_counts;
    return 0;
}

int frequency(Port&, int64_t* hz) {
    *hz = board_clock_hz;
    return 0;
}

int counter(Port& port, int64_t* count) {
    BoardClock& c = clock_of(port);
    c.now += counter_read_counts;
    *count = c.now;
    return 0;
}

// A busy loop on the counter: its first read, then reads until `ticks` passed.
void wait(Port& port, int64_t ticks) {
    clock_of(port).now += counter_read_counts * (1 + (ticks > 1 ? ticks : 1));
}

// The turns that would read the chip busy, a status read and a counter read
// each, taken at once; then the turns as any backend takes them.
int poll(Port& port, const PortPoll& request, PortPollEnd* end) {
    BoardClock& c = clock_of(port);
    if (request.offset == port_status && (request.mask & status_ready) &&
        (c.select & sel_ready) && busy(c)) {
        const int64_t turn = access_counts + counter_read_counts;
        const int64_t busy_turns = (c.busy_until - c.now + turn - 1) / turn;
        // After turn j the counter reads now + j * turn: the poll gives up
        // at the first that is `limit` past its start.
        const int64_t left = request.start + request.limit - c.now;
        const int64_t timeout_turns = left <= turn ? 1 : (left + turn - 1) / turn;
        if (timeout_turns <= busy_turns) {
            c.now += timeout_turns * turn;
            *end = poll_timed_out;
            return 0;
        }
        c.now += busy_turns * turn;
    }
    return port_poll_with<read, counter>(port, request, end);
}

const PortBackend clock_backend = {acquire, release, read, write, frequency, counter, wait, poll};

} // namespace

void port_use_clock(Port& port, BoardClock& clock, int64_t write_time_us) {
    clock = BoardClock{};
    clock.write_time = write_time_us * (board_clock_hz / 1000000);
    clock.control = ctl_reset_n;
    // Not owned: the clock outlives the port that runs on it.
    port = Port{&clock_backend, std::shared_ptr<void>(std::shared_ptr<void>(), &clock)};
}
