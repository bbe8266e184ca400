#include "platform/terminal.h"

#include "platform/windows.h"

int os_stdout_is_terminal() {
    // A console answers GetConsoleMode; a file or pipe does not.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? 1 : 0;
}
