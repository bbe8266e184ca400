/*
 * Builds the text and bytes that tests expect of a run, and reduces real output to what can be
 * compared. The functions share no state, and each result depends on the arguments alone.
 */
#include "sim_output.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>

std::string chip_lines(const RunChip& t) {
    return std::string("Signature Bytes: ") + t.sig + "\nChiptype = " + t.name +
           ", Vpp = " + std::to_string(t.volts) + " Volt, flash size = " + std::to_string(t.size) +
           " bytes \n";
}

// Prints a percentage only when it changes: n = 3 gives 0%, 33% and 66%. 100% never appears, since
// i stays below n.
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

std::string data_record(int address, const std::string& bytes) {
    const int count = static_cast<int>(bytes.size());
    char text[12];
    std::snprintf(text, sizeof text, ":%02X%04X00", count, address);
    std::string line = text;
    int sum = count + (address >> 8) + (address & 0xFF);
    for (char c : bytes) {
        const int b = static_cast<unsigned char>(c);
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    // The checksum brings the record's bytes to 0 modulo 256: the byte 01 at address 0010 sums to
    // 12, so EE ends the line.
    std::snprintf(text, sizeof text, "%02X\n", -sum & 0xFF);
    return line + text;
}

std::string without_times(std::string s) {
    // Turns "1.25 s" into "T s"; a " s" with no digit or dot before it stays.
    for (size_t at = 0; (at = s.find(" s", at)) != std::string::npos; at += 2) {
        size_t from = at;
        while (from > 0 &&
               (std::isdigit(static_cast<unsigned char>(s[from - 1])) || s[from - 1] == '.'))
            --from;
        if (from < at) {
            s.replace(from, at - from, "T");
            at = from + 1;
        }
    }
    return s;
}

long long trace_end(const std::string& vcd) {
    // The line feed keeps a # inside a line from matching; without any stamp the result is -1.
    const size_t at = vcd.rfind("\n#");
    return at == std::string::npos ? -1 : std::atoll(vcd.c_str() + at + 2);
}
