// The simulated board behind the port interface: registers and counter of
// the board model.
#include "connect/connect.h"
#include "sim/sim.h"

namespace {

// The board is the connection's; the port only points at it.
SimBoard& board_of(Port& port) {
    return *static_cast<SimBoard*>(port.state.get());
}

int acquire(Port&, OsError&) {
    return 0;
}

void release(Port&) {}

int read(Port& port, uint8_t offset, uint8_t* value) {
    *value = sim_port_read(board_of(port), offset);
    return 0;
}

int write(Port& port, uint8_t offset, uint8_t value) {
    sim_port_write(board_of(port), offset, value);
    return 0;
}

int frequency(Port&, int64_t* hz) {
    *hz = sim_counter_hz;
    return 0;
}

int counter(Port& port, int64_t* count) {
    *count = sim_counter_read(board_of(port));
    return 0;
}

// The board advances its clock by a whole delay at once.
void wait(Port& port, int64_t ticks) {
    sim_counter_wait(board_of(port), ticks);
}

// The ready wait's turns as port_poll_with takes them, but once a turn has
// read the bit clear, the turns that would read the same go in one step.
int poll(Port& port, const PortPoll& request, PortPollEnd* end) {
    SimBoard& board = board_of(port);
    const PortPoll poll = request;
    for (;;) {
        if (sim_port_read(board, poll.offset) & poll.mask) {
            *end = poll_bit_set;
            return 0;
        }
        if (poll.stop && poll.stop->load(std::memory_order_relaxed) != 0) {
            *end = poll_stopped;
            return 0;
        }
        if (sim_counter_read(board) - poll.start >= poll.limit) {
            *end = poll_timed_out;
            return 0;
        }
        sim_poll_alike(board, poll.offset, poll.start + poll.limit);
    }
}

constexpr PortBackend sim_backend = [] {
    PortBackend b{};
    b.acquire = acquire;
    b.release = release;
    b.read = read;
    b.write = write;
    b.frequency = frequency;
    b.counter = counter;
    b.wait = wait;
    b.poll = poll;
    return b;
}();

} // namespace

void port_use_sim(Port& port, SimBoard& board) {
    port = Port{&sim_backend, std::shared_ptr<void>(std::shared_ptr<void>(), &board)};
}
