// The port's registers through InpOut32's inpout32.dll, whose own driver
// grants the ports where GIVEIO cannot load.
#include "platform/inpout.h"
#include "port/port.h"

#include <cstdio>

namespace {

int acquire(Port&, char* reason, size_t reason_size) {
    char missing[32] = "";
    uint32_t last_error = 0;
    switch (os_inpout_open(missing, sizeof missing, &last_error)) {
    case os_inpout_ready:
        return 0;
    case os_inpout_no_dll:
        std::snprintf(reason, reason_size,
                      "cannot load inpout32.dll (LastError = %d); put InpOut32's inpout32.dll "
                      "next to tarnel.exe",
                      static_cast<int>(last_error));
        break;
    case os_inpout_no_function:
        std::snprintf(reason, reason_size, "inpout32.dll has no %s", missing);
        break;
    default:
        std::snprintf(reason, reason_size,
                      "the InpOut32 driver is not open; run tarnel once as administrator so "
                      "that InpOut32 installs it");
        break;
    }
    return 1;
}

void release(Port&) {
    os_inpout_close();
}

constexpr PortBackend inpout_backend = port_os_backend(
    acquire, release, port_read_at_address<os_inpout_in>, port_write_at_address<os_inpout_out>,
    port_poll_with<port_read_at_address<os_inpout_in>, port_os_counter>);

} // namespace

void port_use_inpout(Port& port, uint16_t base) {
    port = Port{&inpout_backend, std::make_shared<PortAddress>(PortAddress{base})};
}
