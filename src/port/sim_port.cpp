// The simulated board: registers and counter of the board model.
#include "sim/sim.h"
#include "port/port.h"

namespace {

int acquire(Port&, char*, size_t) {
    return 0;
}

void release(Port&) {}

int read(Port&, uint8_t offset, uint8_t* value) {
    *value = sim_port_read(offset);
    return 0;
}

int write(Port&, uint8_t offset, uint8_t value) {
    sim_port_write(offset, value);
    return 0;
}

int frequency(Port&, int64_t* hz) {
    *hz = sim_counter_hz;
    return 1;
}

int counter(Port&, int64_t* count) {
    *count = sim_counter_read();
    return 1;
}

// The board advances its clock by a whole delay at once.
void wait(Port&, int64_t ticks) {
    sim_counter_wait(ticks);
}

const PortBackend sim_backend = {acquire, release, read, write, frequency, counter, wait};

} // namespace

void port_use_sim(Port& port) {
    port = Port{&sim_backend, 0, nullptr, -1};
}
