// The port's registers through the kernel's parallel-port device.
#include "platform/ppdev.h"
#include "port/port.h"

namespace {

int acquire(Port& port, char* reason, size_t reason_size) {
    port.fd = os_ppdev_open(port.device, reason, reason_size);
    return port.fd < 0 ? 1 : 0;
}

void release(Port& port) {
    if (port.fd >= 0) {
        os_ppdev_close(port.fd);
        port.fd = -1;
    }
}

int read(Port& port, uint8_t offset, uint8_t* value) {
    return os_ppdev_read(port.fd, offset, value);
}

int write(Port& port, uint8_t offset, uint8_t value) {
    return os_ppdev_write(port.fd, offset, value);
}

const PortBackend ppdev_backend = {
    acquire,           release,         read,           write,
    port_os_frequency, port_os_counter, port_busy_wait, port_poll_with<read, port_os_counter>};

} // namespace

void port_use_ppdev(Port& port, const char* device) {
    port = Port{&ppdev_backend, 0, device, -1, nullptr};
}
