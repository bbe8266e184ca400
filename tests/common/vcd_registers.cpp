/*
 * Finds the registers' wires in a VCD header, then reads the value changes after it from the same
 * stream, either wire by wire or gathered into whole bytes. The header has to be read first, since
 * a change names its wire only by id.
 */
#include "vcd_registers.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

namespace {

const char* const names[] = {"data", "control", "status"};

// The header's wires of the three registers: id -> register, bit. Leaves
// `in` at the first value change.
std::map<std::string, std::pair<int, int>> register_vars(std::istringstream& in) {
    std::map<std::string, std::pair<int, int>> wires;
    std::string word;
    while (in >> word && word != "$enddefinitions") {
        if (word != "$var")
            continue;
        std::string type, size, id, name, index;
        in >> type >> size >> id >> name >> index;
        // Only a one-digit index standing as its own word counts: `data [7]` gives register 0, bit
        // 7.
        for (int reg = 0; reg < 3; ++reg)
            if (name == names[reg] && index.size() == 3 && index[0] == '[')
                wires[id] = {reg, index[1] - '0'};
    }
    return wires;
}

} // namespace

std::map<std::string, std::vector<std::pair<long long, char>>>
register_wires(const std::string& vcd) {
    std::istringstream in(vcd);
    const auto vars = register_vars(in);
    std::map<std::string, std::vector<std::pair<long long, char>>> wires;
    long long now = 0;
    std::string word;
    while (in >> word) {
        if (word[0] == '#') {
            now = std::atoll(word.c_str() + 1);
            continue;
        }
        // Level and id share one word: `1!` sets wire `!` to 1. A word whose rest is no known id
        // is passed over.
        const auto var = vars.find(word.substr(1));
        if (var != vars.end())
            wires[std::string(names[var->second.first]) + " [" +
                  std::to_string(var->second.second) + "]"]
                .push_back({now, word[0]});
    }
    return wires;
}

std::vector<RegisterChange> register_changes(const std::string& vcd) {
    std::istringstream in(vcd);
    const auto wires = register_vars(in);
    std::string word;
    int value[3] = {0, 0, 0}, known[3] = {0, 0, 0};
    // -1 equals no byte, so the first fully known status is reported even when it is 0.
    int last[3] = {0x00, 0x04, -1};
    long long time = 0;
    std::vector<RegisterChange> changes;
    // Runs once per time stamp, so bits that change together make one event: data going from 0x00
    // to 0x03 gives 3 alone, not 1 and then 3.
    auto flush = [&] {
        for (int reg = 0; reg < 3; ++reg)
            if (known[reg] == 0xFF && value[reg] != last[reg]) {
                changes.push_back(RegisterChange{time, names[reg], value[reg]});
                last[reg] = value[reg];
            }
    };
    while (in >> word) {
        if (word[0] == '#') {
            flush();
            time = std::atoll(word.c_str() + 1);
            continue;
        }
        const auto wire = wires.find(word.substr(1));
        if (wire == wires.end())
            continue;
        const auto [reg, bit] = wire->second;
        const int mask = 1 << bit;
        if (word[0] == '0' || word[0] == '1') {
            known[reg] |= mask;
            value[reg] = word[0] == '1' ? value[reg] | mask : value[reg] & ~mask;
        } else {
            // Holds the register back until this bit is known again; a return to the last reported
            // byte then gives no event.
            known[reg] &= ~mask;
        }
    }
    // No stamp follows the last changes to flush them.
    flush();
    return changes;
}

std::vector<std::string> register_sequence(const std::string& vcd) {
    std::vector<std::string> sequence;
    for (const RegisterChange& c : register_changes(vcd))
        sequence.push_back(c.name + "=" + std::to_string(c.value));
    return sequence;
}
