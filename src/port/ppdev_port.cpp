// The port's registers through the kernel's parallel-port device.
#include "platform/ppdev.h"
#include "port/port.h"

namespace {

struct PpdevState {
    // The pointer is kept, not the text, so the string must stay alive until the last acquire.
    const char* device;
    int fd; // the claimed device, -1 when not claimed
};

PpdevState& state_of(Port& port) {
    return *static_cast<PpdevState*>(port.state.get());
}

int acquire(Port& port, OsError& error) {
    PpdevState& s = state_of(port);
    return os_ppdev_open(s.device, &s.fd, error);
}

void release(Port& port) {
    PpdevState& s = state_of(port);
    // Clearing the descriptor after the close makes a second release do nothing, and a release
    // before any acquire finds the initial -1.
    if (s.fd >= 0) {
        os_ppdev_close(s.fd);
        s.fd = -1;
    }
}

int read(Port& port, uint8_t offset, uint8_t* value) {
    return os_ppdev_read(state_of(port).fd, offset, value);
}

int write(Port& port, uint8_t offset, uint8_t value) {
    return os_ppdev_write(state_of(port).fd, offset, value);
}

constexpr PortBackend ppdev_backend =
    port_os_backend(acquire, release, read, write, port_poll_with<read, port_os_counter>);

} // namespace

// Opens nothing yet: the device name waits in the state until acquire passes it to os_ppdev_open.
void port_use_ppdev(Port& port, const char* device) {
    port = Port{&ppdev_backend, std::make_shared<PpdevState>(PpdevState{device, -1})};
}
