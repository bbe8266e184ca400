// `tarnel -ports`: every parallel port the system knows, one line each, with
// the options that reach it.
#pragma once

// Prints the list for what lies under `root` ("/" on a real machine) and
// returns the exit status: 0, or 1 when there is no parallel port.
int print_port_list(const char* root);
