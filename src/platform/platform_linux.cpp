// Linux: port bytes through ioperm/iopl, the monotonic clock as the counter.
// Linux is not the NT family, so the driver calls are never made; they fail.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define TARNEL_HAVE_PORT_IO 1
#endif

namespace {
uint32_t last_error;
constexpr uint32_t call_not_implemented = 120;
} // namespace

uint8_t os_port_in(uint16_t address) {
#ifdef TARNEL_HAVE_PORT_IO
    return inb(address);
#else
    (void)address;
    return 0xFF;
#endif
}

void os_port_out(uint16_t address, uint8_t value) {
#ifdef TARNEL_HAVE_PORT_IO
    outb(value, address);
#else
    (void)address;
    (void)value;
#endif
}

int os_port_access(uint16_t first, unsigned count, char* reason, size_t reason_size) {
#ifdef TARNEL_HAVE_PORT_IO
    // ioperm covers the first 0x400 ports; above them only iopl helps.
    const int rc = (first + count <= 0x400u) ? ioperm(first, count, 1) : iopl(3);
    if (rc == 0)
        return 0;
    const int err = errno;
    const char* hint = err == EPERM    ? " (direct port I/O needs root; -sim needs no port)"
                       : err == ENOSYS ? " (this kernel allows no direct port I/O)"
                                       : "";
    std::snprintf(reason, reason_size, "%s%s", std::strerror(err), hint);
    return 1;
#else
    (void)first;
    (void)count;
    std::snprintf(reason, reason_size, "direct port I/O is not available on this processor");
    return 1;
#endif
}

int os_perf_frequency(int64_t* frequency) {
    *frequency = 1000000000;
    return 1;
}

int os_perf_counter(int64_t* count) {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    *count = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return 1;
}

int os_get_version(uint32_t, uint32_t* platform_id) {
    *platform_id = os_platform_other;
    return 1;
}

uint32_t os_last_error() { return last_error; }

uint32_t os_search_path(const char*, char*, uint32_t) {
    last_error = call_not_implemented;
    return 0;
}

os_handle os_open_sc_manager(uint32_t) {
    last_error = call_not_implemented;
    return 0;
}

os_handle os_create_service(os_handle, const char*, const char*, uint32_t, uint32_t, uint32_t,
                            uint32_t, const char*) {
    last_error = call_not_implemented;
    return 0;
}

os_handle os_open_service(os_handle, const char*, uint32_t) {
    last_error = call_not_implemented;
    return 0;
}

int os_start_service(os_handle) { return 0; }
int os_control_service_stop(os_handle) { return 0; }
int os_delete_service(os_handle) { return 0; }
void os_close_service_handle(os_handle) {}

os_handle os_open_device(const char*) {
    last_error = call_not_implemented;
    return 0;
}

void os_close_handle(os_handle) {}

// Filled in with the ppdev and interruption work.
int os_ppdev_open(const char*, char* reason, size_t reason_size) {
    std::snprintf(reason, reason_size, "ppdev is not supported yet");
    return -1;
}
uint8_t os_ppdev_read(int, uint16_t) { return 0xFF; }
void os_ppdev_write(int, uint16_t, uint8_t) {}
void os_ppdev_close(int) {}
void os_watch_interrupts() {}
int os_interrupted() { return 0; }
