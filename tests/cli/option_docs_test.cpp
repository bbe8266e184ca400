// The bash completion and the manual page ship with the Linux build: each
// must know the options that build takes, no more and no fewer.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string read_source(const char* path) {
    std::ifstream in(std::string(TARNEL_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> words_of(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.insert(word);
    return words;
}

std::set<std::string> linux_options(bool with_value_only) {
    size_t count = 0;
    const OptionRow* rows = option_rows(&count);
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i)
        if ((rows[i].exists_on & on_linux) &&
            (!with_value_only || rows[i].value != OptionValue::none))
            names.insert(rows[i].name);
    return names;
}

// The options offered for the word being completed: the one word list of
// options alone.
std::set<std::string> completion_options(const std::string& script) {
    const std::regex list("compgen -W '(-[^']*)'");
    std::set<std::string> found;
    int lists = 0;
    for (std::sregex_iterator m(script.begin(), script.end(), list), end; m != end; ++m) {
        found = words_of((*m)[1].str());
        ++lists;
    }
    EXPECT_EQ(lists, 1);
    return found;
}

// The options whose values the completion knows how to offer: the labels
// of its case on the word before.
std::set<std::string> completion_value_options(const std::string& script) {
    const std::regex label(R"(\n\s*(-[-a-z]+(\s*\|\s*-[-a-z]+)*)\))");
    std::set<std::string> found;
    for (std::sregex_iterator m(script.begin(), script.end(), label), end; m != end; ++m) {
        std::string names = (*m)[1].str();
        for (char& c : names)
            if (c == '|')
                c = ' ';
        for (const std::string& name : words_of(names))
            found.insert(name);
    }
    return found;
}

// The tags of the OPTIONS section: the line after each .TP or .TQ.
std::set<std::string> man_page_options(const std::string& page) {
    const size_t from = page.find("\n.SH OPTIONS\n");
    EXPECT_NE(from, std::string::npos);
    const size_t to = page.find("\n.SH ", from + 1);
    std::istringstream in(page.substr(from, to - from));
    std::set<std::string> found;
    bool tag_next = false;
    for (std::string line; std::getline(in, line);) {
        if (tag_next) {
            std::istringstream words(line);
            std::string macro, tag;
            words >> macro >> tag;
            EXPECT_TRUE(macro == ".B" || macro == ".BI") << line;
            std::string name;
            for (size_t k = 0; k < tag.size(); ++k)
                if (!(tag[k] == '\\' && k + 1 < tag.size() && tag[k + 1] == '-'))
                    name += tag[k];
            found.insert(name);
        }
        tag_next = line == ".TP" || line == ".TQ";
    }
    return found;
}

TEST(OptionDocs, ListTheLinuxBuildsOptions) {
    const std::string script = read_source("packaging/tarnel.bash-completion");
    const std::string page = read_source("packaging/tarnel.1");
    ASSERT_FALSE(script.empty());
    ASSERT_FALSE(page.empty());
    struct Case {
        const char* what;
        std::set<std::string> found;
        std::set<std::string> want;
    };
    const Case cases[] = {
        {"completion of options", completion_options(script), linux_options(false)},
        {"manual page", man_page_options(page), linux_options(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.found, c.want);
    }
    // Every option the completion offers values for takes one.
    const std::set<std::string> takes_value = linux_options(true);
    for (const std::string& name : completion_value_options(script))
        EXPECT_EQ(takes_value.count(name), 1u) << name;
}

} // namespace
