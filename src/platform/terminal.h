// Whether standard output is a terminal a person watches, or a file or pipe
// that a script reads.
#pragma once

int os_stdout_is_terminal();
