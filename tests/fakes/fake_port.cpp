/*
 * Serves port and counter calls from one shared `fake_os`, logging the port traffic in order for a
 * test to check. `fake_os_reset` comes first, as it replaces that whole state: a script or setting
 * made before it is lost.
 */
#include "fake_port.h"

#include "platform/clock.h"
#include "platform/port_io.h"
#include "port/port.h"
#include "programmer/programmer.h"

#include <cstring>

FakeOs fake_os;
Port fake_direct_port;
std::atomic<int> fake_interrupted{0};
Programmer fake_programmer;

void fake_os_reset() {
    fake_os = FakeOs{};
    fake_interrupted = 0;
    port_use_direct(fake_direct_port, 0x378);
    fake_programmer = programmer_on(fake_direct_port, &fake_interrupted);
}

std::vector<uint8_t> fake_writes_to(uint16_t address) {
    std::vector<uint8_t> values;
    for (const PortAccess& a : fake_os.log)
        if (a.write && a.address == address)
            values.push_back(a.value);
    return values;
}

uint8_t os_port_in(uint16_t address) {
    uint8_t value = 0xFF;
    // The low two address bits pick the register: 0x37A is control, 0x379 status; other reads give
    // 0xFF.
    if ((address & 3) == 2) {
        value = fake_os.control;
    } else if ((address & 3) == 1) {
        value = fake_os.status_default;
        if (!fake_os.status_script.empty()) {
            value = fake_os.status_script.front();
            fake_os.status_script.pop_front();
        }
        // Counted from 1, so a setting of 0 never matches. The interrupted read still returns its
        // value.
        if (++fake_os.status_reads == fake_os.interrupt_at_status_read)
            fake_interrupted = 1;
    }
    fake_os.log.push_back({false, address, value});
    return value;
}

void os_port_out(uint16_t address, uint8_t value) {
    if ((address & 3) == 2)
        fake_os.control = value;
    fake_os.log.push_back({true, address, value});
}

int os_port_access(uint16_t, unsigned, OsError&) {
    return 0;
}

int os_perf_frequency(int64_t* frequency) {
    if (fake_os.frequency_fails)
        return 1;
    *frequency = fake_os.frequency;
    return 0;
}

int os_perf_counter(int64_t* count) {
    // Stepped before it is returned, so by default the first read gives 1; a step of 0 stops time.
    fake_os.counter += fake_os.counter_step;
    ++fake_os.counter_reads;
    *count = fake_os.counter;
    return 0;
}
