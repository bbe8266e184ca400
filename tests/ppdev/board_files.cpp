#include "board_files.h"

#include "shim_run.h"

#include <map>
#include <sstream>
#include <utility>

// The trace declares each register bit as a wire of its own ("data [7]").
BoardLines lines_from_trace(const std::string& vcd) {
    std::map<std::string, std::pair<int, int>> wires; // id -> register, bit
    std::istringstream in(vcd);
    std::string word;
    while (in >> word && word != "$enddefinitions") {
        if (word != "$var")
            continue;
        std::string type, size, id, name, index;
        in >> type >> size >> id >> name >> index;
        const int reg = name == "data" ? 0 : name == "control" ? 2 : -1;
        if (reg >= 0 && index.size() == 3 && index[0] == '[')
            wires[id] = {reg, index[1] - '0'};
    }
    BoardLines lines;
    uint8_t value[3] = {0, 0, 0};
    bool changed[3] = {false, false, false};
    auto flush = [&] {
        for (int reg : {0, 2})
            if (changed[reg])
                board_lines_write(lines, static_cast<uint16_t>(reg), value[reg]);
        changed[0] = changed[2] = false;
    };
    while (in >> word) {
        if (word[0] == '#') {
            flush();
            continue;
        }
        if (word[0] != '0' && word[0] != '1')
            continue;
        const auto wire = wires.find(word.substr(1));
        if (wire == wires.end())
            continue;
        const auto [reg, bit] = wire->second;
        const auto mask = static_cast<uint8_t>(1u << bit);
        value[reg] = static_cast<uint8_t>(word[0] == '1' ? value[reg] | mask : value[reg] & ~mask);
        changed[reg] = true;
    }
    flush();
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
        if (!in_flash || line.size() < 11 || line[0] != ':')
            continue;
        auto byte_at = [&](size_t i) {
            return static_cast<unsigned>(std::stoul(line.substr(i, 2), nullptr, 16));
        };
        const unsigned count = byte_at(1);
        const unsigned address = byte_at(3) << 8 | byte_at(5);
        if (byte_at(7) != 0)
            continue;
        for (unsigned k = 0; k < count && address + k < size; ++k)
            flash[address + k] = static_cast<uint8_t>(byte_at(9 + 2 * k));
    }
    return flash;
}

std::string pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0x7F); // never 0xFF
    return bytes;
}
