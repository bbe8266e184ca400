// tarnel with a pipe at each end, driven as a person at the bench drives a
// batch: read up to the prompt, look at the files, change them, press Enter.
#pragma once

#include "run_tarnel.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class Session {
  public:
    // `program` runs instead of the built tarnel, after `setup` in the child
    // (to drop root, say).
    Session(const std::vector<std::string>& args, const std::string& dir,
            const std::string& program = TARNEL_EXE, const std::function<void()>& setup = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Everything printed since the last call, up to and with `marker`.
    std::string until(const std::string& marker);
    void interrupt();
    // Whether the run has not ended yet (it is not reaped here).
    bool running() const;
    void type(const std::string& line);
    // The end of input; then the rest of the output and the exit status.
    RunResult end();

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string seen_;
};
