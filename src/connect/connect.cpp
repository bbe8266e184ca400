// Choosing and opening the way to the board, and giving it back.
#include "connect/connect.h"

#ifdef TARNEL_GIVEIO
#include "platform/inpout.h"
#include "platform/nt.h"
#endif

#include "platform/files.h"
#include "platform/ports.h"
#include "platform/ppdev.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Adds a line to the message the caller prints.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void say(std::string& message, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t end = message.size();
        message.resize(end + static_cast<size_t>(length) + 1);
        std::vsnprintf(&message[end], static_cast<size_t>(length) + 1, format, again);
        message.resize(end + static_cast<size_t>(length));
    }
    va_end(again);
}

// Where the port goes on from the driver steps: 0, or 1 with the message.
int driver_steps(const PortRequest& request, Connection& c, std::string& message) {
#ifdef TARNEL_GIVEIO
    uint32_t platform_id = 0;
    if (const uint32_t code = os_get_version(148, &platform_id)) {
        c.giveio.last_error = static_cast<int>(code);
        say(message, "error: GetVersionEx(). rc = %d LastError = %d\n", 0, c.giveio.last_error);
        return 1;
    }
    // GIVEIO is a 32-bit driver; 64-bit Windows loads none, so there
    // InpOut32 is the way to the port.
    const bool is_64_bit = platform_id == os_platform_nt && os_is_wow64();
    if (is_64_bit && (request.keep_driver || request.remove_driver)) {
        message += "error: GIVEIO cannot run on 64-bit Windows; tarnel uses InpOut32 there\n";
        return 1;
    }
    c.use_inpout = request.inpout || is_64_bit;
    c.giveio_here = platform_id == os_platform_nt && !is_64_bit;
    c.keep_driver = request.keep_driver;
    c.remove_driver = request.remove_driver;
#else
    (void)c;
    if (request.keep_driver || request.remove_driver) {
        message += "error: -install and -remove manage the Windows GIVEIO driver; there is none "
                   "here.\n";
        return 1;
    }
#endif
    return 0;
}

int open_sim(const PortRequest& request, Connection& c, std::string& message) {
    std::string error;
    if (sim_open(request.sim_type, request.sim_state, request.sim_trace, request.will_change,
                 c.board, error) != 0) {
        say(message, "error: %s\n", error.c_str());
        return 1;
    }
    port_use_sim(c.port, *c.board);
    return 0;
}

int open_ppdev(const PortRequest&, Connection& c, std::string& message) {
    // A printer's device would take the bytes as print data, a watchdog
    // would be armed by the open alone: nothing but ppdev's is opened.
    OsError what{};
    if (os_ppdev_check_device(c.device, what) != 0) {
        say(message,
            "error: %s is %s, not a parallel port: it cannot drive the board (tarnel -ports "
            "lists the ports)\n",
            c.device, what.reason);
        return 1;
    }
    port_use_ppdev(c.port, c.device);
    return 0;
}

void ppdev_refused(const PortRequest&, const Connection& c, const char* reason,
                   std::string& message) {
    say(message, "error: cannot open parallel port %s: %s\n", c.device, reason);
}

void ppdev_tried(const PortRequest&, const Connection& c, std::string& message) {
    say(message, "hint: tried %s through ppdev; tarnel -ports lists the ports of this machine\n",
        c.device);
}

void address_tried(const PortRequest& request, const Connection& c, std::string& message) {
    say(message, "hint: tried the port at 0x%X%s; tarnel -ports lists the ports of this machine\n",
        static_cast<unsigned>(request.base), c.use_inpout ? " through InpOut32" : "");
}

#ifdef TARNEL_INPOUT
int open_inpout(const PortRequest& request, Connection& c, std::string&) {
    port_use_inpout(c.port, request.base);
    return 0;
}

// Its reason is a whole message.
void inpout_refused(const PortRequest&, const Connection&, const char* reason,
                    std::string& message) {
    say(message, "error: %s\n", reason);
}
#endif

int open_direct(const PortRequest& request, Connection& c, std::string& message) {
    port_use_direct(c.port, request.base);
#ifdef TARNEL_GIVEIO
    if (c.giveio_here && driver_startup(c.giveio, message) != 0) {
        message += "(with InpOut32 installed, -inpout reaches the port without GIVEIO)\n";
        return 1;
    }
#else
    (void)message;
#endif
    return 0;
}

void direct_refused(const PortRequest& request, const Connection&, const char* reason,
                    std::string& message) {
    const unsigned first = request.base;
    say(message, "error: cannot get access to I/O ports 0x%X-0x%X: %s\n", first, first + 2, reason);
}

void sim_words(const PortRequest& request, const Connection&, char* text, size_t size) {
    std::snprintf(text, size, "the simulated board (-sim %s)", request.sim_type);
}

void ppdev_words(const PortRequest&, const Connection& c, char* text, size_t size) {
    std::snprintf(text, size, "%s through ppdev", c.device);
}

#ifdef TARNEL_INPOUT
void inpout_words(const PortRequest& request, const Connection&, char* text, size_t size) {
    std::snprintf(text, size, "the port at 0x%X through InpOut32",
                  static_cast<unsigned>(request.base));
}
#endif

void direct_words(const PortRequest& request, const Connection& c, char* text, size_t size) {
    const unsigned base = request.base;
#ifdef TARNEL_GIVEIO
    if (c.giveio_here) {
        std::snprintf(text, size, "the port at 0x%X through GIVEIO", base);
        return;
    }
#else
    (void)c;
#endif
    std::snprintf(text, size, "the port at 0x%X by direct I/O", base);
}

// The simulated board's trace clock and registers: its own, read without a
// tick, so that a traced run is the same run.
const SimBoard& board_of(const Port& port) {
    return *static_cast<const SimBoard*>(port.state.get());
}

int sim_time(Port& port, int64_t* count) {
    *count = sim_stats(board_of(port)).virtual_counts;
    return 0;
}

int sim_register(Port& port, uint8_t offset) {
    const SimRegisters r = sim_registers(board_of(port));
    return offset == 0 ? r.data : offset == 2 ? r.control : r.status; // the port's offsets
}

void start_trace(const PortRequest& request, Connection& c) {
    char about[160];
    port_describe(request, c, about, sizeof about);
    PortTraceClock clock{port_os_counter, 0, false, nullptr};
    if (request.sim_type)
        clock = PortTraceClock{sim_time, sim_counter_hz, true, sim_register};
    else
        port_os_frequency(c.port, &clock.hz);
    c.trace = port_trace_start(c.port, about, clock);
    c.trace_file = request.trace;
}

} // namespace

// One way to the board: whether the request (with its defaults settled)
// names it, its setup, and the words of its failures.
struct PortWay {
    const char* name;
    bool (*named)(const PortRequest& request, const Connection& c);
    // Sets up c.port, with whatever the backend needs first: 0, or 1 with
    // the message.
    int (*open)(const PortRequest& request, Connection& c, std::string& message);
    // The port's rights or device could not be taken, for `reason`.
    void (*refused)(const PortRequest& request, const Connection& c, const char* reason,
                    std::string& message);
    // The hint of what was tried; null where none helps.
    void (*tried)(const PortRequest& request, const Connection& c, std::string& message);
    // What the port is, in words: the board check's first line, the trace's header.
    void (*words)(const PortRequest& request, const Connection& c, char* text, size_t size);
};

namespace {

// The first way the request names is taken; the direct port is the last resort.
const PortWay port_ways[] = {
    {"simulated", [](const PortRequest& r, const Connection&) { return r.sim_type != nullptr; },
     open_sim, nullptr, nullptr, sim_words},
    {"ppdev", [](const PortRequest&, const Connection& c) { return c.device != nullptr; },
     open_ppdev, ppdev_refused, ppdev_tried, ppdev_words},
#ifdef TARNEL_INPOUT
    {"InpOut32", [](const PortRequest&, const Connection& c) { return c.use_inpout; }, open_inpout,
     inpout_refused, address_tried, inpout_words},
#endif
    {"direct", [](const PortRequest&, const Connection&) { return true; }, open_direct,
     direct_refused, address_tried, direct_words},
};

// The way the request names, chosen or not yet.
const PortWay& way_of(const PortRequest& request, const Connection& c) {
    if (c.way)
        return *c.way;
    for (const PortWay& way : port_ways)
        if (way.named(request, c))
            return way;
    return port_ways[sizeof port_ways / sizeof port_ways[0] - 1];
}

int take_registers(const PortRequest& request, Connection& c, std::string& message) {
    OsError error{};
    if (port_take(c, error) == 0)
        return 0;
    if (c.way->refused)
        c.way->refused(request, c, error.reason, message);
    else
        say(message, "error: cannot take the %s port: %s\n", c.way->name, error.reason);
    message += port_hint(request, c);
    return 1;
}

} // namespace

int port_open(const PortRequest& request, PortUse use, Connection& c, std::string& message) {
    if (driver_steps(request, c, message) != 0)
        return 1;
    if (use == PortUse::none)
        return 0;
    // Known before the board is touched, not after the run it should show.
    OsError error{};
    if (request.trace && os_check_replace(request.trace, error) != 0) {
        say(message, "error: cannot write trace file %s: %s\n", request.trace, error.reason);
        return 1;
    }

    // With no port named, ppdev where the system has it: no root needed.
    c.device = request.device;
    if (!request.sim_type && !request.device && !request.base_given && !c.use_inpout)
        c.device = os_default_ppdev();

    c.way = &way_of(request, c);
    if (c.way->open(request, c, message) != 0)
        return 1;
    if (request.trace)
        start_trace(request, c);
    if (use == PortUse::counter)
        return 0;
    return take_registers(request, c, message);
}

int port_take(Connection& c, OsError& error) {
    if (const int err = port_acquire(c.port, error))
        return err;
    c.taken = true;
    return 0;
}

void port_describe(const PortRequest& request, const Connection& c, char* text, size_t size) {
    way_of(request, c).words(request, c, text, size);
}

std::string port_hint(const PortRequest& request, const Connection& c) {
    std::string hint;
    if (c.way && c.way->tried)
        c.way->tried(request, c, hint);
    return hint;
}

int port_close(Connection& c, int status, std::string& message) {
    // Stamped to its end while the port is still held: a shim's clock is
    // the port's own.
    if (c.trace) {
        OsError error{};
        if (port_trace_end(c.port, *c.trace, c.trace_file, error) != 0) {
            say(message, "error: cannot write trace file %s: %s\n", c.trace_file, error.reason);
            status = 1;
        }
        c.trace.reset();
    }
    if (c.taken) {
        port_release(c.port);
        c.taken = false;
    }
    if (c.board) {
        if (sim_close(*c.board) != 0) {
            message += sim_error_lines(*c.board);
            status = 1;
        }
        c.board.reset();
    }
#ifdef TARNEL_GIVEIO
    if (c.giveio_here) {
        status = driver_release(c.giveio, status, c.keep_driver, c.remove_driver, message);
        c.giveio_here = false;
    }
#endif
    return status;
}

int port_chip_out(Connection& c, std::string& error) {
    if (!c.board || sim_chip_out(*c.board) == 0)
        return 0;
    error = sim_error(*c.board);
    return 1;
}

int port_chip_in(Connection& c, std::string& error) {
    if (!c.board || sim_chip_in(*c.board) == 0)
        return 0;
    error = sim_error(*c.board);
    return 1;
}
