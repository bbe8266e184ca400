// -check: the board tested step by step, each step one line, the first
// failure ending the check with a hint of what to look at.
#pragma once

struct PortRequest;
struct RunRecord;

// Opens the port itself (its first step) and leaves the board switched off;
// the caller's releases close the port. 0 when every step passed, else 1.
int run_board_check(const PortRequest& request, RunRecord& run);
