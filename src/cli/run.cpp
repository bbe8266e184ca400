// The run sequence, the one place a run ends, and the releases of what it took.
#include "chip/chip.h"
#include "cli/actions.h"
#include "cli/cli.h"
#include "cli/port_list.h"
#include "platform/interrupts.h"
#include "connect/connect.h"
#include "programmer/programmer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace {

// Output lost on a full disk or a closed pipe must not pass for success.
int finish_output(int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "error: cannot write standard output%s%s\n", errno ? ": " : "",
                     errno ? std::strerror(errno) : "");
        status = 1;
    }
    return status;
}

// What the run has taken, released last taken first however the run ends.
// A release may turn the status into 1.
using Release = std::function<void(int& status)>;

struct Releases {
    std::vector<Release> list;
    void add(Release release) { list.push_back(std::move(release)); }
    int all(int status) {
        while (!list.empty()) {
            Release release = std::move(list.back());
            list.pop_back();
            release(status);
        }
        return status;
    }
};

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
int check_expected_chip(const Options& options, const ChipInfo& chip) {
    if (!options.expected_chip ||
        expected_chip_matches(options.expected_chip, chip.name, chip.vpp_volts))
        return 0;
    char held[24];
    std::snprintf(held, sizeof held, "%s%s", chip.name, chip.vpp_volts == 5 ? "-5" : "");
    std::printf("error: the socket holds an %s, not the %s named by -c\n", held,
                options.expected_chip);
    return 1;
}

// One file in two roles would be lost or read while it is written: a dump
// over the image it should program, a state file as the trace.
int check_file_roles(const Options& options) {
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

PortRequest port_request(const Options& options) {
    PortRequest r{};
    r.sim_type = options.sim_type;
    r.sim_state = options.sim_state;
    r.sim_trace = options.sim_trace;
    r.will_change = !options.dry_run && (options.erase || options.program_binary ||
                                         options.program_hex || options.lock);
    r.device = options.device;
    r.inpout = options.inpout != 0;
    r.base = options.port_base;
    r.base_given = options.port_given != 0;
    r.keep_driver = options.keep_driver != 0;
    r.remove_driver = options.remove_requested != 0;
    return r;
}

// What a stop from inside a primitive says.
void print_stop(const RunStop& stop, const RunRecord& run) {
    const Connection& connection = run.connection;
    if (stop.reason == stop_interrupted)
        print_interrupted(run);
    else if (stop.reason == stop_no_counter)
        std::printf("error: hardware doesn't support performance counter.\n");
    else
        std::printf("error: parallel port %s stopped answering: %s\n",
                    connection.device ? connection.device : "", std::strerror(stop.error));
}

void stop_if_interrupted_now() {
    if (os_interrupted())
        throw RunStop{stop_interrupted, 0};
}

// The run after the command line: the port, the board, the chip, the actions.
int run_actions(const Options& options, RunRecord& run, Releases& releases) {
    if (check_file_roles(options) != 0)
        return 1;

    const PortRequest request = port_request(options);
    const PortUse use = options.remove_requested ? PortUse::none
                        : options.timing         ? PortUse::counter
                                                 : PortUse::registers;
    releases.add([&run](int& status) { status = port_close(run.connection, status); });
    // Starting a driver or loading a state file takes a while.
    const int opened = port_open(request, use, run.connection);
    stop_if_interrupted_now();
    if (opened != 0)
        return 1;
    if (use == PortUse::none)
        return 0;

    run.programmer = programmer_on(run.connection.port, os_interrupt_flag());
    Programmer& programmer = run.programmer;
    if (options.timing) {
        action_timing(programmer);
        return 0;
    }

    if (detect_programmer(programmer) != 0) {
        std::printf("error: FP51 hardware not found\n");
        print_port_hint(request, run.connection);
        return 1;
    }
    // From here every end of the run leaves the board switched off.
    // A port that stopped answering is touched no more.
    releases.add([&run](int&) {
        if (!run.programmer.stopping && !run.port_lost)
            switch_off_programmer(run.programmer);
    });
    reset_programmer(programmer);

    ChipInfo& chip = run.chip;
    identify_chip(programmer, chip);
    std::printf("Signature Bytes: %X %X %X\n", chip.signature[0], chip.signature[1],
                chip.signature[2]);
    std::printf("Chiptype = %s, Vpp = %i Volt, flash size = %i bytes \n", chip.name, chip.vpp_volts,
                chip.flash_size);
    if (chip.device_code == 0 && !options.force) {
        std::printf("error: no supported chip recognised; check that it sits the right way round, "
                    "or give -F to run the actions anyway\n");
        return 1;
    }
    if (check_expected_chip(options, chip) != 0 || check_lock_bits(options, chip) != 0 ||
        load_inputs(options, run) != 0)
        return 1;

    struct Step {
        int wanted;
        int (*action)(const Options&, RunRecord&);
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
    // The first action that fails ends the run: a chip that did not take
    // its image must not be locked, nor one that is not blank programmed.
    for (const Step& step : steps)
        if (step.wanted && step.action(options, run) != 0)
            return 1;
    return run.action_failed ? 1 : 0;
}

} // namespace

int tarnel_main(int argc, char** argv) {
    // From the start, Ctrl-C ends the run at the next check with every release
    // done, and once the board is found, with the board reset.
    os_watch_interrupts();
    Options options;
    const ParseResult parsed = parse_options(argc, argv, options);
    if (parsed != ParseResult::run) {
        print_usage();
        return finish_output(parsed == ParseResult::help ? 0 : 1);
    }
    if (options.show_version) {
        print_version();
        return finish_output(0);
    }
    if (options.list_ports) {
        // Tests hand the listing a tree laid out as a machine's; nothing else reads it.
        const char* root = std::getenv("TARNEL_ROOT");
        return finish_output(print_port_list(root && *root ? root : "/"));
    }

    // Large (the chip's bytes and two images): on the heap, one per run.
    auto run = std::make_unique<RunRecord>();
    Releases releases;
    int status = 1;
    try {
        status = run_actions(options, *run, releases);
    } catch (const RunStop& stop) {
        end_progress_line(run->meter);
        print_stop(stop, *run);
        run->port_lost = stop.reason == stop_port_failed;
        status = 1;
    }
    try {
        status = releases.all(status);
    } catch (const RunStop& stop) {
        // The port failed while the board was being switched off.
        print_stop(stop, *run);
        run->port_lost = true;
        status = releases.all(1);
    }
    return finish_output(status);
}
