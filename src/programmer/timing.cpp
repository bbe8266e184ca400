// -t: how long a requested delay really lasts on this machine.
#include "port/port.h"
#include "programmer/programmer.h"

int64_t query_counter_frequency(Programmer& p) {
    int64_t frequency = 0;
    Port& port = *p.port;
    port.backend->frequency(port, &frequency); // a failure shows at the first delay
    return frequency;
}

int64_t measure_delay_us(Programmer& p, uint32_t n, int64_t frequency) {
    Port& port = *p.port;
    int64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    port.backend->counter(port, &t0);
    port.backend->counter(port, &t1);
    const int64_t overhead = t1 - t0;
    port.backend->counter(port, &t2);
    delay_us(p, n);
    port.backend->counter(port, &t3);
    return frequency ? ((t3 - t2) - overhead) * 1000000 / frequency : 0;
}
