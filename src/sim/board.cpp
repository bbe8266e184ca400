// Placeholder until the board model lands: an empty port.
#include "sim/sim.h"

#include <cstring>

const char* const sim_type_names[] = {
    "AT89C1051", "AT89C1051-5", "AT89C2051", "AT89C2051-5", "AT89C4051", "AT89C4051-5",
    "AT89C51",   "AT89C51-5",   "AT89C52",   "AT89C52-5",   "empty",     "absent",
};
const int sim_type_count = sizeof sim_type_names / sizeof sim_type_names[0];

static int64_t clock_counts;

int sim_find_type(const char* name) {
    for (int i = 0; i < sim_type_count; ++i)
        if (std::strcmp(name, sim_type_names[i]) == 0)
            return i;
    return -1;
}
void sim_print_type_names() {}
int sim_open(const char*, const char*, const char*) { return 0; }
uint8_t sim_port_read(uint16_t) {
    clock_counts += 10;
    return 0xFF;
}
void sim_port_write(uint16_t, uint8_t) { clock_counts += 10; }
int64_t sim_counter_read() { return ++clock_counts; }
int sim_close() { return 0; }
SimStats sim_stats() { return SimStats{0, 0, 0, clock_counts}; }
