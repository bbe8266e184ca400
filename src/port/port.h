// The parallel port as one object: its registers by offset (0 data, 1 status,
// 2 control) and the counter the delays are timed with, answered by one of
// the backends behind it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

struct Port;
struct OsError; // platform/os_error.h

// A wait on a status bit, polled back to back: each turn reads register
// `offset`, ends if a bit of `mask` is set, then ends if `stop` is raised,
// then reads the counter and ends once `limit` counts have passed since
// `start`.
struct PortPoll {
    uint8_t offset;
    uint8_t mask;
    int64_t start;
    int64_t limit;
    const std::atomic<int>* stop; // null: never
};
enum PortPollEnd { poll_bit_set, poll_stopped, poll_timed_out };

// A backend's calls, set by name (the counter's two calls have the same type).
struct PortBackend {
    // Takes the port's rights or device: 0, or a positive code with the reason.
    int (*acquire)(Port& port, OsError& error);
    void (*release)(Port& port);
    // Both return 0, or the system's error number when the port failed.
    int (*read)(Port& port, uint8_t offset, uint8_t* value);
    int (*write)(Port& port, uint8_t offset, uint8_t value);
    // The counter; both return 0, or nonzero when there is none.
    int (*frequency)(Port& port, int64_t* hz);
    int (*counter)(Port& port, int64_t* count);
    // Waits until `ticks` counts have passed since a first counter read.
    void (*wait)(Port& port, int64_t ticks);
    // The whole of a PortPoll in one call, so that its turns reach the
    // backend's own read and counter directly: 0 with `end` set, or the
    // read's error number.
    int (*poll)(Port& port, const PortPoll& poll, PortPollEnd* end);
};

struct Port {
    const PortBackend* backend;
    // The backend's own state (an I/O address; a device and its descriptor;
    // the simulated board), which only its calls read.
    std::shared_ptr<void> state;
};

// The state of the backends that reach the registers at I/O addresses.
struct PortAddress {
    uint16_t base; // the data register's
};

// Each sets up `port` for its backend; nothing is taken before port_acquire.
void port_use_direct(Port& port, uint16_t base);
void port_use_ppdev(Port& port, const char* device);
// Windows only: the port at `base` through InpOut32's inpout32.dll. Its
// acquire's reason is a whole message.
void port_use_inpout(Port& port, uint16_t base);

inline int port_acquire(Port& port, OsError& error) {
    return port.backend->acquire(port, error);
}
inline void port_release(Port& port) {
    port.backend->release(port);
}

// For the backends that reach register `offset` at the I/O address
// base + offset through a pair of byte calls.
inline uint16_t port_base(const Port& port) {
    return static_cast<const PortAddress*>(port.state.get())->base;
}
template <uint8_t (*in)(uint16_t)>
int port_read_at_address(Port& port, uint8_t offset, uint8_t* value) {
    *value = in(static_cast<uint16_t>(port_base(port) + offset));
    return 0;
}
template <void (*out)(uint16_t, uint8_t)>
int port_write_at_address(Port& port, uint8_t offset, uint8_t value) {
    out(static_cast<uint16_t>(port_base(port) + offset), value);
    return 0;
}

// A backend's poll, built on its own read and counter.
template <int (*read)(Port&, uint8_t, uint8_t*), int (*counter)(Port&, int64_t*)>
int port_poll_with(Port& port, const PortPoll& request, PortPollEnd* end) {
    const PortPoll poll = request; // held in registers across the calls
    for (;;) {
        uint8_t value = 0xFF;
        if (const int err = read(port, poll.offset, &value))
            return err;
        if (value & poll.mask) {
            *end = poll_bit_set;
            return 0;
        }
        if (poll.stop && poll.stop->load(std::memory_order_relaxed) != 0) {
            *end = poll_stopped;
            return 0;
        }
        int64_t now = 0;
        counter(port, &now); // a missing counter shows at the first delay
        if (now - poll.start >= poll.limit) {
            *end = poll_timed_out;
            return 0;
        }
    }
}

// The real backends' clock: the system's counter and a busy loop on it.
int port_os_frequency(Port& port, int64_t* hz);
int port_os_counter(Port& port, int64_t* count);
void port_busy_wait(Port& port, int64_t ticks);

// A real backend's row: its own calls, and the system's clock.
constexpr PortBackend port_os_backend(int (*acquire)(Port&, OsError&), void (*release)(Port&),
                                      int (*read)(Port&, uint8_t, uint8_t*),
                                      int (*write)(Port&, uint8_t, uint8_t),
                                      int (*poll)(Port&, const PortPoll&, PortPollEnd*)) {
    PortBackend b{};
    b.acquire = acquire;
    b.release = release;
    b.read = read;
    b.write = write;
    b.frequency = port_os_frequency;
    b.counter = port_os_counter;
    b.wait = port_busy_wait;
    b.poll = poll;
    return b;
}
