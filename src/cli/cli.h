// Command line and run control: the options record with its table (options.h)
// and the run sequence.
#pragma once

#include "cli/options.h"

// The whole run: releases what it took (driver, simulated board, port) in
// reverse order however it ends, and returns the exit status. Everything it
// uses is its own, so a process may run it again and again.
int tarnel_main(int argc, char** argv);
