// The port's registers by the processor's I/O instructions.
#include "platform/port_io.h"
#include "port/port.h"

namespace {

int acquire(Port& port, char* reason, size_t reason_size) {
    return os_port_access(port.base, 3, reason, reason_size);
}

void release(Port&) {}

int read(Port& port, uint8_t offset, uint8_t* value) {
    *value = os_port_in(static_cast<uint16_t>(port.base + offset));
    return 0;
}

int write(Port& port, uint8_t offset, uint8_t value) {
    os_port_out(static_cast<uint16_t>(port.base + offset), value);
    return 0;
}

const PortBackend direct_backend = {acquire,           release,         read,          write,
                                    port_os_frequency, port_os_counter, port_busy_wait};

} // namespace

void port_use_direct(Port& port, uint16_t base) {
    port = Port{&direct_backend, base, nullptr, -1};
}
