// The chip table against the documents that list the chips by hand: the
// completion offers exactly the -sim types, the manual names exactly the
// table's chips, each with its pin family.
#include "board/chips.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The chip names in `text`, in order, troff's \- taken as -.
std::vector<std::string> chip_names(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    std::vector<std::string> out;
    const std::regex name(R"(AT89C[0-9]+(-5)?)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name);
         it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

std::vector<std::string> table_names(bool twenty_pin) {
    std::vector<std::string> out;
    for (const ChipType& t : chip_types)
        if (t.twenty_pin == twenty_pin)
            out.push_back(t.name);
    return out;
}

TEST(ChipTable, CompletionOffersExactlyTheSimTypes) {
    const std::string completion = read_text(SOURCE_DIR "/packaging/tarnel.bash-completion");
    std::smatch m;
    const std::regex list(R"(-sim[ |a-z-]*\)[^']*'([^']*)')");
    ASSERT_TRUE(std::regex_search(completion, m, list)) << "no -sim list in the completion";
    std::vector<std::string> want;
    for (int i = 0; i < sim_type_count; ++i)
        want.push_back(sim_type_name(i));
    EXPECT_EQ(words(m[1]), want);
}

TEST(ChipTable, ManualNamesTheChipsOfEachFamily) {
    const std::string manual = read_text(SOURCE_DIR "/packaging/tarnel.1");
    std::smatch m;
    // "... AT89C1051, AT89C2051 and AT89C4051 (20 pins) and AT89C51 and AT89C52 (40 pins)."
    ASSERT_TRUE(std::regex_search(manual, m, std::regex(R"(chips ([^(]*)\(20 pins\)([^(]*)\(40 pins\))")));
    EXPECT_EQ(chip_names(m[1]), table_names(true));
    EXPECT_EQ(chip_names(m[2]), table_names(false));

    // The simulated board's types, 12 V names first, then their -5 forms.
    ASSERT_TRUE(std::regex_search(manual, m, std::regex(R"(The types are\n([\s\S]*?)\(12\\ V)")));
    std::vector<std::string> all = table_names(true);
    for (const std::string& n : table_names(false))
        all.push_back(n);
    EXPECT_EQ(chip_names(m[1]), all);
}

// Every name the table gives is one -sim takes, at both voltages, and no two
// chips share a device byte in either bit order the board reads them in.
TEST(ChipTable, NamesAndDeviceBytesAreUnique) {
    for (int i = 0; i < chip_type_count; ++i) {
        const ChipType& a = chip_types[i];
        bool five = true;
        EXPECT_EQ(find_chip_type(a.name, &five), &a);
        EXPECT_FALSE(five);
        EXPECT_EQ(find_chip_type(a.name_5v, &five), &a);
        EXPECT_TRUE(five);
        EXPECT_GE(sim_find_type(a.name), 0) << a.name;
        EXPECT_GE(sim_find_type(a.name_5v), 0) << a.name_5v;
        EXPECT_LE(a.flash_size, max_flash_size);
        for (int j = i + 1; j < chip_type_count; ++j)
            EXPECT_NE(a.device, chip_types[j].device) << a.name << " " << chip_types[j].name;
    }
}

} // namespace
