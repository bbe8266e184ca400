#include "fake_port.h"

#include "platform/platform.h"

#include <cstdio>
#include <cstring>

FakeOs fake_os;

void fake_os_reset() {
    fake_os = FakeOs{};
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
    if ((address & 3) == 2) {
        value = fake_os.control;
    } else if ((address & 3) == 1) {
        value = fake_os.status_default;
        if (!fake_os.status_script.empty()) {
            value = fake_os.status_script.front();
            fake_os.status_script.pop_front();
        }
    }
    fake_os.log.push_back({false, address, value});
    return value;
}

void os_port_out(uint16_t address, uint8_t value) {
    if ((address & 3) == 2)
        fake_os.control = value;
    fake_os.log.push_back({true, address, value});
}

int os_port_access(uint16_t, unsigned, char*, size_t) {
    return 0;
}

int os_perf_frequency(int64_t* frequency) {
    if (fake_os.frequency_fails)
        return 0;
    *frequency = fake_os.frequency;
    return 1;
}

int os_perf_counter(int64_t* count) {
    fake_os.counter += fake_os.counter_step;
    ++fake_os.counter_reads;
    *count = fake_os.counter;
    return 1;
}

int os_get_version(uint32_t, uint32_t* platform_id) {
    *platform_id = os_platform_other;
    return 1;
}
uint32_t os_last_error() {
    return 0;
}
uint32_t os_search_path(const char*, char*, uint32_t) {
    return 0;
}
os_handle os_open_sc_manager(uint32_t) {
    return 0;
}
os_handle os_create_service(os_handle, const char*, const char*, uint32_t, uint32_t, uint32_t,
                            uint32_t, const char*) {
    return 0;
}
os_handle os_open_service(os_handle, const char*, uint32_t) {
    return 0;
}
int os_start_service(os_handle) {
    return 0;
}
int os_control_service_stop(os_handle) {
    return 0;
}
int os_delete_service(os_handle) {
    return 0;
}
void os_close_service_handle(os_handle) {}
os_handle os_open_device(const char*) {
    return 0;
}
void os_close_handle(os_handle) {}

int os_ppdev_open(const char*, char* reason, size_t reason_size) {
    std::snprintf(reason, reason_size, "no ppdev in the fake");
    return -1;
}
uint8_t os_ppdev_read(int, uint16_t) {
    return 0xFF;
}
void os_ppdev_write(int, uint16_t, uint8_t) {}
void os_ppdev_close(int) {}
void os_watch_interrupts() {}
int os_interrupted() {
    return 0;
}
