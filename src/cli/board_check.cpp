// The board check's steps and their lines.
#include "cli/board_check.h"

#include "chip/check.h"
#include "cli/run_record.h"
#include "connect/connect.h"
#include "platform/interrupts.h"
#include "programmer/programmer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs the board test as a chain of steps, each returning a Step that report prints, with the
// first failure ending the chain. run_board_check opens the port into run.connection, builds
// run.programmer on it and hands that one programmer to the later steps. Order matters: the socket
// and the data lines are judged only after the loop-back has shown that a board answers. From then
// on the board is switched off whichever step ends the check.
constexpr int loop_back_rounds = 8;
constexpr uint32_t delay_probe_us = 100;
// Odd, so that the sorted times have one middle element: 5 / 2 gives index 2, with two probes on
// either side.
constexpr int delay_probes = 5;
constexpr int delay_tolerance_percent = 20;

// One step's outcome: what it checked (its name on the line), and when it
// failed, what it found and what to look at.
struct Step {
    std::string name;
    bool failed;
    std::string found;
    std::string hint;
};

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
text(const char* format, ...) {
    // vsnprintf cuts longer output to 399 characters and still terminates it, so a long line is
    // shortened and never overruns the buffer.
    char buffer[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Prints the step's line, and its hint after a failure: true to go on.
bool report(const Step& step) {
    if (!step.failed) {
        std::printf("check: %s ... ok\n", step.name.c_str());
        return true;
    }
    std::printf("check: %s ... failed: %s\n", step.name.c_str(), step.found.c_str());
    std::printf("hint: %s\n", step.hint.c_str());
    return false;
}

Step port_step(const PortRequest& request, Connection& c) {
    std::string message;
    const int opened = port_open(request, PortUse::counter, c, message);
    // Printed before the step's own line, which is why a failed open can refer to "the error
    // above".
    std::fputs(message.c_str(), stdout);
    char about[160];
    port_describe(request, c, about, sizeof about);
    Step step{text("the port opens: %s", about), false, "", ""};
    const char* where = request.sim_type ? "the file the error names (-simstate, -simtrace, -trace)"
                                         : "tarnel -ports lists the ports of this machine";
    if (opened != 0) {
        step.failed = true;
        step.found = "the error above";
        step.hint = where;
        return step;
    }
    OsError error{};
    // Opening alone does not pass the step. The reason for a failed take goes into the step's
    // line, since no message was printed for it.
    if (port_take(c, error) != 0) {
        step.failed = true;
        step.found = error.reason;
        step.hint = where;
    }
    return step;
}

Step control_step(Programmer& p, const Connection& c) {
    // ppdev keeps the control register's value itself and answers reads
    // from that copy: the port's own readback is out of reach.
    if (c.device)
        return Step{"the control register: through ppdev the kernel answers its reads from "
                    "its own copy, so its readback is not tested",
                    false, "", ""};
    const ControlCheck r = check_control_readback(p);
    Step step{"the control register reads back bits 0-3", r.failed != 0, "", ""};
    if (step.failed) {
        step.found = text("0x%02X written, 0x%02X read back", r.wrote, r.read);
        step.hint = "set the port to SPP or bidirectional (PS/2) mode in the BIOS or the card's "
                    "settings";
    }
    return step;
}

Step loop_back_step(Programmer& p) {
    // The line is inverted, so a working board reads status bit 6 as 0 while control bit 3 is 1;
    // equal values in the failure text show the fault.
    const LoopCheck r = check_loop_back(p, loop_back_rounds);
    Step step{text("the loop-back: status bit 6 (pin %d) follows control bit 3 (pin %d), "
                   "inverted",
                   status_pin(6), control_pin(3)),
              r.failed != 0, "", ""};
    if (step.failed) {
        step.found =
            text("status bit 6 reads %d with control bit 3 at %d", r.status_bit6, r.control_bit3);
        step.hint = "no board answers: the cable, the board's power supply, the address "
                    "(tarnel -ports)";
    }
    return step;
}

Step socket_step(Programmer& p) {
    const SocketCheck r = check_socket(p);
    const ChipInfo& chip = r.chip;
    // An empty socket passes, so the check can run without a chip. It is tested first because the
    // cases below judge a signature.
    if (r.empty)
        return Step{"the socket is empty", false, "", ""};
    // A type without a programming voltage is not enough: it falls through to the failure, which
    // shows the bytes in chip.read.
    if (chip.type && chip.vpp_volts != 0)
        return Step{text("the socket holds an %s%s (signature %02X %02X %02X)", chip_name(chip),
                         chip.vpp_volts == 5 ? "-5" : "", chip.signature[0], chip.signature[1],
                         chip.signature[2]),
                    false, "", ""};
    return Step{
        "the socket", true,
        text("unrecognised signature %02X %02X %02X", chip.read[0], chip.read[1], chip.read[2]),
        "the chip may sit the wrong way round, or be none of the supported types; a broken data "
        "or status line reads so too: with the socket empty, tarnel -check tests each line"};
}

Step data_path_step(Programmer& p) {
    const DataPathCheck r = check_data_path(p);
    Step step{"the data path: latch 6, data lines 0-7, read channels 4 and 5", r.failed != 0, "",
              ""};
    if (step.failed) {
        // A data line goes out on one pin and comes back through a status bit on another, so the
        // message names both wires to look at.
        const int bit = status_bit_of_line(r.line);
        step.found = text("data line %d reads %d when %d was driven (data D%d on pin %d, read "
                          "through status bit %d on pin %d)",
                          r.line, r.read, r.driven, r.line, data_pin(r.line), bit, status_pin(bit));
        step.hint = "the cable's wires on those pins, the socket's contacts and the board's "
                    "latch and read-back chips";
    }
    return step;
}

Step delay_step(Programmer& p) {
    const int64_t frequency = query_counter_frequency(p);
    int64_t lasted[delay_probes];
    // The middle one of a few: a single pre-emption is no fault of the loop.
    for (int64_t& us : lasted)
        us = measure_delay_us(p, delay_probe_us, frequency);
    std::sort(lasted, lasted + delay_probes);
    const int64_t us = lasted[delay_probes / 2];
    // Multiplying before dividing keeps the percentage in whole numbers, and llabs counts short
    // delays like long ones. A median of 130 us gives 30 * 100 / 100 = 30 and fails; 120 us gives
    // exactly 20 and passes.
    const int64_t off = std::llabs(us - static_cast<int64_t>(delay_probe_us)) * 100 /
                        static_cast<int64_t>(delay_probe_us);
    Step step{text("the delay loop: a %u us delay lasts %lld us",
                   static_cast<unsigned>(delay_probe_us), static_cast<long long>(us)),
              off > delay_tolerance_percent, "", ""};
    if (step.failed) {
        step.found = text("%lld %% off", static_cast<long long>(off));
        step.hint = "the delays run on the system's counter; a busy machine or power saving "
                    "that changes the processor's speed stretches them (tarnel -t measures "
                    "again)";
    }
    return step;
}

} // namespace

int run_board_check(const PortRequest& request, RunRecord& run) {
    Connection& c = run.connection;
    if (!report(port_step(request, c)))
        return 1;
    // Built only once the port step has passed, because it works on the port that step left in c.
    run.programmer = programmer_on(c.port, os_interrupt_flag());
    Programmer& p = run.programmer;
    if (!report(control_step(p, c)) || !report(loop_back_step(p)))
        return 1;
    // The board answered: from here it is left switched off however the
    // check ends.
    p.detected = 1;
    // The && stops at the first failed step, and keeping the result instead of returning it lets
    // the switch-off below run either way.
    const bool passed =
        report(socket_step(p)) && report(data_path_step(p)) && report(delay_step(p));
    switch_off_programmer(p);
    return passed ? 0 : 1;
}
