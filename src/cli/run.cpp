// The run sequence and the one exit routine.
#include "chip/chip.h"
#include "cli/cli.h"
#include "platform/platform.h"
#include "programmer/programmer.h"
#include "sim/sim.h"
#include "winio/winio.h"

#include <cstdio>
#include <cstdlib>

namespace {

int sim_opened;

// Takes the port for this run: the simulated board, or the real one.
void open_port() {
    if (options.sim_type) {
        if (sim_open(options.sim_type, options.sim_state, options.sim_trace) != 0)
            finish(1);
        sim_opened = 1;
        programmer.kind = port_sim;
    } else if (options.device) {
        programmer.kind = port_ppdev; // opened where the direct port would be
    } else {
        programmer.kind = port_direct;
    }
}

} // namespace

void finish(int status) {
    if (sim_opened) {
        sim_opened = 0;
        if (sim_close() != 0)
            status = 1;
    }
    close_ppdev_port();
    if (run_state.is_nt)
        status = driver_release(status);
    std::fflush(stdout);
    std::exit(status);
}

void tarnel_main(int argc, char** argv) {
    ChipInfo chip{};

    if (parse_options(argc, argv)) {
        print_usage();
        finish(1);
    }
    if (options.show_version) {
        print_version();
        finish(0);
    }

    uint32_t platform_id = 0;
    if (!os_get_version(148, &platform_id)) {
        run_state.last_error = static_cast<int>(os_last_error());
        std::printf("error: GetVersionEx(). rc = %d LastError = %d\n", 0, run_state.last_error);
        finish(1);
    }
    if (platform_id == os_platform_nt)
        run_state.is_nt = 1;
    if (refuse_driver_options(platform_id))
        finish(1);

    if (options.remove_requested)
        finish(0);

    open_port();
    // The simulated board needs no port rights, so no driver either.
    if (run_state.is_nt && programmer.kind == port_direct)
        driver_startup();

    if (options.timing) {
        timing_test();
        finish(0);
    }

    if (programmer.kind == port_direct)
        open_direct_port();
    else if (programmer.kind == port_ppdev)
        open_ppdev_port();

    if (!detect_programmer()) {
        std::printf("error: FP51 hardware not found\n");
        finish(1);
    }
    // From here on Ctrl-C leaves the board reset rather than mid-sequence.
    os_watch_interrupts();
    reset_programmer();

    identify_chip(chip);
    std::printf("Signature Bytes: %X %X %X\n", chip.signature[0], chip.signature[1],
                chip.signature[2]);
    std::printf("Chiptype = %s, Vpp = %i Volt, flash size = %i bytes \n", chip.name, chip.vpp_volts,
                chip.flash_size);

    if (options.read)
        action_read(chip);
    if (options.erase)
        action_erase(chip);
    if (options.program_binary)
        action_program_binary(chip);
    if (options.program_hex)
        action_program_hex(chip);
    if (options.verify_binary)
        action_verify_binary(chip);
    if (options.verify_hex)
        action_verify_hex(chip);
    if (options.lock)
        action_lock(chip);

    reset_programmer();
    finish(run_state.action_failed ? 1 : 0);
}
