// Why an os_* call failed. Each call that can fail returns 0 or a positive
// code and, with a code, fills the record the caller passed: the same code
// and the system's words, with what to do about it where the call knows.
#pragma once

#include <cstdint>

struct OsError {
    int code;             // an errno value, or one of the call's own named codes
    uint32_t system_code; // Windows: the system's own number behind it; else 0
    char reason[256];
};

// Fills `error` and returns `code`, so that a failure ends in one statement.
__attribute__((format(printf, 3, 4))) int os_fail(OsError& error, int code, const char* format,
                                                  ...);
// The same with the C library's words for the errno value `code`.
int os_fail_errno(OsError& error, int code);
