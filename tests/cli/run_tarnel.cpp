/*
 * Starts the tarnel binary as a child process with its standard output on a pipe, then passes the
 * pid and the pipe's read end to a collector that drains the pipe before it reaps the child. The
 * other helpers make temporary directories, move whole files in and out as raw bytes, and build
 * the expected text and repeatable data that tests compare with.
 */
#include "run_tarnel.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

RunResult run_tarnel(const std::vector<std::string>& args, const std::string& dir) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TARNEL_EXE));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARNEL_EXE, argv.data());
        _exit(127);
    }
    // The parent's copy of the write end must go first: while it is open, the read loop in
    // collect_child would never see end of file.
    close(fds[1]);
    return collect_child(pid, fds[0]);
}

RunResult collect_child(int pid, int out) {
    RunResult r{"", -1};
    char buf[4096];
    ssize_t n;
    // Draining comes before waitpid because a child that fills the pipe blocks until someone
    // reads, and would then never exit.
    while ((n = read(out, buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    close(out);
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
}

std::string make_temp_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnel-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs the string's own buffer.
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("mkdtemp");
    return pattern;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string chip_lines(const ChipType& t) {
    return std::string("Signature Bytes: ") + t.sig + "\nChiptype = " + t.name +
           ", Vpp = " + std::to_string(t.volts) + " Volt, flash size = " + std::to_string(t.size) +
           " bytes \n";
}

std::string percents(int n) {
    std::string s;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        // i counts from 0, so 100 never appears: n = 3 gives 0%, 33%, 66%. The wider type keeps i
        // * 100 from overflowing.
        const int p = static_cast<int>(static_cast<long long>(i) * 100 / n);
        if (p != last)
            s += std::to_string(p) + "%\r";
        last = p;
    }
    return n > 0 ? s + "\n" : s;
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}
