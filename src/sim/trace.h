// Value change dump of the run.
#pragma once

#include "sim/board_record.h"

int sim_trace_open(SimBoard& b, const char* path);
void sim_trace_sample(SimBoard& b, int64_t time); // after each port access, at its time
int sim_trace_close(SimBoard& b); // flushes and closes; 0 or -1 (the line in b.error)
void sim_trace_discard(SimBoard& b); // closes without finishing, no message
