// What the stand-ins for the port's system interfaces (the ppdev shim, the
// inpout32.dll) share: settings from the environment, and a log file a test
// reads afterwards.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Kept to each stand-in: a preloaded library must not lend its names.
namespace {

// The environment variable naming the stand-in's log file; each defines it.
extern const char* const standin_log_variable;

inline const char* env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Appends one line to the log; nothing when no log is asked for. Opened and
// closed each time, so a run that ends abruptly loses nothing.
inline void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void log_line(const char* format, ...) {
    const char* path = std::getenv(standin_log_variable);
    if (!path)
        return;
    FILE* f = std::fopen(path, "ab");
    if (!f)
        return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(f, format, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fclose(f);
}

} // namespace
