/*
 * Parses the text a run leaves behind: trace changes are replayed into register state or scanned
 * for one wire's final level, and HEX records are laid over an erased flash image.
 */
#include "board_files.h"

#include "shim_run.h"
#include "vcd_registers.h"

#include <map>
#include <sstream>
#include <utility>

// The data and control bytes of the trace, replayed in their order.
BoardLines lines_from_trace(const std::string& vcd) {
    BoardLines lines;
    // Status is an input, so it is skipped; any name but data goes to offset 2, control.
    for (const RegisterChange& c : register_changes(vcd))
        if (c.name != "status")
            board_lines_write(lines, c.name == "data" ? 0 : 2, static_cast<uint8_t>(c.value));
    return lines;
}

int last_level(const std::string& vcd, const std::string& wire) {
    std::string id;
    std::istringstream in(vcd);
    std::string word;
    while (in >> word && word != "$enddefinitions") {
        if (word != "$var")
            continue;
        std::string type, size, var_id, name;
        in >> type >> size >> var_id >> name;
        if (name == wire)
            id = var_id;
    }
    int level = -1;
    // The stream is now past the header, where a change reads as level plus id: with id "!", "1!"
    // gives 1.
    while (in >> word)
        if ((word[0] == '0' || word[0] == '1') && word.substr(1) == id)
            level = word[0] - '0';
    return level;
}

std::vector<uint8_t> flash_in_state(const std::string& state, size_t size) {
    std::vector<uint8_t> flash(size, 0xFF);
    bool in_flash = false;
    for (const std::string& line : lines_of(state)) {
        if (line == "flash") {
            in_flash = true;
            continue;
        }
        // Eleven characters are the shortest record: colon, count, address, type and checksum.
        if (!in_flash || line.size() < 11 || line[0] != ':')
            continue;
        auto byte_at = [&](size_t i) {
            return static_cast<unsigned>(std::stoul(line.substr(i, 2), nullptr, 16));
        };
        const unsigned count = byte_at(1);
        const unsigned address = byte_at(3) << 8 | byte_at(5);
        if (byte_at(7) != 0)
            continue;
        // Data digits start at index 9, two per byte; bytes beyond size are dropped.
        for (unsigned k = 0; k < count && address + k < size; ++k)
            flash[address + k] = static_cast<uint8_t>(byte_at(9 + 2 * k));
    }
    return flash;
}

std::string pattern(size_t n) {
    std::string bytes(n, '\0');
    // 37 is odd, so values repeat only after 128 bytes: 11, 48, 85, 122, 31.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0x7F); // never 0xFF
    return bytes;
}
