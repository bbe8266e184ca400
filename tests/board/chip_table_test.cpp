// The chip table against the documents that list the chips by hand: the
// completion offers exactly the -sim types and the -c chips; the manual, the
// README, the documents, the package's description and the usage name
// exactly the table's chips, with their pin family where they give it.
#include "board/chips.h"
#include "cli/options.h"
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

    // -c takes the chips at both voltages, the socket's other states not.
    const std::regex chips(R"(\n\s*-c\)[^']*'([^']*)')");
    ASSERT_TRUE(std::regex_search(completion, m, chips)) << "no -c list in the completion";
    std::vector<std::string> names;
    for (const ChipType& t : chip_types) {
        names.push_back(t.name);
        names.push_back(t.name_5v);
    }
    EXPECT_EQ(words(m[1]), names);
}

std::vector<std::string> all_names() {
    std::vector<std::string> all = table_names(true);
    for (const std::string& n : table_names(false))
        all.push_back(n);
    return all;
}

// A list of the chips by pin family: the first capture the 20-pin chips,
// the second the 40-pin ones.
struct FamilyList {
    const char* file;
    const char* pattern;
};

TEST(ChipTable, DocumentsNameTheChipsOfEachFamily) {
    const FamilyList lists[] = {
        // "... AT89C1051, AT89C2051 and AT89C4051 (20 pins) and AT89C51 and AT89C52 (40 pins)."
        {"packaging/tarnel.1", R"(chips ([^(]*)\(20 pins\)([^(]*)\(40 pins\))"},
        {"README.md", R"(chips ([^(]*)\(20 pins\)([^(]*)\(40 pins\))"},
        {"docs/hardware.md", R"(chips\s([^(]*)\(20-pin socket\)([^(]*)\(40-pin socket\))"},
    };
    for (const FamilyList& list : lists) {
        const std::string text = read_text(std::string(SOURCE_DIR "/") + list.file);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, std::regex(list.pattern))) << list.file;
        EXPECT_EQ(chip_names(m[1]), table_names(true)) << list.file;
        EXPECT_EQ(chip_names(m[2]), table_names(false)) << list.file;
    }
}

// A list of every chip, 20 pins first: the capture holds exactly them.
TEST(ChipTable, DocumentsNameEveryChip) {
    const FamilyList lists[] = {
        // The simulated board's types, 12 V names first, then their -5 forms.
        {"packaging/tarnel.1", R"(The types are\n([\s\S]*?)\(12\\ V)"},
        {"packaging/tarnel.1", R"(separated by commas: ([^;]*);)"},
        {"docs/options.md", R"(\n\| (`AT89C[^|]*)\| that chip)"},
        {"packaging/CMakeLists.txt", R"(locks (AT89C[\s\S]*?) microcontrollers)"},
    };
    for (const FamilyList& list : lists) {
        const std::string text = read_text(std::string(SOURCE_DIR "/") + list.file);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, std::regex(list.pattern)))
            << list.file << ": " << list.pattern;
        EXPECT_EQ(chip_names(m[1]), all_names()) << list.file << ": " << list.pattern;
    }
}

// The usage names every chip on its second line, and the -sim line the
// first and the last of them.
TEST(ChipTable, UsageNamesEveryChip) {
    testing::internal::CaptureStdout();
    print_usage_for(on_linux);
    const std::string usage = testing::internal::GetCapturedStdout();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(usage, m, std::regex("microcontrollers: ([^\n]*)")));
    EXPECT_EQ(chip_names(m[1]), all_names());
    ASSERT_TRUE(std::regex_search(usage, m, std::regex(R"(\((AT89C\w+) \.\.\. (AT89C\w+),)")));
    EXPECT_EQ(m[1], all_names().front());
    EXPECT_EQ(m[2], all_names().back());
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
