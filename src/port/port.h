// The parallel port as one object: its registers by offset (0 data, 1 status,
// 2 control) and the counter the delays are timed with, answered by one of
// the backends behind it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Port;

struct PortBackend {
    // Takes the port's rights or device: 0, or nonzero with the reason.
    int (*acquire)(Port& port, char* reason, size_t reason_size);
    void (*release)(Port& port);
    // Both return 0, or the system's error number when the port failed.
    int (*read)(Port& port, uint8_t offset, uint8_t* value);
    int (*write)(Port& port, uint8_t offset, uint8_t value);
    // The counter; both return 0, or nonzero when there is none.
    int (*frequency)(Port& port, int64_t* hz);
    int (*counter)(Port& port, int64_t* count);
    // Waits until `ticks` counts have passed since a first counter read.
    void (*wait)(Port& port, int64_t ticks);
};

struct Port {
    const PortBackend* backend;
    uint16_t base;      // direct: the data register's I/O address
    const char* device; // ppdev: the device file
    int fd;             // ppdev: the claimed device, -1 when not claimed
    void* context;      // whatever a backend above this layer keeps (the simulated board)
};

// Each sets up `port` for its backend; nothing is taken before port_acquire.
void port_use_direct(Port& port, uint16_t base);
void port_use_ppdev(Port& port, const char* device);
// Windows only: the port at `base` through InpOut32's inpout32.dll. Its
// acquire's reason is a whole message.
void port_use_inpout(Port& port, uint16_t base);

inline int port_acquire(Port& port, char* reason, size_t reason_size) {
    return port.backend->acquire(port, reason, reason_size);
}
inline void port_release(Port& port) {
    port.backend->release(port);
}

// For the backends that reach register `offset` at the I/O address
// base + offset through a pair of byte calls.
template <uint8_t (*in)(uint16_t)>
int port_read_at_address(Port& port, uint8_t offset, uint8_t* value) {
    *value = in(static_cast<uint16_t>(port.base + offset));
    return 0;
}
template <void (*out)(uint16_t, uint8_t)>
int port_write_at_address(Port& port, uint8_t offset, uint8_t value) {
    out(static_cast<uint16_t>(port.base + offset), value);
    return 0;
}

// The real backends' clock: the system's counter and a busy loop on it.
int port_os_frequency(Port& port, int64_t* hz);
int port_os_counter(Port& port, int64_t* count);
void port_busy_wait(Port& port, int64_t ticks);
