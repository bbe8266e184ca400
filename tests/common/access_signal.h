// A signal at a given moment of a simulated run, the moment being the board's
// n-th port access rather than a time: the run is tarnel_main in a forked
// child, which raises the signal itself at that access, as if it had come
// from outside just then. However slow or fast the machine, it lands at the
// same point of the run.
#pragma once

#include "run_tarnel.h"

#include <cstdint>

// `call` so run, with `signal` raised at port access `at` (from 1; 0: none).
// With `reader_gone`, the reader of the output goes at the same moment, as
// `tarnel ... | tee log` loses its reader to the same Ctrl-C.
RunResult run_signalled_at_access(TarnelRun call, int signal, int64_t at, bool reader_gone = false);

// The port accesses of the last such run, all of them.
int64_t accesses_of_last_run();
