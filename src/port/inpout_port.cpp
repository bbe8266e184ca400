// The port's registers through InpOut32's inpout32.dll, whose own driver
// grants the ports where GIVEIO cannot load.
#include "platform/inpout.h"
#include "port/port.h"

namespace {

// The DLL's failures worded as whole messages, with what to do about them.
int acquire(Port&, OsError& error) {
    switch (os_inpout_open(error)) {
    case os_inpout_ready:
        return 0;
    case os_inpout_no_dll:
        return os_fail(error, os_inpout_no_dll,
                       "cannot load inpout32.dll (LastError = %d); put InpOut32's inpout32.dll "
                       "next to tarnel.exe",
                       static_cast<int>(error.system_code));
    case os_inpout_no_function: {
        const OsError missing = error;
        return os_fail(error, os_inpout_no_function, "inpout32.dll has no %s", missing.reason);
    }
    default:
        return os_fail(error, error.code,
                       "the InpOut32 driver is not open; run tarnel once as administrator so "
                       "that InpOut32 installs it");
    }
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
