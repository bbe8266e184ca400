#include "sim_output.h"

#include <random>

std::string chip_lines(const RunChip& t) {
    return std::string("Signature Bytes: ") + t.sig + "\nChiptype = " + t.name +
           ", Vpp = " + std::to_string(t.volts) + " Volt, flash size = " + std::to_string(t.size) +
           " bytes \n";
}

std::string percents(int n) {
    std::string s;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        const int p = static_cast<int>(static_cast<long long>(i) * 100 / n);
        if (p != last)
            s += std::to_string(p) + "%\r";
        last = p;
    }
    return n > 0 ? s + "\n" : s;
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}
