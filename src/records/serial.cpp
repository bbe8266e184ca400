// The serial number file: read once at the start, held locked, rewritten
// through the safe writer before each chip is touched.
#include "records/serial.h"

#include "records/records.h"
#include "platform/files.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A few lines at most; anything far bigger is not a serial number file.
constexpr uint64_t max_serial_file = 64 * 1024;

#if defined(__GNUC__)
// Lets GCC and compatible compilers check the arguments against the format, which is parameter 3
// with its values starting at 4.
__attribute__((format(printf, 3, 4)))
#endif
int refuse(const Serial& serial, std::string& error, const char* format, ...) {
    // vsnprintf cuts a long reason to fit this buffer. The option's value is added outside it and
    // is kept whole. The constant return of 1 lets callers refuse and return in one statement.
    char what[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    error = "error: -serial " + serial.value + ": " + what;
    return 1;
}

// Accepts hex digits for every base; parse_unsigned then rejects those at or above its own base,
// so 'A' is turned down in a decimal number.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits only, no sign; false when empty, not digits of `base` or past `max`.
bool parse_unsigned(const std::string& text, int base, uint64_t max, uint64_t* value) {
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (const char c : text) {
        const int d = hex_value(c);
        if (d < 0 || d >= base)
            return false;
        const uint64_t digit = static_cast<uint64_t>(d);
        // Tests before multiplying, so v never wraps even when max is UINT64_MAX. With base 10 and
        // max 8, "10" fails at its second digit: v is 1, and (8 - 0) / 10 is 0. The digit > max
        // test comes first because max - digit would wrap below zero.
        if (digit > max || v > (max - digit) / static_cast<uint64_t>(base))
            return false;
        v = v * static_cast<uint64_t>(base) + digit;
    }
    *value = v;
    return true;
}

const char* bytes_word(int n) {
    return n == 1 ? "byte" : "bytes";
}

// 0 read; otherwise the refusal is in `error`.
int read_serial_file(Serial& serial, std::string& text, std::string& error) {
    std::FILE* f = std::fopen(serial.file.c_str(), "rb");
    if (!f)
        return refuse(serial, error, "cannot read %s: %s", serial.file.c_str(),
                      std::strerror(errno));
    char buffer[4096];
    size_t n;
    // Stops at the end of the file or once the text passes the limit, so a huge file costs at most
    // one buffer more than the limit, just enough for the size check below to notice.
    while (text.size() <= max_serial_file && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    // Read before fclose, since the stream cannot be asked afterwards.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return refuse(serial, error, "cannot read %s", serial.file.c_str());
    if (text.size() > max_serial_file)
        return refuse(serial, error, "%s is too large to be a serial number file",
                      serial.file.c_str());
    return 0;
}

// The first line: blanks, the digits, blanks, then the line end. Splits the
// text around the digits.
int take_number(Serial& serial, const std::string& text, std::string& error) {
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; // a byte order mark
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    size_t rest = end;
    while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t'))
        ++rest;
    // An empty digit run is refused, and so is anything but a line end after the trailing blanks:
    // "12 " passes, "12 x" does not. The end of the file counts as a line end.
    if (end == start || (rest < text.size() && text[rest] != '\r' && text[rest] != '\n'))
        return refuse(serial, error, "%s does not hold a decimal number on its first line",
                      serial.file.c_str());
    const std::string digits = text.substr(start, end - start);
    // Fails here only for a number past 64 bits, as the scan above let through nothing but digits.
    // LEN is checked later by check_fits.
    if (!parse_unsigned(digits, 10, UINT64_MAX, &serial.next))
        return refuse(serial, error, "serial number %s does not fit in %d %s", digits.c_str(),
                      serial.length, bytes_word(serial.length));
    // A byte order mark and leading blanks go into before; trailing blanks, the line end and later
    // lines go into after. write_number puts both back around the new digits.
    serial.before = text.substr(0, start);
    serial.after = text.substr(end);
    return 0;
}

int check_fits(const Serial& serial, std::string& error) {
    if (serial_fits(serial.next, serial.length))
        return 0;
    return refuse(serial, error, "serial number %llu does not fit in %d %s",
                  static_cast<unsigned long long>(serial.next), serial.length,
                  bytes_word(serial.length));
}

// The largest 64-bit value is refused because next + 1 would wrap to 0 and the count would start
// over.
int check_countable(const Serial& serial, std::string& error) {
    if (serial.next != UINT64_MAX)
        return 0;
    return refuse(serial, error, "serial number %llu cannot be counted up",
                  static_cast<unsigned long long>(serial.next));
}

int write_number(const Serial& serial, uint64_t number, OsError& error) {
    const std::string text =
        serial.before + std::to_string(static_cast<unsigned long long>(number)) + serial.after;
    return os_replace_file(serial.file.c_str(), text.data(), text.size(), error);
}

int lock_and_read(Serial& serial, std::string& error) {
    const char* file = serial.file.c_str();
    OsError why{};
    uint64_t size = 0;
    int kind = os_file_missing;
    if (os_file_kind(file, &kind, &size, why) != 0)
        return refuse(serial, error, "cannot read %s: %s", file, why.reason);
    switch (kind) {
    case os_file_missing:
        return refuse(serial, error,
                      "%s does not exist; it holds the next serial number, as in: echo 1 > %s",
                      file, file);
    case os_file_other:
        return refuse(serial, error, "%s is not a regular file", file);
    default:
        break;
    }
    if (check_one_name(file, error) != 0)
        return 1;
    const int err = os_lock_file(file, &serial.lock, why);
    if (err != 0) {
        // Marks the lock as not held, so that serial_close does not try to release one this run
        // never got.
        serial.lock = -1;
        if (err == os_lock_in_use)
            return refuse(serial, error, "%s is in use by another run", file);
        return refuse(serial, error, "cannot lock %s: %s", file, why.reason);
    }
    std::string text;
    if (read_serial_file(serial, text, error) != 0 || take_number(serial, text, error) != 0)
        return 1;
    // The file must be able to move past the number before its chip is touched.
    return check_fits(serial, error) != 0 ? 1 : check_countable(serial, error);
}

} // namespace

int serial_parse(const char* value, Serial& serial, std::string& error) {
    serial = Serial{};
    serial.value = value;
    const std::string v = value;
    // Only the first two colons split the value; later ones belong to the file name.
    // 7F0:2:C:\sn.txt:le gives address 7F0, length 2, file C:\sn.txt and little-endian order.
    const size_t first = v.find(':');
    const size_t second = first == std::string::npos ? first : v.find(':', first + 1);
    std::string file = second == std::string::npos ? std::string() : v.substr(second + 1);
    if (file.size() >= 3 && file.compare(file.size() - 3, 3, ":le") == 0) {
        serial.little_endian = true;
        file.resize(file.size() - 3);
    }
    // Also covers a value with fewer than two colons, so first and second are real positions in
    // the code below.
    if (file.empty())
        return refuse(serial, error,
                      "expected ADDR:LEN:FILE or ADDR:LEN:FILE:le, such as 7F0:2:serial.txt");
    std::string address = v.substr(0, first);
    // The prefix goes only when something follows it; a bare "0x" stays and is refused, as x is no
    // hex digit.
    if (address.size() > 2 && address[0] == '0' && (address[1] == 'x' || address[1] == 'X'))
        address.erase(0, 2);
    uint64_t number = 0;
    if (!parse_unsigned(address, 16, UINT32_MAX, &number))
        return refuse(serial, error,
                      "bad address '%s': a hexadecimal address expected, such as 7F0",
                      v.substr(0, first).c_str());
    serial.address = static_cast<uint32_t>(number);
    const std::string length = v.substr(first + 1, second - first - 1);
    // The maximum of 8 is what fits in the 64-bit next; zero passes the parser and has to be
    // refused here.
    if (!parse_unsigned(length, 10, 8, &number) || number == 0)
        return refuse(serial, error, "bad length '%s': the number takes 1 to 8 bytes",
                      length.c_str());
    serial.length = static_cast<int>(number);
    serial.file = file;
    return 0;
}

bool serial_fits(uint64_t number, int length) {
    // Length 8 is answered first because shifting a 64-bit value by 64 is undefined. For length 2,
    // 65535 >> 16 is 0 and fits, while 65536 >> 16 is 1 and does not.
    return length >= 8 || number >> (8 * length) == 0;
}

int serial_open(const char* value, bool program_action, Serial& serial, std::string& error) {
    if (serial_parse(value, serial, error) != 0)
        return 1;
    // Refused before lock_and_read, so there is no lock to release on this path.
    if (!program_action)
        return refuse(serial, error, "no program action (-p or -ph) to put the number into");
    // Failures from here on may come with the lock already taken; serial_close copes with both
    // cases.
    if (lock_and_read(serial, error) != 0) {
        serial_close(serial);
        return 1;
    }
    return 0;
}

int serial_check_file(const Serial& serial, const FileImage& image, const char* file_name,
                      std::string& error) {
    for (int i = 0; i < serial.length; ++i) {
        // Added in 64 bits, so an address near FFFFFFFF does not wrap round to the start of the
        // image.
        const uint64_t a = uint64_t{serial.address} + static_cast<uint64_t>(i);
        // The bound comes first, as it guards both array reads. Bytes past the image are skipped
        // here; serial_place refuses such a range.
        if (a < file_image_size && image.named[a] && image.bytes[a] != 0xFF)
            return refuse(serial, error, "%s has 0x%02X at 0x%04X, where the serial number goes",
                          file_name, image.bytes[a], static_cast<unsigned>(a));
    }
    return 0;
}

int serial_check_chip(const Serial& serial, int flash_size, const char* chip_name,
                      std::string& error) {
    // One past the last byte. A 2-byte number at 7FE ends at 800 and just fits a flash of 2048
    // bytes; at 7FF it ends at 801 and is refused.
    const uint64_t end = uint64_t{serial.address} + static_cast<uint64_t>(serial.length);
    if (end <= static_cast<uint64_t>(flash_size))
        return 0;
    const std::string chip = chip_name && *chip_name ? std::string("the ") + chip_name : "the chip";
    char span[64];
    if (serial.length == 1)
        std::snprintf(span, sizeof span, "byte 0x%04X lies", static_cast<unsigned>(serial.address));
    else
        std::snprintf(span, sizeof span, "bytes 0x%04X-0x%04llX lie",
                      static_cast<unsigned>(serial.address),
                      static_cast<unsigned long long>(end - 1));
    // A size of zero or less has no last address to print, so the message leaves that part out.
    if (flash_size <= 0)
        return refuse(serial, error, "%s beyond %s's flash", span, chip.c_str());
    return refuse(serial, error, "%s beyond %s's flash, which ends at 0x%04X", span, chip.c_str(),
                  static_cast<unsigned>(flash_size - 1));
}

int serial_place(const Serial& serial, FileImage& image, std::string& error) {
    // Needed for each chip, not just at the start: with LEN 1, number 255 passes and is counted up
    // to 256, which is refused here before the image is changed.
    if (check_fits(serial, error) != 0)
        return 1;
    const uint64_t end = uint64_t{serial.address} + static_cast<uint64_t>(serial.length);
    // Borrows serial_check_chip for its message, with the image's size as the limit. Since end is
    // past that limit, the call returns 1.
    if (end > file_image_size)
        return serial_check_chip(serial, file_image_size, "", error);
    for (int i = 0; i < serial.length; ++i) {
        // The most significant byte goes first unless :le was given. Number 0x0102 in 2 bytes uses
        // shifts 8 and 0, storing 01 02; little-endian uses 0 and 8, storing 02 01.
        const int shift = 8 * (serial.little_endian ? i : serial.length - 1 - i);
        const size_t a = serial.address + static_cast<size_t>(i);
        image.bytes[a] = static_cast<uint8_t>(serial.next >> shift);
        image.named[a] = 1;
    }
    // Only ever grows the length, so program data lying beyond the number is still covered.
    if (image.length < static_cast<int>(end))
        image.length = static_cast<int>(end);
    return 0;
}

int serial_reserve(Serial& serial, std::string& error) {
    // Repeated here because next has moved on since serial_open checked it.
    if (check_countable(serial, error) != 0)
        return 1;
    OsError why{};
    // Only the file moves on; next keeps this chip's number. The reserved flag is set after the
    // write succeeds, so a failed one leaves nothing to use or give back.
    if (write_number(serial, serial.next + 1, why) != 0)
        return refuse(serial, error, "cannot write %s: %s", serial.file.c_str(), why.reason);
    serial.reserved = true;
    return 0;
}

// Catches memory up with the file, which has held next + 1 since serial_reserve, so no write is
// needed. Without a reservation, or on a second call, the count stays put.
void serial_use(Serial& serial) {
    if (serial.reserved)
        ++serial.next;
    serial.reserved = false;
}

int serial_give_back(Serial& serial, std::string& error) {
    if (!serial.reserved)
        return 0;
    // Cleared before the write is tried, so the reservation is settled either way and a later
    // serial_use cannot count it again.
    serial.reserved = false;
    OsError why{};
    if (write_number(serial, serial.next, why) == 0)
        return 0;
    // The file still holds the number after it: this one is skipped.
    char text[512];
    std::snprintf(text, sizeof text, "serial %llu not given back: %s",
                  static_cast<unsigned long long>(serial.next), why.reason);
    error = text;
    // Brings next level with what the file holds. If the file says 43 and 42 could not be written
    // back, the next chip gets 43. It cannot wrap, since serial_reserve refuses the largest value.
    ++serial.next;
    return 1;
}

void serial_close(Serial& serial) {
    // Tests for a held lock, as serial_open may call this after a refusal that came before the
    // lock was taken.
    if (serial.lock >= 0)
        os_unlock_file(serial.lock);
    serial.lock = -1;
}
