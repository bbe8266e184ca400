/*
 * Prepares a run's arguments and environment for the ppdev tests, and splits logs into lines.
 */
#include "shim_run.h"

#include <sstream>
#include <utility>

TarnelRun ppdev_run(std::vector<std::string> args) {
    TarnelRun run;
    run.args = std::move(args);
    run.drop_env = {"LD_PRELOAD=", "TARNEL_SHIM_"};
    return run;
}

void under_shim(TarnelRun& run, std::vector<std::string> settings) {
    // Replaces whatever the run's env held, so a second call drops the first one's settings.
    run.env = std::move(settings);
    run.env.insert(run.env.begin(), std::string("LD_PRELOAD=") + TARNEL_PPDEV_SHIM);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
