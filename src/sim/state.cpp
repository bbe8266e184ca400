// The chip kept between runs in a text file a person can read and edit.
#include "image/hex_record.h"
#include "platform/files.h"
#include "sim/state.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns a simulated chip and its faults into lines of text and back. Loading locks the path, reads
// the text under a size limit and parses it line by line into a Chip kept apart from the board;
// the board takes the result only when the whole text was accepted. Saving builds the text from
// the board, in an order the parser accepts, and replaces the file with it. The lock handle stays
// in the board from load to unlock, so the calls belong in the order load, save, unlock. The
// parsing steps report through one helper, which puts the message in the board's error and returns
// -1.
struct Chip {
    // A cell that no record names keeps 0xFF, the erased value.
    uint8_t flash[sim_max_flash];
    // A set bit is a stuck cell; its level is the same bit of stuck_value, where bits outside the
    // mask stay 0.
    uint8_t stuck_mask[sim_max_flash];
    uint8_t stuck_value[sim_max_flash];
    // Lock bit 1 is bit 0 here, lock bit 3 is bit 2.
    uint8_t lock_bits;
    int64_t write_time_us;
    SimFaults faults;
};

// Big enough to be "never ready", small enough not to overflow the clock.
constexpr int64_t max_write_time_us = 1000000000000;

// What parsing reads besides the text: the board's type, the file's name.
struct Parse {
    const SimBoard& board;
    const char* path;
    // Bound to the board's own error string, so this one field of the board changes even when the
    // parsed chip is thrown away.
    std::string& error; // a failure's line
};

#if defined(__GNUC__)
// Positions count from 1: the format is argument 3 and its values start at 4, so the compiler can
// check each call's arguments against its format.
__attribute__((format(printf, 3, 4)))
#endif
int bad(const Parse& p, int line, const char* format, ...) {
    // Tokens quoted from the file can be of any length; vsnprintf cuts the message at 199
    // characters. The path is added outside this buffer and is not cut.
    char message[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    p.error = std::string("state file ") + p.path;
    if (line > 0)
        p.error += " line " + std::to_string(line);
    p.error += std::string(": ") + message;
    return -1;
}

// A full AT89C52 with every cell listed is about 23 KB; anything far beyond
// is not a state file, and must not be read into memory whole.
constexpr uint64_t max_state_size = 4u << 20;

// 0 read, 1 no such file, -1 unreadable, -2 over max_state_size.
int read_whole(const char* path, std::string& text) {
    // Binary mode leaves line ends as they are; next_line drops the '\r' of a CRLF file.
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return errno == ENOENT ? 1 : -1;
    char buffer[4096];
    size_t n;
    // The size is tested again here because the file may have grown since check_and_lock looked.
    // At exactly 4194304 bytes one more read is tried, and a single further byte makes the result
    // -2; the text passes the limit by at most one buffer.
    while (text.size() <= max_state_size && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    // Asked before fclose, after which the stream may not be used. A short read alone does not
    // tell an error from the end of the file.
    const int failed = std::ferror(f);
    std::fclose(f);
    return failed ? -1 : text.size() > max_state_size ? -2 : 0;
}

// Before the file is opened at all: a pipe or a device would hang the run or
// feed it without end, and a lock file must not be made beside either.
int check_and_lock(SimBoard& b, const char* path) {
    OsError error{};
    uint64_t size = 0;
    int kind = os_file_missing;
    if (os_file_kind(path, &kind, &size, error) != 0)
        return sim_fail(b, "cannot read state file %s", path);
    if (kind == os_file_other) {
        return sim_fail(b, "state file %s is not a regular file", path);
    }
    // A missing file passes this and the next test: it is locked all the same, and sim_state_load
    // then treats it as a new chip.
    if (kind == os_file_regular && size > max_state_size)
        return sim_fail(b, "state file %s is too large", path);
    // Locked by one name, the file could be changed through another.
    uint64_t names = 0;
    if (kind == os_file_regular && os_file_names(path, &names, error) == 0 && names > 1) {
        return sim_fail(b, "%s has %llu names (hard links); tarnel needs a file with one name",
                        path, static_cast<unsigned long long>(names));
    }
    const int err = os_lock_file(path, &b.state_lock, error);
    if (err == os_lock_in_use)
        return sim_fail(b, "state file %s is in use by another run", path);
    if (err != 0) {
        // Marks that no lock is held, so that sim_state_unlock does not release a handle that was
        // never obtained.
        b.state_lock = -1;
        return sim_fail(b, "cannot lock state file %s: %s", path, error.reason);
    }
    return 0;
}

// Blanks are spaces and tabs, and no token is ever empty. parse_state passes only trimmed lines
// with content, which is why its callees may read tokens[0] unchecked.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        // Blanks at the end of the line leave i and j equal, and no token is added.
        if (j > i)
            tokens.push_back(line.substr(i, j - i));
        i = j;
    }
    return tokens;
}

// Decimal, or hexadecimal after 0x; no sign. 1 when it is a number <= max.
int parse_number(const std::string& token, int64_t max, int64_t* value) {
    int base = 10;
    size_t i = 0;
    // The prefix counts only with something after it; a bare 0x stays in base 10.
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i == token.size())
        return 0;
    int64_t v = 0;
    for (; i < token.size(); ++i) {
        const int d = hex_digit(token[i]);
        if (d >= base)
            return 0;
        // Tested before the multiplication, so v * base cannot overflow. With max 255, the token
        // 256 reaches v = 25 and d = 6: 25 is not above 255 / 10, but 250 is above 249, and the
        // number is refused.
        if (v > max / base || v * base > max - d)
            return 0;
        v = v * base + d;
    }
    *value = v;
    return 1;
}

struct HexState {
    // Carries over from one record to the next until another address record changes it.
    uint64_t base; // from extended address records
    int done;      // end-of-file record seen
};

// The record is decoded first, then offered to hex_address_record, which may use it up by changing
// the base; only what remains is handled by type below.
int parse_record(const Parse& p, const std::string& text, int line, Chip& chip, HexState& hex) {
    const int size = p.board.type.flash_size;
    HexRecord record;
    switch (hex_decode_record(text.data(), text.size(), record)) {
    case hex_ok:
        break;
    case hex_bad_length:
        return bad(p, line, "Intel HEX record length does not match its data");
    case hex_bad_checksum:
        return bad(p, line, "Intel HEX record checksum wrong");
    default:
        return bad(p, line, "bad Intel HEX record");
    }
    const int length = record.count;
    const int64_t offset = record.address;
    const uint8_t* payload = record.data;
    switch (hex_address_record(record, hex.base)) {
    case 1:
        return 0;
    case -1:
        return bad(p, line, "bad Intel HEX extended address record");
    default:
        break;
    }
    switch (record.type) {
    case hex_data:
        // Summed in 64 bits so that a high base cannot wrap back into range. In a 2048-byte flash,
        // offset 2040 with 8 bytes ends at 2048 and fits; 9 bytes do not.
        if (static_cast<int64_t>(hex.base) + offset + length > size)
            return bad(p, line, "Intel HEX record outside the %d-byte flash", size);
        // Records may come in any order, and a later one overwrites the bytes of an earlier one.
        for (int k = 0; k < length; ++k)
            chip.flash[static_cast<int64_t>(hex.base) + offset + k] = payload[k];
        return 0;
    case hex_end_of_file:
        if (length != 0)
            return bad(p, line, "bad Intel HEX end-of-file record");
        hex.done = 1;
        return 0;
    default:
        return bad(p, line, "unsupported Intel HEX record type %02X", record.type);
    }
}

// Digits may stand apart or together: "lock 1 2" and "lock 12" both give 0x03, and a repeated
// digit changes nothing.
int parse_lock(const Parse& p, const std::vector<std::string>& tokens, int line, Chip& chip) {
    if (tokens.size() < 2)
        return bad(p, line, "lock needs the programmed lock bits (1, 2, 3)");
    for (size_t i = 1; i < tokens.size(); ++i) {
        for (char c : tokens[i]) {
            if (c < '1' || c > '3')
                return bad(p, line, "bad lock bit '%s'", tokens[i].c_str());
            if (c == '3' && p.board.type.twenty_pin)
                return bad(p, line, "%s has no lock bit 3", p.board.type.name);
            // The digit 3 becomes 1 << 2, which is 0x04.
            chip.lock_bits = static_cast<uint8_t>(chip.lock_bits | 1 << (c - '1'));
        }
    }
    return 0;
}

// Lines for one address add up, and the later level wins for a bit named twice. "stuck 0x10 0x03
// 1" and then "stuck 0x10 0x01 0" leave mask 0x03 and value 0x02.
int parse_stuck(const Parse& p, const std::vector<std::string>& tokens, int line, Chip& chip) {
    const int size = p.board.type.flash_size;
    if (tokens.size() != 4)
        return bad(p, line, "stuck needs ADDRESS MASK VALUE");
    int64_t address, mask, value;
    if (!parse_number(tokens[1], 0xFFFFFF, &address))
        return bad(p, line, "bad stuck address '%s'", tokens[1].c_str());
    // The limit is this chip's flash, not the array, which is sized for the largest one.
    if (address >= size)
        return bad(p, line, "stuck address %s outside the %d-byte flash", tokens[1].c_str(), size);
    if (!parse_number(tokens[2], 0xFF, &mask) || mask == 0)
        return bad(p, line, "bad stuck mask '%s' (0x01 to 0xFF)", tokens[2].c_str());
    if (!parse_number(tokens[3], 1, &value))
        return bad(p, line, "stuck value must be 0 or 1, not '%s'", tokens[3].c_str());
    const uint8_t m = static_cast<uint8_t>(mask);
    chip.stuck_mask[address] |= m;
    if (value)
        chip.stuck_value[address] |= m;
    else
        chip.stuck_value[address] &= static_cast<uint8_t>(~m);
    return 0;
}

// Keyword and token count are matched together, so a known fault with too few or too many values
// ends at the general message. Faults collect over the lines, and a data line may be both open and
// short.
int parse_fault(const Parse& p, const std::vector<std::string>& tokens, int line, Chip& chip) {
    SimFaults& f = chip.faults;
    const std::string what = tokens.size() > 1 ? tokens[1] : std::string();
    int64_t n = 0, value = 0;
    if (what == "control_readback" && tokens.size() == 2) {
        f.control_readback = true;
    } else if (what == "no_power" && tokens.size() == 2) {
        f.no_power = true;
    } else if (what == "status" && tokens.size() == 4) {
        if (!parse_number(tokens[2], 7, &n) || n < 3)
            return bad(p, line, "bad status bit '%s' (3 to 7)", tokens[2].c_str());
        if (!parse_number(tokens[3], 1, &value))
            return bad(p, line, "status value must be 0 or 1, not '%s'", tokens[3].c_str());
        const uint8_t bit = static_cast<uint8_t>(1u << n);
        f.status_mask |= bit;
        // Bit 5 is 0x20: "fault status 5 1" sets it in mask and value, and a later "fault status 5
        // 0" clears it in the value but keeps it in the mask.
        f.status_value = static_cast<uint8_t>(value ? f.status_value | bit : f.status_value & ~bit);
    } else if (what == "data_line" && tokens.size() == 4 &&
               (tokens[3] == "open" || tokens[3] == "short")) {
        if (!parse_number(tokens[2], 7, &n))
            return bad(p, line, "bad data line '%s' (0 to 7)", tokens[2].c_str());
        (tokens[3] == "open" ? f.open_lines : f.short_lines) |= static_cast<uint8_t>(1u << n);
    } else {
        return bad(p, line,
                   "fault needs control_readback, status BIT VALUE, data_line N open|short "
                   "or no_power");
    }
    return 0;
}

// The next line of `text` from `pos`, without the blanks at either end and
// the line end; false when the text is used up.
bool next_line(const std::string& text, size_t& pos, std::string& content) {
    if (pos >= text.size())
        return false;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    content = text.substr(pos, end - pos);
    // Steps over the line end. A text that ends in a newline gives no extra empty line, and one
    // without it puts pos past the size, which the first test also takes as the end.
    pos = end + 1;
    while (!content.empty() &&
           (content.back() == '\r' || content.back() == ' ' || content.back() == '\t'))
        content.pop_back();
    size_t first = 0;
    while (first < content.size() && (content[first] == ' ' || content[first] == '\t'))
        ++first;
    content.erase(0, first);
    return true;
}

// The first item: the chip, which must be the socket's.
int parse_chip(const Parse& p, const std::vector<std::string>& tokens, int line) {
    if (tokens[0] != "chip")
        return bad(p, line, "the first item must be 'chip NAME'");
    if (tokens.size() != 2)
        return bad(p, line, "chip needs one type name");
    const int index = sim_find_type(tokens[1].c_str());
    if (index < 0)
        return bad(p, line, "unknown chip type '%s'", tokens[1].c_str());
    const SimKind kind = sim_chip_type(index).kind;
    const bool socket_empty = p.board.type.kind == sim_kind_empty;
    // The absent socket is never accepted in a state file; the empty one only when the board's
    // socket is empty too.
    if (kind == sim_kind_absent || (kind == sim_kind_empty && !socket_empty))
        return bad(p, line, "'%s' is not a chip", tokens[1].c_str());
    // Compares the name found by index, not the token as it was typed.
    if (std::strcmp(sim_type_name(index), p.board.type.name) != 0)
        return bad(p, line, "chip %s does not match -sim %s", tokens[1].c_str(),
                   p.board.type.name);
    return 0;
}

// The items after the chip given so far.
struct Seen {
    // Counts, of which only zero or not matters: parse_item tests the old value while raising it,
    // so the second use of an item fails.
    int lock, write_time, flash;
    int flash_line; // where the flash section began
};

// One item after the chip; `in_flash` set where the flash's records follow.
int parse_item(const Parse& p, const std::vector<std::string>& tokens, int line, Chip& chip,
               Seen& seen, bool& in_flash) {
    const std::string& item = tokens[0];
    if (item == "chip")
        return bad(p, line, "chip given twice");
    // Must come before the test for the empty socket, which takes faults but refuses the items
    // below.
    if (item == "fault")
        return parse_fault(p, tokens, line, chip);
    if (p.board.type.kind == sim_kind_empty)
        return bad(p, line, "the empty socket takes fault lines only, not '%s'", item.c_str());
    if (item == "lock") {
        if (seen.lock++)
            return bad(p, line, "lock given twice");
        return parse_lock(p, tokens, line, chip);
    }
    if (item == "write_time_us") {
        if (seen.write_time++)
            return bad(p, line, "write_time_us given twice");
        if (tokens.size() != 2 || !parse_number(tokens[1], max_write_time_us, &chip.write_time_us))
            return bad(p, line, "write_time_us needs a number of microseconds (0 to %lld)",
                       static_cast<long long>(max_write_time_us));
        return 0;
    }
    // Not counted in Seen: a chip may have many stuck cells, one line for each address and level.
    if (item == "stuck")
        return parse_stuck(p, tokens, line, chip);
    if (item == "flash") {
        if (seen.flash++)
            return bad(p, line, "flash given twice");
        if (tokens.size() != 1)
            return bad(p, line, "flash takes no value; its records follow on the next lines");
        in_flash = true;
        seen.flash_line = line;
        return 0;
    }
    return bad(p, line, "unknown item '%s'", item.c_str());
}

// The chip line comes first, then items in any order. After the flash item each line must be a
// record until the end-of-file record, and then items may follow again.
int parse_state(const Parse& p, const std::string& text, Chip& chip) {
    bool chip_named = false, in_flash = false;
    Seen seen{0, 0, 0, 0};
    HexState hex{0, 0};
    int line = 0;
    size_t pos = 0;
    std::string content;
    while (next_line(text, pos, content)) {
        ++line;
        // Skipped lines still count, so messages give the line an editor shows. They are allowed
        // between flash records too.
        if (content.empty() || content[0] == '#')
            continue;
        // Tokens go on as C strings, which would stop at the zero byte and let a name with more
        // text behind it pass as the bare name.
        if (content.find('\0') != std::string::npos)
            return bad(p, line, "not a text line");

        if (in_flash) {
            if (content[0] != ':')
                return bad(p, line, "expected an Intel HEX record (the flash ends with :00000001FF)");
            if (parse_record(p, content, line, chip, hex) != 0)
                return -1;
            in_flash = !hex.done;
            continue;
        }
        if (content[0] == ':')
            return bad(p, line, "Intel HEX record outside the flash section");

        const std::vector<std::string> tokens = split(content);
        const int parsed = chip_named ? parse_item(p, tokens, line, chip, seen, in_flash)
                                      : parse_chip(p, tokens, line);
        if (parsed != 0)
            return -1;
        chip_named = true;
    }
    // An empty text, or one of comments only, ends here as well.
    if (!chip_named)
        return bad(p, 0, "no 'chip NAME' item");
    if (in_flash)
        return bad(p, seen.flash_line, "flash has no end-of-file record (:00000001FF)");
    return 0;
}

// The fault lines as a person would write them, one fault a line.
void fault_text(const SimFaults& f, std::string& out) {
    if (f.control_readback)
        out += "fault control_readback\n";
    // Only bits 3 to 7, the range parse_fault accepts.
    for (int bit = 3; bit <= 7; ++bit)
        if (f.status_mask & (1u << bit))
            out += "fault status " + std::to_string(bit) + " " +
                   ((f.status_value >> bit) & 1 ? "1" : "0") + "\n";
    for (int n = 0; n < 8; ++n) {
        if (f.open_lines & (1u << n))
            out += "fault data_line " + std::to_string(n) + " open\n";
        if (f.short_lines & (1u << n))
            out += "fault data_line " + std::to_string(n) + " short\n";
    }
    if (f.no_power)
        out += "fault no_power\n";
}

// Writes only what differs from a new chip, since sim_state_parse starts from one. The chip line
// must stay first or the text cannot be loaded again.
std::string state_text(const SimBoard& b) {
    const int size = b.type.flash_size;
    std::string out = "chip ";
    out += b.type.name;
    out += "\n";
    fault_text(b.faults, out);
    // The parser refuses everything but faults for an empty socket, even a bare flash section.
    if (b.type.kind == sim_kind_empty)
        return out;
    // No line at all without lock bits, because parse_lock refuses a lock with no digit.
    if (b.lock_bits) {
        out += "lock";
        for (int bit = 0; bit < 3; ++bit)
            if (b.lock_bits & (1 << bit))
                out += " " + std::to_string(bit + 1);
        out += "\n";
    }
    if (b.write_time_us != b.type.write_time_us)
        out += "write_time_us " + std::to_string(b.write_time_us) + "\n";
    char text[64];
    for (int a = 0; a < size; ++a) {
        const uint8_t mask = b.stuck_mask[a];
        // One line holds one level, so a cell with both is split: mask 0x0F with value 0x05 gives
        // low 0x0A and high 0x05.
        const uint8_t low = static_cast<uint8_t>(mask & ~b.stuck_value[a]);
        const uint8_t high = static_cast<uint8_t>(mask & b.stuck_value[a]);
        if (low) {
            std::snprintf(text, sizeof text, "stuck 0x%04X 0x%02X 0\n", a, low);
            out += text;
        }
        if (high) {
            std::snprintf(text, sizeof text, "stuck 0x%04X 0x%02X 1\n", a, high);
            out += text;
        }
    }
    out += "flash\n";
    // Runs of programmed bytes, never across a 16-byte boundary.
    for (int block = 0; block < size; block += 16) {
        // The inner loops run to block + 16 without looking at size, so the flash size must be a
        // multiple of 16. Bytes 0x0E to 0x11 programmed become two records, two bytes at 0x000E
        // and two at 0x0010.
        int a = block;
        while (a < block + 16) {
            if (b.flash[a] == 0xFF) {
                ++a;
                continue;
            }
            int run_end = a;
            while (run_end < block + 16 && b.flash[run_end] != 0xFF)
                ++run_end;
            // The address has 16 bits and no extended address record is written, so this form
            // reaches 64 KB at most.
            hex_encode_record(out, hex_data, static_cast<uint16_t>(a), b.flash + a, run_end - a);
            a = run_end;
        }
    }
    // Written for an erased chip too; without it parse_state would refuse the flash section.
    hex_encode_record(out, hex_end_of_file, 0, nullptr, 0);
    return out;
}

} // namespace

int sim_state_load(SimBoard& b, const char* path) {
    // Locked before reading, so that another run cannot write the file between this read and the
    // write-back.
    if (check_and_lock(b, path) != 0)
        return -1;
    std::string text;
    const int got = read_whole(path, text);
    // The board is left as it was, and the lock stays held for the later save.
    if (got == 1)
        return 0; // no file yet: a new chip
    if (got == -2)
        return sim_fail(b, "state file %s is too large", path);
    if (got < 0)
        return sim_fail(b, "cannot read state file %s", path);
    return sim_state_parse(b, path, text);
}

int sim_state_parse(SimBoard& b, const char* name, const std::string& text) {
    // Parsed aside, so that a malformed text leaves the board as it was; what
    // it does not name is as on a new erased chip.
    static_assert(sizeof(Chip::flash) == sizeof(SimBoard::flash), "one flash size");
    // Three arrays of the largest flash size, kept off the stack.
    auto chip = std::make_unique<Chip>();
    std::memset(chip->flash, 0xFF, sizeof chip->flash);
    std::memset(chip->stuck_mask, 0, sizeof chip->stuck_mask);
    std::memset(chip->stuck_value, 0, sizeof chip->stuck_value);
    chip->lock_bits = 0;
    chip->write_time_us = b.type.write_time_us;
    chip->faults = SimFaults{};
    if (parse_state(Parse{b, name, b.error}, text, *chip) != 0)
        return 1;
    // Nothing from here on can fail, so the board never holds half of a file.
    std::memcpy(b.flash, chip->flash, sizeof b.flash);
    std::memcpy(b.stuck_mask, chip->stuck_mask, sizeof b.stuck_mask);
    std::memcpy(b.stuck_value, chip->stuck_value, sizeof b.stuck_value);
    b.lock_bits = chip->lock_bits;
    b.write_time_us = chip->write_time_us;
    b.faults = chip->faults;
    return 0;
}

std::string sim_state_text(const SimBoard& b) {
    return state_text(b);
}

int sim_state_save(SimBoard& b, const char* path) {
    // The text is complete before the file is touched.
    const std::string text = state_text(b);
    OsError error{};
    if (os_replace_file(path, text.data(), text.size(), error) != 0) {
        return sim_fail(b, "cannot write state file %s: %s", path, error.reason);
    }
    return 0;
}

void sim_state_unlock(SimBoard& b) {
    if (b.state_lock >= 0)
        os_unlock_file(b.state_lock);
    // Makes a second call harmless.
    b.state_lock = -1;
}
