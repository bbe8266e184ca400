#include "vcd_registers.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

std::vector<RegisterChange> register_changes(const std::string& vcd) {
    static const char* const names[] = {"data", "control", "status"};
    std::map<std::string, std::pair<int, int>> wires; // id -> register, bit
    std::istringstream in(vcd);
    std::string word;
    while (in >> word && word != "$enddefinitions") {
        if (word != "$var")
            continue;
        std::string type, size, id, name, index;
        in >> type >> size >> id >> name >> index;
        for (int reg = 0; reg < 3; ++reg)
            if (name == names[reg] && index.size() == 3 && index[0] == '[')
                wires[id] = {reg, index[1] - '0'};
    }
    int value[3] = {0, 0, 0}, known[3] = {0, 0, 0};
    int last[3] = {0x00, 0x04, -1};
    long long time = 0;
    std::vector<RegisterChange> changes;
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
            known[reg] &= ~mask;
        }
    }
    flush();
    return changes;
}

std::vector<std::string> register_sequence(const std::string& vcd) {
    std::vector<std::string> sequence;
    for (const RegisterChange& c : register_changes(vcd))
        sequence.push_back(c.name + "=" + std::to_string(c.value));
    return sequence;
}
