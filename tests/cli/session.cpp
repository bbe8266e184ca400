/*
 * Runs a program in a forked child with pipes on its standard input and output, so that a test can
 * talk to it step by step. Output read from the child gathers in seen_, from which until() cuts
 * pieces and end() takes the rest. Once end() has reaped the child, pid_ is -1 and the destructor
 * has only from_ left to close.
 */
#include "session.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

Session::Session(const std::vector<std::string>& args, const std::string& dir,
                 const std::string& program, const std::function<void()>& setup) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // If the child kept in[1], closing to_ would never give it an end of input.
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (setup)
            setup();
        std::vector<std::string> words = {program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
}

Session::~Session() {
    if (to_ >= 0)
        close(to_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(from_);
}

std::string Session::until(const std::string& marker) {
    for (;;) {
        const size_t at = seen_.find(marker);
        if (at != std::string::npos) {
            // With "ab> cd" gathered and the marker "> ", this returns "ab> " and keeps "cd" for
            // the next call.
            std::string part = seen_.substr(0, at + marker.size());
            seen_.erase(0, at + marker.size());
            return part;
        }
        pollfd p{from_, POLLIN, 0};
        char buffer[4096];
        // The 30 seconds bound each wait, not the whole call; timeout, error and end of output all
        // give n <= 0.
        const ssize_t n = poll(&p, 1, 30000) == 1 ? read(from_, buffer, sizeof buffer) : 0;
        if (n <= 0) {
            std::string part;
            part.swap(seen_);
            return part + "[no " + marker + "]";
        }
        seen_.append(buffer, static_cast<size_t>(n));
    }
}

void Session::interrupt() {
    kill(pid_, SIGINT);
}

void Session::type(const std::string& line) {
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("write");
}

bool Session::running() const {
    siginfo_t info{};
    // waitid also returns 0 when nothing has ended; si_pid still 0 tells that case.
    return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

RunResult Session::end() {
    close(to_);
    to_ = -1;
    RunResult r;
    char buffer[4096];
    // Drained before waitpid, or a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(from_, buffer, sizeof buffer)) > 0;)
        seen_.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    r.out.swap(seen_);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}
