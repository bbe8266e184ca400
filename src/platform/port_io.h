// Port bytes at an I/O address (the x86 in and out instructions), and the
// right to use them.
#pragma once

#include "platform/os_error.h"

#include <cstdint>

uint8_t os_port_in(uint16_t address);
void os_port_out(uint16_t address, uint8_t value);

// Asks for the right to touch `count` ports from `first`: 0 when granted, or
// the errno value with the system's reason and what to do in `error`.
int os_port_access(uint16_t first, unsigned count, OsError& error);
