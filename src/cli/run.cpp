// The run sequence, the one place a run ends, and the releases of what it took.
#include "chip/chip.h"
#include "cli/actions.h"
#include "cli/cli.h"
#include "platform/interrupts.h"
#include "port/port.h"
#include "programmer/programmer.h"
#include "sim/sim.h"

#ifdef TARNEL_GIVEIO
#include "giveio/giveio.h"
#include "platform/inpout.h"
#include "platform/nt.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

Port port;

// What the run has taken, released last taken first however the run ends.
// A release may turn the status into 1.
using Release = void (*)(int& status);
Release releases[4];
int release_count;

void on_end(Release release) {
    releases[release_count++] = release;
}

int release_all(int status) {
    while (release_count > 0)
        releases[--release_count](status);
    return status;
}

#ifdef TARNEL_GIVEIO
GiveioState giveio;
#endif
// The port at -io through InpOut32 rather than by the processor's own I/O.
bool use_inpout;

// Chooses the way to the board: the simulated one, ppdev, InpOut32 or the
// direct port. Returns 0, or 1 when the simulated board did not open (it
// said why).
int choose_port() {
    if (options.sim_type) {
        if (sim_open(options.sim_type, options.sim_state, options.sim_trace) != 0)
            return 1;
        on_end([](int& status) {
            if (sim_close() != 0)
                status = 1;
        });
        port_use_sim(port);
    } else if (options.device) {
        port_use_ppdev(port, options.device);
#ifdef TARNEL_INPOUT
    } else if (use_inpout) {
        port_use_inpout(port, options.port_base);
#endif
    } else {
        port_use_direct(port, options.port_base);
    }
    programmer_use(&port);
    return 0;
}

// The same file: one device and inode, or for a file not there yet, one
// absolute path.
bool same_file(const char* a, const char* b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec);
    const fs::path pa = fs::absolute(a, ec).lexically_normal();
    const fs::path pb = fs::absolute(b, ec).lexically_normal();
    return pa == pb;
}

// -c: the chip the user means must be the one in the socket.
int check_expected_chip(const ChipInfo& chip) {
    if (!options.expected_chip)
        return 0;
    char held[24];
    std::snprintf(held, sizeof held, "%s%s", chip.name, chip.vpp_volts == 5 ? "-5" : "");
    const char* named = options.expected_chip;
    // A name without a voltage matches either.
    if (std::strcmp(held, named) == 0 || std::strcmp(chip.name, named) == 0)
        return 0;
    std::printf("error: the socket holds an %s, not the %s named by -c\n", held, named);
    return 1;
}

int take_port() {
    char reason[256] = "";
    if (port_acquire(port, reason, sizeof reason) == 0) {
        on_end([](int&) { port_release(port); });
        return 0;
    }
    if (options.device) {
        std::printf("error: cannot open parallel port %s: %s\n", options.device, reason);
    } else if (use_inpout) {
        std::printf("error: %s\n", reason);
    } else {
        const unsigned first = options.port_base;
        std::printf("error: cannot get access to I/O ports 0x%X-0x%X: %s\n", first, first + 2,
                    reason);
    }
    return 1;
}

// One file in two roles would be lost or read while it is written: a dump
// over the image it should program, a state file as the trace.
int check_file_roles() {
    struct Role {
        int at; // position on the command line
        const char* option;
        const char* name;
        bool input; // read only; a program and a verify file may be one
    };
    std::vector<Role> roles;
    auto add = [&](int at, const char* option, const char* name, bool input) {
        if (name)
            roles.push_back(Role{at, option, name, input});
    };
    add(options.read_at, "-r", options.read ? options.read_file : nullptr, false);
    add(options.read_hex_at, "-rh", options.read_hex_file, false);
    add(options.program_at, options.program_hex ? "-ph" : "-p", options.program_file, true);
    add(options.verify_at, options.verify_hex ? "-vh" : "-v", options.verify_file, true);
    add(options.state_at, "-simstate", options.sim_state, false);
    add(options.trace_at, "-simtrace", options.sim_trace, false);
    std::sort(roles.begin(), roles.end(), [](const Role& a, const Role& b) { return a.at < b.at; });
    for (size_t i = 0; i < roles.size(); ++i) {
        for (size_t j = i + 1; j < roles.size(); ++j) {
            if ((roles[i].input && roles[j].input) || !same_file(roles[i].name, roles[j].name))
                continue;
            std::printf("error: %s is named by both %s and %s\n", roles[i].name, roles[i].option,
                        roles[j].option);
            return 1;
        }
    }
    return 0;
}

int run(int argc, char** argv) {
    // From the start, Ctrl-C ends the run at the next check with every release
    // done, and once the board is found, with the board reset.
    os_watch_interrupts();
    run_state = RunState{};
    if (parse_options(argc, argv)) {
        print_usage();
        return 1;
    }
    if (options.show_version) {
        print_version();
        return 0;
    }
    if (check_file_roles() != 0)
        return 1;

#ifdef TARNEL_GIVEIO
    uint32_t platform_id = 0;
    if (!os_get_version(148, &platform_id)) {
        giveio.last_error = static_cast<int>(os_last_error());
        std::printf("error: GetVersionEx(). rc = %d LastError = %d\n", 0, giveio.last_error);
        return 1;
    }
    // GIVEIO is a 32-bit driver; 64-bit Windows loads none, so there
    // InpOut32 is the way to the port.
    const bool is_64_bit = platform_id == os_platform_nt && os_is_wow64();
    if (is_64_bit && (options.keep_driver || options.remove_requested)) {
        std::printf("error: GIVEIO cannot run on 64-bit Windows; tarnel uses InpOut32 there\n");
        return 1;
    }
    use_inpout = options.inpout || is_64_bit;
    const bool giveio_here = platform_id == os_platform_nt && !is_64_bit;
    if (giveio_here)
        on_end([](int& status) {
            status = driver_release(giveio, status, options.keep_driver, options.remove_requested);
        });
#else
    if (options.keep_driver || options.remove_requested) {
        std::printf("error: -install and -remove manage the Windows GIVEIO driver; there is none "
                    "here.\n");
        return 1;
    }
#endif

    if (options.remove_requested)
        return 0;

    if (choose_port() != 0)
        return 1;
#ifdef TARNEL_GIVEIO
    // The simulated board needs no port rights, so no driver either.
    if (giveio_here && !options.sim_type && !options.device && !use_inpout &&
        driver_startup(giveio) != 0) {
        std::printf("(with InpOut32 installed, -inpout reaches the port without GIVEIO)\n");
        return 1;
    }
#endif
    stop_if_interrupted(); // starting a driver or loading a state file takes a while

    if (options.timing) {
        action_timing();
        return 0;
    }

    if (take_port() != 0)
        return 1;

    if (!detect_programmer()) {
        std::printf("error: FP51 hardware not found\n");
        return 1;
    }
    reset_programmer();

    ChipInfo chip{};
    identify_chip(chip);
    std::printf("Signature Bytes: %X %X %X\n", chip.signature[0], chip.signature[1],
                chip.signature[2]);
    std::printf("Chiptype = %s, Vpp = %i Volt, flash size = %i bytes \n", chip.name, chip.vpp_volts,
                chip.flash_size);
    if (chip.device_code == 0 && !options.force) {
        std::printf("error: no supported chip recognised; check that it sits the right way round, "
                    "or give -F to run the actions anyway\n");
        return 1;
    }
    if (check_expected_chip(chip) != 0 || check_lock_bits(chip) != 0 || load_inputs(chip) != 0)
        return 1;

    struct Step {
        int wanted;
        int (*action)(const ChipInfo&);
    };
    const Step steps[] = {
        {options.read, action_read},
        {options.read_hex_file != nullptr, action_read_hex},
        {options.erase, action_erase},
        {options.blank_check, action_blank_check},
        {options.program_binary || options.program_hex, action_program},
        {options.verify_binary || options.verify_hex, action_verify},
        {options.lock, action_lock},
    };
    for (const Step& step : steps)
        if (step.wanted && step.action(chip) != 0)
            return 1;

    reset_programmer();
    return run_state.action_failed ? 1 : 0;
}

} // namespace

int tarnel_main(int argc, char** argv) {
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const RunStop& stop) {
        end_progress_line();
        if (stop.reason == stop_interrupted)
            std::printf("error: interrupted\n");
        else if (stop.reason == stop_no_counter)
            std::printf("error: hardware doesn't support performance counter.\n");
        else
            std::printf("error: parallel port %s stopped answering: %s\n",
                        options.device ? options.device : "", std::strerror(stop.error));
    }
    status = release_all(status);
    // Output lost on a full disk or a closed pipe must not pass for success.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "error: cannot write standard output%s%s\n", errno ? ": " : "",
                     errno ? std::strerror(errno) : "");
        status = 1;
    }
    return status;
}
