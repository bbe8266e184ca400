// Shared by the fault tests: a scratch folder per test and the chips they use.
#pragma once

#include "scratch_test.h"
#include "sim_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern const RunChip at89c2051;
extern const RunChip at89c52;
extern const RunChip at89c4051;

// What an unrecognised chip, an empty socket or a stuck read path prints.
extern const std::string unknown_chip_lines;

class FaultRun : public ScratchTest {
  protected:
    // Runs on the simulated chip with the state file s.sim.
    RunResult run_sim(const RunChip& chip, std::vector<std::string> args) const;
};
