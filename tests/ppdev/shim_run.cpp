#include "shim_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool is_ours(const char* entry) {
    return std::strncmp(entry, "LD_PRELOAD=", 11) == 0 ||
           std::strncmp(entry, "TARNEL_SHIM_", 12) == 0;
}

} // namespace

RunResult run_call(const TarnelCall& call) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!is_ours(*e))
            env.emplace_back(*e);
    if (call.shim)
        env.push_back(std::string("LD_PRELOAD=") + TARNEL_PPDEV_SHIM);
    env.insert(env.end(), call.env.begin(), call.env.end());

    std::vector<std::string> args{TARNEL_EXE};
    args.insert(args.end(), call.args.begin(), call.args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {"", -1};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(pipe_fds[1]);

    RunResult run{"", -1};
    bool signalled = false;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        run.out.append(buffer, static_cast<size_t>(n));
        if (!signalled && call.signal && run.out.find(call.interrupt_after) != std::string::npos) {
            kill(pid, call.signal);
            signalled = true;
            if (call.close_output_on_signal)
                break;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TarnelCall call_with(std::vector<std::string> args) {
    TarnelCall call;
    call.args = std::move(args);
    return call;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
