// Windows: console control events only raise a flag.
#include "platform/interrupts.h"

#include "platform/windows.h"

namespace {

// Set by the console handler, which runs on a thread of its own.
std::atomic<int> interrupted;
static_assert(std::atomic<int>::is_always_lock_free, "a handler thread writes it");

BOOL WINAPI on_console_event(DWORD event) {
    interrupted.store(1);
    // Closing the window (or logging off) ends the process as soon as the
    // handler returns; holding it here gives the run the system's grace time
    // to reset the board and release the port, and the run's own exit ends
    // this call.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE; // handled: the run stops at its next poll, not here
}

} // namespace

void os_watch_interrupts() {
    // A new run starts uninterrupted, whatever cut off one before it.
    interrupted.store(0);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

int os_interrupted() {
    return interrupted.load() ? 1 : 0;
}

const std::atomic<int>* os_interrupt_flag() {
    return &interrupted;
}
