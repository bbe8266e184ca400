// Linux: the kernel's ppdev driver. It hands the register bytes through
// unchanged, as in and out would see them (the kernel does not undo the
// inverted lines); control reads back only bits 0-3 and writes only those.
#include "platform/ppdev.h"
#include "platform/ports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The kernel's number for ppdev's devices (Documentation/admin-guide/devices.txt).
constexpr unsigned ppdev_major = 99;

// What to do about a refused open or claim, by the system's reason.
const char* ppdev_hint(int err, int at_claim) {
    // `at_claim` matters for ENXIO alone: from open it points to missing modules, from the claim
    // to a busy or absent port. Null means there is no advice for this error.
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

// `err` is passed by value because stat and getgrgid may change errno. The group is looked up only
// for a refused permission, and its name is copied at once, as getgrgid's storage is reused.
// Returns what os_fail or os_fail_errno gives.
int ppdev_failed(const char* device, int err, int at_claim, OsError& error) {
    const char* hint = ppdev_hint(err, at_claim);
    char owner[96] = "";
    struct stat st {};
    if ((err == EACCES || err == EPERM) && stat(device, &st) == 0) {
        if (const struct group* g = getgrgid(st.st_gid))
            std::snprintf(owner, sizeof owner, "; the device's group is %s", g->gr_name);
    }
    if (hint)
        return os_fail(error, err, "%s (%s%s)", std::strerror(err), hint, owner);
    return os_fail_errno(error, err);
}

// A failed call that left errno at 0 becomes EIO, so that a failure is not returned as 0, which
// means success.
int result(int rc) {
    return rc == 0 ? 0 : (errno ? errno : EIO);
}

} // namespace

int os_ppdev_check_device(const char* device, OsError& error) {
    struct stat st {};
    if (stat(device, &st) != 0)
        return 0;
    const char* kind = nullptr;
    if (S_ISDIR(st.st_mode))
        kind = "a folder";
    else if (S_ISREG(st.st_mode))
        kind = "a regular file";
    else if (S_ISFIFO(st.st_mode))
        kind = "a FIFO";
    else if (S_ISSOCK(st.st_mode))
        kind = "a socket";
    else if (S_ISBLK(st.st_mode))
        kind = "a block device";
    if (kind)
        return os_fail(error, ENODEV, "%s", kind);
    // The earlier tests have ruled out the other file types, so this is a character device and
    // st_rdev holds its number.
    const unsigned major_number = major(st.st_rdev);
    if (major_number == ppdev_major)
        return 0;
    // The majors pick only the wording: whatever the answer here, a device not of ppdev's major is
    // refused with ENODEV.
    if (os_is_printer_device(device))
        kind = "a printer device";
    else if (major_number == 1)
        kind = "a memory device (null, zero, full, random)";
    else if (major_number == 4 || major_number == 5 || (major_number >= 136 && major_number <= 143) ||
             major_number == 166 || major_number == 188)
        kind = "a terminal or serial port";
    else if (major_number == 10)
        kind = "a misc device such as a watchdog";
    if (kind)
        return os_fail(error, ENODEV, "%s", kind);
    return os_fail(error, ENODEV, "a character device of major number %u (ppdev's is %u)",
                   major_number, ppdev_major);
}

int os_ppdev_open(const char* device, int* fd, OsError& error) {
    *fd = open(device, O_RDWR | O_CLOEXEC);
    // No descriptor exists yet, so there is nothing to close.
    if (*fd < 0)
        return ppdev_failed(device, errno, 0, error);
    // Exclusive: no other driver may touch the port while the board runs.
    if (ioctl(*fd, PPEXCL) != 0 || ioctl(*fd, PPCLAIM) != 0) {
        // Saved before close, which may overwrite errno. PPEXCL has to come before PPCLAIM because
        // it sets how the claim is made. After a failure `fd` is -1 and the caller has nothing to
        // close; after success the caller ends with os_ppdev_close.
        const int err = errno;
        close(*fd);
        *fd = -1;
        return ppdev_failed(device, err, 1, error);
    }
    return 0;
}

int os_ppdev_read(int fd, uint8_t offset, uint8_t* value) {
    // Only status and control are asked of the driver. For other offsets no call is made, and the
    // value is 0xFF with a result of 0.
    unsigned char byte = 0xFF;
    int rc = 0;
    if (offset == 1)
        rc = result(ioctl(fd, PPRSTATUS, &byte));
    else if (offset == 2)
        rc = result(ioctl(fd, PPRCONTROL, &byte));
    *value = byte;
    return rc;
}

// Data and control go to the driver; a write to another offset, such as the status register at 1,
// does nothing and returns 0.
int os_ppdev_write(int fd, uint8_t offset, uint8_t value) {
    unsigned char byte = value;
    if (offset == 0)
        return result(ioctl(fd, PPWDATA, &byte));
    if (offset == 2)
        return result(ioctl(fd, PPWCONTROL, &byte));
    return 0;
}

void os_ppdev_close(int fd) {
    // The claim is given back while the descriptor is still open, since the ioctl needs it.
    // Neither result is checked.
    ioctl(fd, PPRELEASE);
    close(fd);
}

const char* os_default_ppdev() {
    // Only a character device: a stray file of that name is no port.
    struct stat st{};
    // stat looks without opening, so the port is not touched. The name returned is a string
    // literal: it stays valid and must not be freed.
    if (stat("/dev/parport0", &st) == 0 && S_ISCHR(st.st_mode))
        return "/dev/parport0";
    return nullptr;
}
