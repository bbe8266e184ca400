// Ctrl-C and its kin (SIGINT, SIGTERM, SIGHUP, SIGQUIT, unless the run
// inherited them ignored; console control events on Windows). Once watched,
// an interruption only raises a flag that the run polls between primitives,
// so the board is never left mid-sequence.
#pragma once

#include <atomic>

void os_watch_interrupts();
int os_interrupted();
// The flag itself, for the loops that poll it on every pass.
const std::atomic<int>* os_interrupt_flag();
