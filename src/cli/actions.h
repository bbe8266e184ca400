// The actions the run sequence calls, in its order: each prints its lines,
// handles its files and calls the chip operation.
#pragma once

#include "cli/run_record.h"
#include "programmer/programmer.h"

struct Options;

// Each returns 0 to go on, or nonzero after printing why the run ends there
// with status 1. Under -n each prints what it would do instead of writing.
int action_read(const Options& options, RunRecord& run);
int action_read_hex(const Options& options, RunRecord& run);
int action_sum(const Options& options, RunRecord& run);
int action_erase(const Options& options, RunRecord& run);
int action_blank_check(const Options& options, RunRecord& run);
int action_program(const Options& options, RunRecord& run);
int action_verify(const Options& options, RunRecord& run);
int action_lock(const Options& options, RunRecord& run);

// -t: prints the counter frequency and the measured length of a 100 us delay.
void action_timing(Programmer& programmer);
