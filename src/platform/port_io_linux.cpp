// Linux: port bytes by the x86 in and out instructions, once ioperm or iopl
// has granted them.
#include "platform/port_io.h"

#include <cerrno>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define TARNEL_HAVE_PORT_IO 1
#endif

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

int os_port_access(uint16_t first, unsigned count, OsError& error) {
#ifdef TARNEL_HAVE_PORT_IO
    // ioperm covers the first 0x400 ports; above them only iopl helps.
    const int rc = (first + count <= 0x400u) ? ioperm(first, count, 1) : iopl(3);
    if (rc == 0)
        return 0;
    const int err = errno;
    const char* hint = err == EPERM    ? " (direct port I/O needs root; -sim needs no port)"
                       : err == ENOSYS ? " (this kernel allows no direct port I/O)"
                                       : "";
    return os_fail(error, err, "%s%s", std::strerror(err), hint);
#else
    (void)first;
    (void)count;
    return os_fail(error, ENOSYS, "direct port I/O is not available on this processor");
#endif
}
