// Linux: port bytes through ioperm/iopl or the kernel's ppdev driver, the
// monotonic clock as the counter, signals as interruptions. Linux is not the
// NT family, so the driver calls are never made; they fail.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

uint32_t os_last_error() {
    return last_error;
}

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
    last_error = call_not_implemented;
    return 0;
}

void os_close_handle(os_handle) {}

// ppdev hands the register bytes through unchanged, as in and out would see
// them (the kernel does not undo the inverted lines); control reads back only
// bits 0-3 and writes only those.
namespace {

// What to do about a refused open or claim, by the system's reason.
const char* ppdev_hint(int err, int at_claim) {
    switch (err) {
    case ENOENT:
    case ENODEV:
        return "the ppdev and parport_pc modules must be loaded: modprobe ppdev parport_pc";
    case ENXIO:
        return at_claim
                   ? "the port is busy: another driver such as lp holds it (modprobe -r lp),"
                     " or no port stands behind this device"
                   : "the ppdev and parport_pc modules must be loaded: modprobe ppdev parport_pc";
    case EACCES:
    case EPERM:
        return "the user must be in the lp group or the device's group";
    case EBUSY:
        return "the port is busy: another driver such as lp holds it (modprobe -r lp)";
    case ENOTTY:
    case EINVAL:
        return "not a ppdev parallel port device; use /dev/parport0, /dev/parport1, ...";
    default:
        return nullptr;
    }
}

void ppdev_reason(const char* device, int err, int at_claim, char* reason, size_t reason_size) {
    const char* hint = ppdev_hint(err, at_claim);
    char owner[96] = "";
    struct stat st {};
    if ((err == EACCES || err == EPERM) && stat(device, &st) == 0) {
        if (const struct group* g = getgrgid(st.st_gid))
            std::snprintf(owner, sizeof owner, "; the device's group is %s", g->gr_name);
    }
    if (hint)
        std::snprintf(reason, reason_size, "%s (%s%s)", std::strerror(err), hint, owner);
    else
        std::snprintf(reason, reason_size, "%s", std::strerror(err));
}

volatile sig_atomic_t interrupted;

void on_interrupt(int) {
    interrupted = 1;
}

} // namespace

int os_ppdev_open(const char* device, char* reason, size_t reason_size) {
    const int fd = open(device, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        ppdev_reason(device, errno, 0, reason, reason_size);
        return -1;
    }
    // Exclusive: no other driver may touch the port while the board runs.
    if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
        const int err = errno;
        close(fd);
        ppdev_reason(device, err, 1, reason, reason_size);
        return -1;
    }
    return fd;
}

uint8_t os_ppdev_read(int fd, uint16_t offset) {
    unsigned char value = 0xFF;
    if (offset == 1)
        ioctl(fd, PPRSTATUS, &value);
    else if (offset == 2)
        ioctl(fd, PPRCONTROL, &value);
    return value;
}

void os_ppdev_write(int fd, uint16_t offset, uint8_t value) {
    unsigned char byte = value;
    if (offset == 0)
        ioctl(fd, PPWDATA, &byte);
    else if (offset == 2)
        ioctl(fd, PPWCONTROL, &byte);
}

void os_ppdev_close(int fd) {
    ioctl(fd, PPRELEASE);
    close(fd);
}

void os_watch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked call returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // With `tarnel ... | tee log`, Ctrl-C ends the reader too; the next
    // progress line must not kill the run before it has reset the board.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int os_interrupted() {
    return interrupted;
}
