#include "run_tarnel.h"

#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

// Whether `pid` catches `signal`, from the kernel's view of the process.
bool catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Polled, not timed: how long the run takes to get there does not matter,
// only that it does (or ends first).
bool ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

void signal_when(pid_t pid, const TarnelRun& watch, RunResult& r) {
    while (!ended(pid) && !(catches(pid, watch.signal) && watch.signal_when(pid)))
        usleep(1000);
    kill(pid, watch.signal);
    r.read_at_signal = bytes_read(pid);
}

RunResult fork_and_collect(const std::function<int()>& body, const TarnelRun& watch) {
    int fds[2];
    if (watch.terminal) {
        // fds[0] the reading side, as a pipe's; raw, so no line end is changed.
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&fds[0], &fds[1], nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty");
    } else if (pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    // Nothing buffered before the fork may come out twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    close(fds[1]);

    RunResult r{"", -1};
    bool signalled = false;
    // The output of such a run fits the pipe, so it can wait to be read.
    if (watch.signal && watch.signal_when) {
        signal_when(pid, watch, r);
        signalled = true;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        r.out.append(buf, static_cast<size_t>(n));
        if (!signalled && watch.signal && r.out.find(watch.interrupt_after) != std::string::npos) {
            kill(pid, watch.signal);
            signalled = true;
            if (watch.close_output_on_signal)
                break;
        }
    }
    close(fds[0]);
    if (watch.signal_when) {
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
        r.read_at_end = bytes_read(pid);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
}

void set_environment(const TarnelRun& run) {
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e)
        for (const std::string& prefix : run.drop_env)
            if (std::strncmp(*e, prefix.c_str(), prefix.size()) == 0)
                names.emplace_back(*e, std::strcspn(*e, "="));
    for (const std::string& name : names)
        unsetenv(name.c_str());
    for (const std::string& entry : run.env) {
        const size_t eq = entry.find('=');
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
}

} // namespace

namespace {

// Standard input from a pipe that holds `text` and is then closed; the text
// is small enough to fit the pipe, so nothing waits for a reader.
bool feed_input(const char* text) {
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    const size_t size = std::strlen(text);
    const bool written = write(ends[1], text, size) == static_cast<ssize_t>(size);
    close(ends[1]);
    const bool moved = dup2(ends[0], 0) == 0;
    close(ends[0]);
    return written && moved;
}

} // namespace

long long bytes_read(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

bool waiting(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number))
        return false; // "running", or not to be seen
#if defined(SYS_open)
    if (number == SYS_open)
        return true;
#endif
#if defined(SYS_nanosleep)
    if (number == SYS_nanosleep)
        return true;
#endif
    return number == SYS_openat || number == SYS_clock_nanosleep;
}

RunResult run_in_child(const std::function<int()>& body) {
    return fork_and_collect(body, TarnelRun{});
}

RunResult run_tarnel(const TarnelRun& run) {
    return fork_and_collect(
        [&run] {
            if (!run.dir.empty() && chdir(run.dir.c_str()) != 0)
                return 126;
            set_environment(run);
            // A script's background job starts with SIGINT and SIGQUIT
            // ignored, and the run would keep that; the signal this test
            // sends must reach it unless the test itself ignores it.
            if (run.signal)
                signal(run.signal, SIG_DFL);
            for (const int ignored : run.ignored)
                signal(ignored, SIG_IGN);
            if (run.input && !feed_input(run.input))
                return 126;
            if (run.setup)
                run.setup();
            std::vector<std::string> words = {run.linked_main        ? "tarnel"
                                              : run.program.empty() ? TARNEL_EXE
                                                                    : run.program};
            if (!run.launcher.empty() && !run.linked_main)
                words.insert(words.begin(), run.launcher);
            words.insert(words.end(), run.args.begin(), run.args.end());
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(&w[0]);
            argv.push_back(nullptr);
            if (run.linked_main) {
                // Through exit, so that a leak checker looks at the run's end.
                std::exit(run.linked_main(static_cast<int>(words.size()), argv.data()));
            }
            execv(argv[0], argv.data());
            return 127;
        },
        run);
}

RunResult run_tarnel(const std::vector<std::string>& args, const std::string& dir) {
    TarnelRun run;
    run.args = args;
    run.dir = dir;
    return run_tarnel(run);
}
