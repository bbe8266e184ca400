// Runs of the built tarnel for the ppdev tests: none inherits a preload or
// the shim's settings from the test's environment, and a run may go under
// the ppdev shim.
#pragma once

#include "run_tarnel.h"

#include <string>
#include <vector>

TarnelRun ppdev_run(std::vector<std::string> args);

// Preloads the shim, with its settings as NAME=VALUE.
void under_shim(TarnelRun& run, std::vector<std::string> settings);

std::vector<std::string> lines_of(const std::string& text);
