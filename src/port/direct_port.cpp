// The port's registers by the processor's I/O instructions.
#include "platform/port_io.h"
#include "port/port.h"

namespace {

// Asks for three addresses in a row, one per register: a base of 0x378 covers 0x378 to 0x37A.
int acquire(Port& port, OsError& error) {
    return os_port_access(port_base(port), 3, error);
}

void release(Port&) {}

constexpr PortBackend direct_backend = port_os_backend(
    acquire, release, port_read_at_address<os_port_in>, port_write_at_address<os_port_out>,
    port_poll_with<port_read_at_address<os_port_in>, port_os_counter>);

} // namespace

// Assigning a whole new Port drops this handle's share of any earlier backend's state.
void port_use_direct(Port& port, uint16_t base) {
    port = Port{&direct_backend, std::make_shared<PortAddress>(PortAddress{base})};
}
