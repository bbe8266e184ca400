// Windows: console control events only raise a flag.
#include "platform/interrupts.h"

#include "platform/windows.h"

namespace {

volatile LONG interrupted;

BOOL WINAPI on_console_event(DWORD) {
    InterlockedExchange(&interrupted, 1);
    return TRUE; // handled: the run stops at its next poll, not here
}

} // namespace

void os_watch_interrupts() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

int os_interrupted() {
    return interrupted ? 1 : 0;
}
