/*
 * Gives the real backends their clock from the system's performance counter, and times a delay by
 * reading that counter until enough counts have passed.
 */
#include "port/port.h"

#include "platform/clock.h"

int port_os_frequency(Port&, int64_t* hz) {
    return os_perf_frequency(hz);
}

int port_os_counter(Port&, int64_t* count) {
    return os_perf_counter(count);
}

void port_busy_wait(Port& port, int64_t ticks) {
    int64_t start = 0;
    int64_t now = 0;
    port.backend->counter(port, &start);
    do {
        port.backend->counter(port, &now);
    } while (now - start < ticks);
}
