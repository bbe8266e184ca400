// The dry run's clock: the real run's sequences with nothing behind them.
#include "cli/estimate.h"

#include "programmer/programmer.h"

#include <cstdio>

// Times a dry run by playing the real run's sequences on a second programmer whose port drives
// run.clock: start_estimate must come first, add_to_estimate does nothing until then, and
// print_estimate switches off before converting the clock's ticks to seconds.
void start_estimate(RunRecord& run) {
    run.estimating = true;
    const ChipType* type = run.chip.type;
    port_use_clock(run.clock_port, run.clock, type ? type->write_time_us : 0);
    run.estimate = programmer_on(run.clock_port, nullptr);
    Programmer& p = run.estimate;
    detect_programmer(p);
    reset_programmer(p);
    identify_chip(p);
}

void add_to_estimate(RunRecord& run, const std::function<void(Programmer&)>& op) {
    if (run.estimating)
        op(run.estimate);
}

void print_estimate(RunRecord& run) {
    switch_off_programmer(run.estimate);
    std::printf("would take about %.3f s on the board\n",
                static_cast<double>(run.clock.now) / board_clock_hz);
}
