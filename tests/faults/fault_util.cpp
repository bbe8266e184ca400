/*
 * Supplies the fault tests' chip data and puts simulator options ahead of a run's own arguments.
 */
#include "fault_util.h"

const RunChip at89c2051 = {"AT89C2051", "1E 21 FF", "AT89C2051", 12, 2048};
const RunChip at89c52 = {"AT89C52", "1E 52 FF", "AT89C52", 12, 8192};
const RunChip at89c4051 = {"AT89C4051", "1E 41 FF", "AT89C4051", 12, 4096};

const std::string unknown_chip_lines =
    "Signature Bytes: 0 0 0\nChiptype = , Vpp = 0 Volt, flash size = 0 bytes \n";

RunResult FaultRun::run_sim(const RunChip& chip, std::vector<std::string> args) const {
    // The shared s.sim carries flash between calls, so a later -v checks what an earlier -p wrote.
    args.insert(args.begin(), {"-sim", chip.sim, "-simstate", "s.sim"});
    return run(args);
}
