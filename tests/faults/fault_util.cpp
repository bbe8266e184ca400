#include "fault_util.h"

#include <cstdlib>

const RunChip at89c2051 = {"AT89C2051", "1E 21 FF", "AT89C2051", 12, 2048};
const RunChip at89c52 = {"AT89C52", "1E 52 FF", "AT89C52", 12, 8192};

const std::string unknown_chip_lines =
    "Signature Bytes: 0 0 0\nChiptype = , Vpp = 0 Volt, flash size = 0 bytes \n";

void FaultRun::TearDown() {
    // chmod first: a test may leave a file without permissions.
    const std::string cmd = "chmod -R u+rwx '" + dir + "' && rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0)
        ADD_FAILURE() << cmd;
}

RunResult FaultRun::run_sim(const RunChip& chip, std::vector<std::string> args) const {
    args.insert(args.begin(), {"-sim", chip.sim, "-simstate", "s.sim"});
    return run(args);
}
