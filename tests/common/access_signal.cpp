#include "access_signal.h"

#include "cli/cli.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <stdexcept>

namespace {

struct Plan {
    int signal = 0;
    int64_t at = 0;
    bool reader_gone = false;
};
Plan plan; // the child's copy is the one that acts

// Written by the child at every access, read by the parent after the run.
volatile int64_t* shared_accesses() {
    static volatile int64_t* const count = [] {
        void* page = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            throw std::runtime_error("mmap");
        return static_cast<volatile int64_t*>(page);
    }();
    return count;
}
volatile int64_t* accesses = nullptr;

// Writes to standard output fail from now on, as to a pipe whose reader has
// ended; and the test's end of the old pipe sees its end.
void lose_reader() {
    int ends[2];
    if (pipe(ends) != 0)
        return;
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
}

} // namespace

// The board model calls this, where it is linked in, after each access.
extern "C" void tarnel_sim_accessed(int64_t count) {
    if (accesses)
        *accesses = count;
    if (plan.at > 0 && count >= plan.at) {
        plan.at = 0;
        std::raise(plan.signal);
        if (plan.reader_gone)
            lose_reader();
    }
}

RunResult run_signalled_at_access(TarnelRun call, int signal, int64_t at, bool reader_gone) {
    accesses = shared_accesses();
    *accesses = 0;
    plan = Plan{signal, at, reader_gone};
    call.linked_main = tarnel_main;
    // A script's background job starts with SIGINT and SIGQUIT ignored, and
    // the run would keep that: the signal must reach it unless the test
    // ignores it on purpose.
    if (std::find(call.ignored.begin(), call.ignored.end(), signal) == call.ignored.end()) {
        const std::function<void()> setup = call.setup;
        call.setup = [signal, setup] {
            std::signal(signal, SIG_DFL);
            if (setup)
                setup();
        };
    }
    const RunResult r = run_tarnel(call);
    plan = Plan{};
    return r;
}

int64_t accesses_of_last_run() {
    return accesses ? *accesses : 0;
}
