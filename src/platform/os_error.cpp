// The error record, the same on every system.
#include "platform/os_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The reason is cut to fit its 256 bytes. system_code is cleared here, so a caller with a system
// number stores it afterwards.
int os_fail(OsError& error, int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error.reason, sizeof error.reason, format, args);
    va_end(args);
    error.code = code;
    error.system_code = 0;
    return code;
}

int os_fail_errno(OsError& error, int code) {
    return os_fail(error, code, "%s", std::strerror(code));
}
