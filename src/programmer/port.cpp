// The port seam: the one place that decides what answers a register access.
#include "cli/cli.h"
#include "platform/platform.h"
#include "programmer/programmer.h"
#include "sim/sim.h"

#include <cstdio>

Programmer programmer = {port_direct, -1, 0, 0, 0, 1, 0};

// The simulated board and ppdev take a register offset, the direct port the full address. With
// port_base 0x378, address 0x37A becomes offset 2.
uint8_t port_read(uint16_t address) {
    const auto offset = static_cast<uint16_t>(address - options.port_base);
    if (programmer.kind == port_sim)
        return sim_port_read(offset);
    if (programmer.kind == port_ppdev)
        return os_ppdev_read(programmer.ppdev_fd, offset);
    return os_port_in(address);
}

void port_write(uint16_t address, uint8_t value) {
    const auto offset = static_cast<uint16_t>(address - options.port_base);
    if (programmer.kind == port_sim)
        sim_port_write(offset, value);
    else if (programmer.kind == port_ppdev)
        os_ppdev_write(programmer.ppdev_fd, offset, value);
    else
        os_port_out(address, value);
}

// Must pick the same source as counter_read: counts from one clock divided by the other's
// frequency would give wrong times.
int counter_frequency(int64_t* frequency) {
    if (programmer.kind == port_sim) {
        *frequency = sim_counter_hz;
        return 1;
    }
    return os_perf_frequency(frequency);
}

int counter_read(int64_t* count) {
    if (programmer.kind == port_sim) {
        *count = sim_counter_read();
        return 1;
    }
    return os_perf_counter(count);
}

// Covers the base address and the two after it, the data, status and control registers. A refusal
// prints the range with the system's reason and ends through finish(1).
void open_direct_port() {
    char reason[160] = "";
    const unsigned first = options.port_base;
    if (os_port_access(options.port_base, 3, reason, sizeof reason) != 0) {
        std::printf("error: cannot get access to I/O ports 0x%X-0x%X: %s\n", first, first + 2,
                    reason);
        finish(1);
    }
}

// Has to run before a register access of the ppdev kind, which uses the descriptor stored here.
void open_ppdev_port() {
    char reason[256] = "";
    programmer.ppdev_fd = os_ppdev_open(options.device, reason, sizeof reason);
    if (programmer.ppdev_fd < 0) {
        std::printf("error: cannot open parallel port %s: %s\n", options.device, reason);
        finish(1);
    }
}

// The descriptor goes back to -1, so calling this again, or after a failed open, closes nothing.
void close_ppdev_port() {
    if (programmer.ppdev_fd >= 0) {
        os_ppdev_close(programmer.ppdev_fd);
        programmer.ppdev_fd = -1;
    }
}
