// The state file that keeps the chip between runs.
#pragma once

#include "sim/board_record.h"

// 0, or -1 with the line in b.error. Loading takes the file's lock against
// other runs, also when there is no file yet; it is held until
// sim_state_unlock, after the write-back.
int sim_state_load(SimBoard& b, const char* path);
int sim_state_save(SimBoard& b, const char* path);
void sim_state_unlock(SimBoard& b);
