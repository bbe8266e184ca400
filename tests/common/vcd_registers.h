// The port's three registers as a VCD file shows them, from the trace of
// -trace or of the simulated board: one event each time a register takes a
// new byte, from a known start.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct RegisterChange {
    long long time;   // in the file's time units
    std::string name; // "data", "control", "status"
    int value;
    bool operator==(const RegisterChange& o) const {
        return time == o.time && name == o.name && value == o.value;
    }
};

// The changes of data, control and status, each against its value before:
// at first the board's power-on values (data 0x00, control 0x04, status not
// known), so a trace that starts with them unknown and one that starts
// with them set give the same events. A register counts once all its bits
// are known.
std::vector<RegisterChange> register_changes(const std::string& vcd);

// Each wire of the three registers by name ("data [7]"), with its level
// ('0', '1', 'x') at each time stamp that gives it, the initial dump included.
std::map<std::string, std::vector<std::pair<long long, char>>>
register_wires(const std::string& vcd);

// The same without the times: what the port saw, in order.
std::vector<std::string> register_sequence(const std::string& vcd);
