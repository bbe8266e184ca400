// What a run says of a chip: its error lines, the first of which its result
// line keeps, the progress line of a pass over the flash, and the line an
// interruption prints.
#pragma once

#include "cli/run_record.h"
#include "programmer/programmer.h"

#if defined(__GNUC__)
#define TARNEL_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define TARNEL_PRINTF(a, b)
#endif

// Prints an "error: " line; the chip's first is kept for its result line.
TARNEL_PRINTF(2, 3) void chip_error(RunRecord& run, const char* format, ...);
// The same for an action, which also marks the run as failed (status 1).
TARNEL_PRINTF(2, 3) void action_error(RunRecord& run, const char* format, ...);

// A pass over the flash shows its progress on a terminal, and as a bare
// percentage in a log when `shown_in_logs`.
void start_progress(Progress& meter, const char* doing, const char* finished, bool shown_in_logs);
void show_progress(Progress& meter, int done, int total);
ProgressFn progress_of(Progress& meter);
// A completed pass: on a terminal its line shows all, then a summary.
void finish_progress(Progress& meter, int total);
// Ends the percentage line, if one is open, so that the next output starts
// on a line of its own.
void end_progress_line(Progress& meter);

// What an interruption cut off, as its error line says it.
void print_interrupted(RunRecord& run);
