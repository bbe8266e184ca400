// LD_PRELOAD stand-in for the kernel's ppdev driver: open() of the test device
// and its ioctls reach the simulated board, so the product's real ppdev code
// drives a simulated chip. While the device is open the monotonic clock is
// the board's virtual clock, as under -sim, so both runs time alike.
//
// Environment:
//   TARNEL_SHIM_DEVICE  device name answered (default /dev/parport-test)
//   TARNEL_SHIM_CHIP    -sim type of the board (default AT89C2051)
//   TARNEL_SHIM_STATE   -simstate file, TARNEL_SHIM_TRACE -simtrace file
//   TARNEL_SHIM_FAIL    CALL:ERRNO, e.g. open:EACCES or PPCLAIM:ENXIO
//   TARNEL_SHIM_FAIL_AT N: the Nth ioctl on the device (from 1, PPEXCL and
//                       PPCLAIM counted) and every one after it fail with
//                       EIO, as when the adapter is pulled mid-run; the log
//                       gets "port gone at ioctl N" and, at close,
//                       "ioctls failed K"
//   TARNEL_SHIM_SIGNAL_AT N:SIGNAL  the process raises signal number SIGNAL
//                       at the Nth ioctl on the device (counted as for
//                       FAIL_AT), as if it had come from outside just then
//   TARNEL_SHIM_LOG     file that receives the calls, the misuses and the
//                       board lines left at close
#include "board_lines.h"
#include "sim/sim.h"
#include "standin.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <linux/ioctl.h> // before ppdev.h, which needs it
#include <linux/ppdev.h>

namespace {

const char* const standin_log_variable = "TARNEL_SHIM_LOG";

struct Shim {
    int fd = -1;
    bool excl = false;
    bool registered = false;
    bool claimed = false;
    long register_ioctls = 0;
    long ioctls = 0;
    long failed_ioctls = 0;
    BoardLines lines;
    int control_copy = -1; // the kernel's copy of the control register, once written
    SimBoardPtr board;     // the preloaded process's one board, from open to close
};
Shim shim;

template <typename F> F real(const char* name) {
    void* p = dlsym(RTLD_NEXT, name);
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

// The errno that TARNEL_SHIM_FAIL asks `call` to fail with, or 0.
int planned_failure(const char* call) {
    const char* plan = std::getenv("TARNEL_SHIM_FAIL");
    const size_t n = std::strlen(call);
    if (!plan || std::strncmp(plan, call, n) != 0 || plan[n] != ':')
        return 0;
    static const struct {
        const char* name;
        int value;
    } names[] = {{"EACCES", EACCES}, {"EPERM", EPERM}, {"ENOENT", ENOENT}, {"ENODEV", ENODEV},
                 {"ENXIO", ENXIO},   {"EBUSY", EBUSY}, {"ENOTTY", ENOTTY}};
    for (const auto& e : names)
        if (std::strcmp(plan + n + 1, e.name) == 0)
            return e.value;
    return EIO;
}

int fail(int err) {
    errno = err;
    return -1;
}

int open_test_device() {
    if (const int err = planned_failure("open")) {
        log_line("open failed");
        return fail(err);
    }
    if (shim.fd >= 0)
        return fail(EBUSY);
    SimBoardPtr board;
    std::string error;
    if (sim_open(env_or("TARNEL_SHIM_CHIP", "AT89C2051"), std::getenv("TARNEL_SHIM_STATE"),
                 std::getenv("TARNEL_SHIM_TRACE"), false, board, error) != 0) {
        std::printf("error: %s\n", error.c_str());
        return fail(EIO);
    }
    // A real descriptor, so the number cannot clash with another file.
    shim = Shim{};
    shim.board = std::move(board);
    shim.fd = real<int (*)(const char*, int, ...)>("open")("/dev/null", O_RDWR | O_CLOEXEC);
    log_line("open");
    return shim.fd;
}

bool is_test_device(const char* path) {
    return path && std::strcmp(path, env_or("TARNEL_SHIM_DEVICE", "/dev/parport-test")) == 0;
}

int register_access(unsigned long request, unsigned char* byte) {
    if (!shim.claimed) {
        log_line("register access without claim");
        return fail(EINVAL);
    }
    ++shim.register_ioctls;
    switch (request) {
    case PPWDATA:
        board_lines_write(shim.lines, 0, *byte);
        sim_port_write(*shim.board, 0, *byte);
        return 0;
    case PPRSTATUS:
        *byte = sim_port_read(*shim.board, 1);
        return 0;
    case PPRCONTROL: { // the kernel answers from its copy, control lines only
        // The access still takes the board's time, as under -sim.
        const uint8_t port = sim_port_read(*shim.board, 2);
        *byte = static_cast<unsigned char>(
            (shim.control_copy >= 0 ? shim.control_copy : port) & 0x0F);
        return 0;
    }
    case PPWCONTROL: {
        // Bit 5 would turn the data lines around; bits 4-7 are not written.
        if (*byte & 0x20)
            log_line("PPWCONTROL with the direction bit set");
        const auto value = static_cast<uint8_t>(*byte & 0x0F);
        board_lines_write(shim.lines, 2, value);
        shim.control_copy = value;
        sim_port_write(*shim.board, 2, value);
        return 0;
    }
    default:
        log_line("unexpected ioctl 0x%lx", request);
        return fail(EINVAL);
    }
}

// Whether TARNEL_SHIM_FAIL_AT has cut the port off by this call.
bool port_gone() {
    ++shim.ioctls;
    const char* at = std::getenv("TARNEL_SHIM_FAIL_AT");
    const long first = at ? std::atol(at) : 0;
    if (first <= 0 || shim.ioctls < first)
        return false;
    if (++shim.failed_ioctls == 1)
        log_line("port gone at ioctl %ld", shim.ioctls);
    return true;
}

// TARNEL_SHIM_SIGNAL_AT, once the ioctls have reached it.
void signal_if_planned() {
    const char* plan = std::getenv("TARNEL_SHIM_SIGNAL_AT");
    long at = 0;
    int signal = 0;
    if (plan && std::sscanf(plan, "%ld:%d", &at, &signal) == 2 && shim.ioctls == at)
        std::raise(signal);
}

int test_ioctl(unsigned long request, void* arg) {
    if (port_gone())
        return fail(EIO);
    signal_if_planned();
    switch (request) {
    case PPEXCL:
        if (const int err = planned_failure("PPEXCL")) {
            log_line("PPEXCL failed");
            return fail(err);
        }
        log_line("PPEXCL");
        if (shim.registered)
            return fail(EINVAL); // too late: already registered shared
        shim.excl = true;
        return 0;
    case PPCLAIM:
        if (const int err = planned_failure("PPCLAIM")) {
            log_line("PPCLAIM failed");
            return fail(err);
        }
        log_line(shim.excl ? "PPCLAIM" : "PPCLAIM shared");
        if (shim.claimed)
            return fail(EINVAL);
        shim.registered = shim.claimed = true;
        return 0;
    case PPRELEASE:
        log_line("PPRELEASE after %ld register ioctls", shim.register_ioctls);
        if (!shim.claimed)
            return fail(EINVAL);
        shim.claimed = false;
        return 0;
    default:
        return register_access(request, static_cast<unsigned char*>(arg));
    }
}

// open() has a mode argument only when it may create the file.
mode_t mode_of(int flags, va_list ap) {
    if (flags & (O_CREAT | O_TMPFILE))
        return static_cast<mode_t>(va_arg(ap, unsigned));
    return 0;
}

int open_or_pass(const char* real_name, const char* path, int flags, mode_t mode) {
    if (is_test_device(path))
        return open_test_device();
    return real<int (*)(const char*, int, ...)>(real_name)(path, flags, mode);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    return open_or_pass("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_of(flags, ap);
    va_end(ap);
    return open_or_pass("open64", path, flags, mode);
}

// The test device stands as a character device of ppdev's major number, so
// that a run that looks before it opens finds it.
int stat(const char* path, struct stat* st) noexcept {
    if (is_test_device(path)) {
        *st = {};
        st->st_mode = S_IFCHR | 0660;
        st->st_rdev = makedev(99, 0);
        return 0;
    }
    return real<int (*)(const char*, struct stat*)>("stat")(path, st);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (fd >= 0 && fd == shim.fd)
        return test_ioctl(request, arg);
    return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, arg);
}

int close(int fd) {
    if (fd >= 0 && fd == shim.fd) {
        const BoardLines& b = shim.lines;
        log_line("close%s", shim.claimed ? " while claimed" : "");
        if (shim.failed_ioctls > 0)
            log_line("ioctls failed %ld", shim.failed_ioctls);
        log_line("lines control=%02X select=%02X l1=%02X l2=%02X l3=%02X l6=%02X%s", b.control,
                 b.select, b.latch[1], b.latch[2], b.latch[3], b.latch[6],
                 board_lines_at_rest(b) ? " at rest" : "");
        if (sim_close(*shim.board) != 0)
            std::fputs(sim_error_lines(*shim.board).c_str(), stdout);
        shim.board.reset();
        shim.fd = -1;
    }
    return real<int (*)(int)>("close")(fd);
}

int clock_gettime(clockid_t clock, struct timespec* ts) noexcept {
    if (shim.fd >= 0 && clock == CLOCK_MONOTONIC) {
        const int64_t ns = sim_counter_read(*shim.board) * (1000000000 / sim_counter_hz);
        ts->tv_sec = static_cast<time_t>(ns / 1000000000);
        ts->tv_nsec = static_cast<long>(ns % 1000000000);
        return 0;
    }
    return real<int (*)(clockid_t, struct timespec*)>("clock_gettime")(clock, ts);
}

} // extern "C"
