/*
 * Asks isatty about standard output's descriptor and narrows the answer to 1 or 0.
 */
#include "platform/terminal.h"

#include <unistd.h>

int os_stdout_is_terminal() {
    return isatty(STDOUT_FILENO) ? 1 : 0;
}
