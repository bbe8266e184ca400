// The batch log's CSV and its file.
#include "records/batch_log.h"

#include "records/records.h"
#include "platform/files.h"

#include <cstdio>
#include <ctime>

// Text without a comma, quote, CR or LF goes out as it is. Anything else is wrapped in quotes with
// each inner quote doubled, so 5" disk, old becomes "5"" disk, old".
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The 13 names stand in the same order as the fields array in batch_log_row. A column added,
// dropped or moved in one has to change in the other, or values land under the wrong name.
std::string batch_log_header() {
    return "time,chip,type,signature,actions,program file,program CRC-32,verify file,"
           "verify CRC-32,serial,result,error,seconds\r\n";
}

namespace {

// The file name decides, not the CRC: without a file the column stays empty, so a CRC that is
// really zero still shows as 00000000. Short values are padded, 1A2B giving 00001A2B.
std::string crc_text(const std::string& file, uint32_t crc) {
    if (file.empty())
        return "";
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
    return text;
}

} // namespace

std::string batch_log_row(const BatchLogLine& line) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", line.seconds);
    const std::string fields[] = {line.time,
                                  std::to_string(line.chip),
                                  line.chip_type,
                                  line.signature,
                                  line.actions,
                                  line.program_file,
                                  crc_text(line.program_file, line.program_crc32),
                                  line.verify_file,
                                  crc_text(line.verify_file, line.verify_crc32),
                                  line.serial,
                                  line.passed ? "passed" : "failed",
                                  line.error,
                                  seconds};
    // The first field goes in before the loop, so that each later one can bring its own leading
    // comma and none trails at the end.
    std::string row = csv_field(fields[0]);
    for (size_t i = 1; i < sizeof fields / sizeof fields[0]; ++i)
        row += ',' + csv_field(fields[i]);
    return row + "\r\n";
}

std::string iso8601(const LocalTime& time) {
    // The sign is printed apart from the magnitude, since dividing would lose it for offsets under
    // an hour. An offset of -1800 seconds gives 0 hours and 30 minutes and prints as -00:30;
    // -12600 prints as -03:30.
    const int offset = time.utc_offset < 0 ? -time.utc_offset : time.utc_offset;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.year,
                  time.month, time.day, time.hour, time.minute, time.second,
                  time.utc_offset < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
    return text;
}

std::string iso8601_now() {
    const int64_t now = os_wall_seconds();
    LocalTime local{};
    // A nonzero result means the system could not tell local time; the same second is then broken
    // down as UTC with offset 0, so the text ends in +00:00.
    if (os_local_time(now, &local) != 0) {
        const std::time_t t = static_cast<std::time_t>(now);
        const std::tm* utc = std::gmtime(&t);
        if (utc)
            local = local_time_of(*utc, 0);
    }
    return iso8601(local);
}

std::string signature_text(const uint8_t signature[3]) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", signature[0], signature[1], signature[2]);
    return text;
}

std::string log_actions(int argc, char** argv) {
    std::string actions;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            actions += ' ';
        actions += argv[i];
    }
    return actions;
}

namespace {

// Runs hold the lock for one header's write at most.
constexpr int header_lock_seconds = 10;

// The lock under which a new log gets its header; -1 after putting the
// reason in `reason`.
int lock_log(const BatchLog& log, std::string& reason) {
    int handle = -1;
    OsError why{};
    // Waits instead of failing at once, because another run may be holding the lock just to write
    // its header.
    if (os_lock_file_waiting(log.path.c_str(), &handle, header_lock_seconds, why) == 0)
        return handle;
    reason = why.reason;
    return -1;
}

} // namespace

int batch_log_open(const char* path, BatchLog& log, std::string& error) {
    // Lets go of a handle left from an earlier open, so reusing the same BatchLog does not leak
    // it.
    batch_log_close(log);
    log.path = path;
    // Comes before the open because opening creates a missing file; a refused path is left as it
    // was.
    if (check_one_name(path, error) != 0)
        return 1;
    OsError opening{};
    uint64_t size = 0;
    int kind = os_file_missing;
    // Only a file on a disk: a lock made beside a device or a pipe would be litter.
    log.regular = os_file_kind(path, &kind, &size, opening) == 0 &&
                  (kind == os_file_regular || kind == os_file_missing);
    if (os_open_append(path, &log.handle, &size, opening) != 0) {
        log.handle = -1;
        error = "error: -log " + log.path + ": cannot open it for appending: " + opening.reason;
        return 1;
    }
    // The size is the one passed through os_open_append, so the decision rests on the file as
    // opened, not on the earlier look at its kind.
    log.needs_header = size == 0;
    // A trial lock, taken and released at once: it shows before the first chip whether the lock
    // can be had. batch_log_append takes it again for the real header write.
    if (log.needs_header && log.regular) {
        std::string why;
        const int lock = lock_log(log, why);
        if (lock < 0) {
            batch_log_close(log);
            error = "error: -log " + log.path + ": cannot lock it: " + why;
            return 1;
        }
        os_unlock_file(lock);
    }
    return 0;
}

int batch_log_append(BatchLog& log, const BatchLogLine& line, std::string& error) {
    const auto failed = [&](const std::string& reason) {
        error = "error: -log " + log.path + ": cannot write the line of chip " +
                std::to_string(line.chip) + ": " + reason;
        return 1;
    };
    // Also catches a log whose open failed, since batch_log_open leaves the handle at -1 then.
    if (log.handle < 0)
        return failed("not open");
    int lock = -1;
    // The lock is needed only while the header is undecided. After the first line is written,
    // needs_header is false and later lines are appended without it.
    if (log.needs_header && log.regular) {
        std::string why;
        if ((lock = lock_log(log, why)) < 0)
            return failed(why);
        // Another run may have given the file its header since it was opened.
        uint64_t size = 0;
        int kind = os_file_missing;
        OsError ignored{};
        // If the file cannot be looked at, needs_header stays true and the header is written.
        if (os_file_kind(log.path.c_str(), &kind, &size, ignored) == 0 && kind == os_file_regular &&
            size > 0)
            log.needs_header = false;
    }
    // Header and row are joined into one buffer so that they go out in a single append, with no
    // other run's line between them.
    const std::string text = (log.needs_header ? batch_log_header() : "") + batch_log_row(line);
    OsError why{};
    const int err = os_append_file(log.handle, text.data(), text.size(), why);
    // Released before the result is examined, so the failing path does not keep the lock either.
    if (lock >= 0)
        os_unlock_file(lock);
    if (err != 0)
        return failed(why.reason);
    // Cleared only after a successful append; a failed one leaves the header still due.
    log.needs_header = false;
    return 0;
}

void batch_log_close(BatchLog& log) {
    if (log.handle >= 0)
        os_close_append(log.handle);
    // The -1 makes a second close do nothing, and makes batch_log_append refuse to write.
    log.handle = -1;
}
