// -log FILE: one CSV line per chip, as RFC 4180 has it (CRLF line ends,
// fields quoted where they hold a comma, a quote, CR or LF), appended and
// synced line by line so a batch cut short keeps every chip it finished.
// Calls return 0, or 1 with the whole message line, "error: -log FILE: ...",
// without its line end, in `error` for the caller to print.
#pragma once

#include "platform/local_time.h"

#include <cstdint>
#include <string>

struct BatchLog {
    std::string path;
    int handle = -1;           // -1 when not open
    bool needs_header = false; // the file was new or empty
    bool regular = false;      // a file on a disk, which takes a lock beside it
};

// What one chip's line tells; the caller fills it as the chip goes.
struct BatchLogLine {
    std::string time;         // iso8601_now() when the chip started
    int chip = 0;             // 1 for the run's first chip
    std::string chip_type;    // "AT89C2051"; empty when not recognised
    std::string signature;    // signature_text(); empty when the chip did not answer
    std::string actions;      // log_actions(): the command line's options
    std::string program_file; // empty without -p or -ph, and then no CRC
    uint32_t program_crc32 = 0;
    std::string verify_file; // empty without -v or -vh, and then no CRC
    uint32_t verify_crc32 = 0;
    std::string serial; // the number the chip got; empty without -serial
    bool passed = false;
    std::string error; // the chip's first "error: " line, without its line end
    double seconds = 0;
};

// The field as it goes between the commas.
std::string csv_field(const std::string& text);

// The header and one chip's line, each with its CRLF.
std::string batch_log_header();
std::string batch_log_row(const BatchLogLine& line);

// 2026-12-25T03:10:00+01:00.
std::string iso8601(const LocalTime& time);
// Now, in the system's time zone; in UTC when it cannot tell.
std::string iso8601_now();

// "1E 21 FF".
std::string signature_text(const uint8_t signature[3]);
// The arguments after the program's name, joined by spaces.
std::string log_actions(int argc, char** argv);

// At the start, before the first chip: opens FILE for appending (creating
// it), so a log that cannot be kept stops the run with nothing touched. A
// file with more than one name is refused; so is a new or empty one whose
// lock, FILE.lock as a state file has, cannot be made.
int batch_log_open(const char* path, BatchLog& log, std::string& error);

// One chip's line, after the header when the file had none yet, in one
// write and synced. Whether it has one is decided under the lock, so runs
// that start on one new log at once give it one header. A failure ends the
// batch.
int batch_log_append(BatchLog& log, const BatchLogLine& line, std::string& error);

// Again is harmless.
void batch_log_close(BatchLog& log);
