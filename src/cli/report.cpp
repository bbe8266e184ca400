// The run's words of a chip: error lines, the progress line, interruptions.
#include "cli/report.h"

#include "platform/terminal.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// The steady clock never goes back, so setting the system time during a pass cannot spoil the
// figure.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void start_progress(Progress& meter, const char* doing, const char* finished, bool shown_in_logs) {
    // Only the pointers are kept, so both texts must outlive the pass; string literals do.
    meter.doing = doing;
    meter.finished = finished;
    meter.shown = shown_in_logs;
    // No real percentage equals -1, so the first call of show_progress prints even at 0%.
    meter.last_percent = -1;
    meter.terminal = os_stdout_is_terminal() != 0;
    // Only a person needs the time; a log's run reads no clock for it.
    if (meter.terminal)
        meter.start = std::chrono::steady_clock::now();
}

// `total` must not be 0, as it is the divisor. The percentage rounds down: of 2048 bytes, 20 still
// give 0% and 21 give 1%. Output appears only when that number changes, so it can be called for
// each byte.
void show_progress(Progress& meter, int done, int total) {
    const int percent = static_cast<int>(static_cast<long long>(done) * 100 / total);
    if (percent == meter.last_percent)
        return;
    meter.last_percent = percent;
    if (meter.terminal)
        std::printf("\r%s %d of %d bytes, %3d%%, %.1f s", meter.doing, done, total, percent,
                    seconds_since(meter.start));
    else if (meter.shown)
        std::printf("%i%%\r", percent);
    else
        return;
    // The line has no newline yet, so without the flush it could sit in the buffer. `open` then
    // tells later output that a line must be ended first.
    std::fflush(stdout);
    meter.open = true;
}

// A completed operation: on a terminal its line shows all, then a summary.
void finish_progress(Progress& meter, int total) {
    if (meter.terminal && meter.open) {
        std::printf("\r%s %d of %d bytes, 100%%, %.1f s\n%s %d bytes in %.1f s\n", meter.doing,
                    total, total, seconds_since(meter.start), meter.finished, total,
                    seconds_since(meter.start));
        std::fflush(stdout);
        // The summary ended its own line; clearing this keeps the call below from adding an empty
        // one. In a log the line is still open, and that call ends it.
        meter.open = false;
    }
    end_progress_line(meter);
}

// The returned function holds a reference to `meter` and must not be called once the meter is
// gone.
ProgressFn progress_of(Progress& meter) {
    return [&meter](int done, int total) { show_progress(meter, done, total); };
}

// Calling it again prints nothing, so it can go before any output.
void end_progress_line(Progress& meter) {
    if (meter.open) {
        std::printf("\n");
        std::fflush(stdout);
        meter.open = false;
    }
}

namespace {

// The whole line, however long its file names make it.
std::string formatted(const char* format, va_list args) {
    // A va_list can be walked only once: `args` serves to measure the text and the copy to write
    // it.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    // A negative result means the format failed, and the text is then empty.
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

// `text` brings its own newline. Only the first error is kept, as later ones often follow from it,
// and its newlines are cut because the result line continues after it.
void say_error(RunRecord& run, const std::string& text) {
    end_progress_line(run.meter);
    std::printf("error: %s", text.c_str());
    if (run.first_error.empty()) {
        run.first_error = text;
        while (!run.first_error.empty() && run.first_error.back() == '\n')
            run.first_error.pop_back();
    }
}

} // namespace

void chip_error(RunRecord& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    say_error(run, text);
}

// The flag makes run_chip report a failure even when the action itself returned 0.
void action_error(RunRecord& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    say_error(run, text);
    run.action_failed = true;
}

// Relies on `doing` being kept current by the actions. While reading, dumps[0] must be set;
// dumps[1] is null when one file was asked for, and the " and " then goes too.
void print_interrupted(RunRecord& run) {
    switch (run.doing) {
    case Doing::reading:
        chip_error(run, "interrupted while reading; %s%s%s not written\n", run.dumps[0],
                    run.dumps[1] ? " and " : "", run.dumps[1] ? run.dumps[1] : "");
        return;
    case Doing::summing:
        chip_error(run, "interrupted while reading\n");
        return;
    case Doing::checking_blank:
        chip_error(run, "interrupted while checking that the flash is blank\n");
        return;
    case Doing::checking_old:
        chip_error(run, "interrupted while reading the flash before programming; nothing was "
                    "written\n");
        return;
    case Doing::erasing:
        chip_error(run, "interrupted while erasing; the flash is partly erased\n");
        return;
    case Doing::programming:
        chip_error(run, "interrupted while programming byte 0x%04X; the flash is partly "
                    "programmed\n",
                    run.at_byte);
        return;
    case Doing::verifying:
        chip_error(run, "interrupted while verifying\n");
        return;
    case Doing::locking:
        chip_error(run, "interrupted while programming lock bits\n");
        return;
    case Doing::nothing:
        break;
    }
    chip_error(run, "interrupted\n");
}

