// Linux: the terminating signals only raise a flag.
#include "platform/interrupts.h"

#include <csignal>
#include <initializer_list>

namespace {

// Set by the signal handler, the one writer; lock-free, so the handler may.
std::atomic<int> interrupted;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler writes it");

void on_interrupt(int) {
    interrupted.store(1, std::memory_order_relaxed);
}

} // namespace

void os_watch_interrupts() {
    // A new run starts uninterrupted, whatever cut off one before it.
    interrupted.store(0);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked call returns at once
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal ignored by whoever started the run (nohup, a background
        // job of a plain shell) stays ignored.
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    // With `tarnel ... | tee log`, Ctrl-C ends the reader too; the next
    // progress line must not kill the run before it has reset the board.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int os_interrupted() {
    return interrupted.load(std::memory_order_relaxed);
}

const std::atomic<int>* os_interrupt_flag() {
    return &interrupted;
}
