// Under -n: the real run's sequences, run on a clock instead of the board,
// give the time the run would take.
#pragma once

#include "cli/run_record.h"

#include <functional>

// Once the chip is known: the clock starts with what the real run does
// before its first action (detection, reset, identification).
void start_estimate(RunRecord& run);
// What the real run spends on `op`, added to the estimate.
void add_to_estimate(RunRecord& run, const std::function<void(Programmer&)>& op);
// The line that ends a dry run that passed: the time of the whole real run,
// the board switched off at its end included.
void print_estimate(RunRecord& run);
