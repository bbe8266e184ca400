// The usage text, the bash completion, the manual page and the README's
// option table must know the options of the option table, no more and no
// fewer, and no document may name an option that does not exist. The manual
// page and the README give each option the exit status a run gives it.
#include "cli/options.h"
#include "run_tarnel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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

// The options a build takes; with with_value_only, those that take a value.
std::set<std::string> table_options(Platform build, bool with_value_only = false) {
    size_t count = 0;
    const OptionRow* rows = option_rows(&count);
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i)
        if ((rows[i].exists_on & build) && (!with_value_only || rows[i].value != OptionValue::none))
            names.insert(rows[i].name);
    return names;
}

std::set<std::string> linux_options(bool with_value_only) {
    return table_options(on_linux, with_value_only);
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

// From the line `heading` up to the next line that starts with `next`.
std::string section(const std::string& text, const std::string& heading, const std::string& next) {
    const size_t from = text.find("\n" + heading + "\n");
    EXPECT_NE(from, std::string::npos) << heading;
    const size_t to = text.find("\n" + next, from + 1);
    return from == std::string::npos ? std::string() : text.substr(from, to - from);
}

// The tags of the OPTIONS section: the line after each .TP or .TQ.
std::set<std::string> man_page_options(const std::string& page) {
    std::istringstream in(section(page, ".SH OPTIONS", ".SH "));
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

// What print_usage_for writes, caught through a pipe-free temporary file.
std::string usage_text(Platform build) {
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(fileno(stdout));
    dup2(fileno(capture), fileno(stdout));
    print_usage_for(build);
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::rewind(capture);
    std::string text;
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

// The option each usage line starts with.
std::set<std::string> usage_options(const std::string& usage) {
    const std::regex line(R"(\n  (-[-A-Za-z]+) )");
    std::set<std::string> found;
    for (std::sregex_iterator m(usage.begin(), usage.end(), line), end; m != end; ++m)
        found.insert((*m)[1].str());
    return found;
}

// The first cell of each row of the README's "## Options" table: every
// option in backticks there.
std::set<std::string> readme_table_options(const std::string& readme) {
    std::istringstream in(section(readme, "## Options", "## "));
    const std::regex option("`(-[-A-Za-z]+)");
    std::set<std::string> found;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 2, "| ") != 0)
            continue;
        const std::string cell = line.substr(0, line.find(" |", 1));
        for (std::sregex_iterator m(cell.begin(), cell.end(), option), end; m != end; ++m)
            found.insert((*m)[1].str());
    }
    return found;
}

// Words that look like options of tarnel in a text, with where they stand.
struct Named {
    std::string word;
    std::string where;
};

bool option_like(const std::string& word) {
    size_t k = 0;
    while (k < word.size() && word[k] == '-')
        ++k;
    return k >= 1 && k <= 2 && k < word.size() && std::isalpha(static_cast<unsigned char>(word[k]));
}

// From a command or code span: a tarnel command line names options in every
// word with a dash in front; a span that starts with a dash is an option
// with its value.
void scan_command(const std::string& text, const std::string& where, std::vector<Named>& out) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    size_t k = 0;
    while (k < words.size() && (words[k] == "$" || words[k] == "sudo"))
        ++k;
    if (k == words.size())
        return;
    const bool tarnel = words[k] == "tarnel" || words[k] == "tarnel.exe";
    if (!tarnel && words[k][0] != '-')
        return;
    for (size_t i = tarnel ? k + 1 : k; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "#" || word == "|" || word == "&&" || word == ">")
            break;
        // Only the first word of a bare span: `-io 378`, not its value.
        if (!tarnel && i > k)
            break;
        if (option_like(word))
            out.push_back({word, where});
    }
}

// Markdown: code spans and the lines of indented code blocks.
std::vector<Named> markdown_options(const std::string& text, const std::string& name) {
    std::vector<Named> found;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = name + ":" + std::to_string(number);
        if (line.compare(0, 4, "    ") == 0) {
            scan_command(line, where, found);
            continue;
        }
        const std::regex span("`([^`]+)`");
        for (std::sregex_iterator m(line.begin(), line.end(), span), end; m != end; ++m)
            scan_command((*m)[1].str(), where, found);
    }
    return found;
}

// The manual page: bold dashed words (\fB\-x, .B \-x, .BI \-x) and every
// dashed word on a line that runs tarnel.
std::vector<Named> man_page_named(const std::string& page) {
    std::vector<Named> found;
    std::istringstream in(page);
    const std::regex bold(R"((?:\\fB|^\.BI? )((?:\\-){1,2}[A-Za-z]+))");
    const std::regex dashed(R"(((?:\\-){1,2}[A-Za-z]+))");
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = "packaging/tarnel.1:" + std::to_string(number);
        const bool command = line.rfind(".B tarnel ", 0) == 0 ||
                             line.rfind(".B sudo tarnel ", 0) == 0 || line.rfind("tarnel ", 0) == 0;
        const std::regex& pattern = command ? dashed : bold;
        for (std::sregex_iterator m(line.begin(), line.end(), pattern), end; m != end; ++m) {
            std::string word;
            const std::string raw = (*m)[1].str();
            for (char c : raw)
                if (c != '\\')
                    word += c;
            found.push_back({word, where});
        }
    }
    return found;
}

TEST(OptionDocs, UsageTextShowsEveryOption) {
    // The help spellings print this very text, and -t is the seed's hidden
    // self-test: the only rows without a usage line.
    const std::set<std::string> unlisted = {"-t", "-h", "-help", "--help"};
    std::set<std::string> shown = unlisted;
    const Platform builds[] = {on_linux, on_windows};
    for (const Platform build : builds) {
        SCOPED_TRACE(build == on_linux ? "Linux build" : "Windows build");
        const std::set<std::string> takes = table_options(build);
        for (const std::string& name : usage_options(usage_text(build))) {
            EXPECT_EQ(takes.count(name), 1u) << name << " is shown but not taken";
            shown.insert(name);
        }
    }
    std::set<std::string> all = table_options(on_linux);
    for (const std::string& name : table_options(on_windows))
        all.insert(name);
    EXPECT_EQ(shown, all);
}

TEST(OptionDocs, ReadmeTableListsEveryOption) {
    const std::string readme = read_source("README.md");
    ASSERT_FALSE(readme.empty());
    std::set<std::string> want = table_options(on_linux);
    for (const std::string& name : table_options(on_windows))
        want.insert(name);
    EXPECT_EQ(readme_table_options(readme), want);
}

TEST(OptionDocs, DocumentsNameOnlyOptionsThatExist) {
    std::set<std::string> known = table_options(on_linux);
    for (const std::string& name : table_options(on_windows))
        known.insert(name);
    // Shown on purpose as arguments tarnel refuses.
    const std::set<std::string> refused = {"-P", "--program", "-p=fw.bin"};

    std::vector<Named> named = man_page_named(read_source("packaging/tarnel.1"));
    // The Windows zip's README shows its commands indented, as Markdown does.
    std::vector<std::string> markdown = {"README.md", "packaging/windows/README.txt"};
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TARNEL_SOURCE_DIR) + "/docs"))
        if (entry.path().extension() == ".md")
            markdown.push_back("docs/" + entry.path().filename().string());
    for (const std::string& name : markdown) {
        const std::vector<Named> more = markdown_options(read_source(name.c_str()), name);
        named.insert(named.end(), more.begin(), more.end());
    }
    EXPECT_GT(named.size(), 100u) << "the scan found next to nothing";
    for (const Named& n : named)
        EXPECT_TRUE(known.count(n.word) || refused.count(n.word))
            << n.where << " names " << n.word << ", which is no option of tarnel";
}

// The options a stretch of the manual page names in bold.
std::set<std::string> man_bold_options(const std::string& text) {
    const std::regex bold(R"(\\fB((?:\\-){1,2}[A-Za-z]+))");
    std::set<std::string> found;
    for (std::sregex_iterator m(text.begin(), text.end(), bold), end; m != end; ++m) {
        std::string word;
        for (char c : (*m)[1].str())
            if (c != '\\')
                word += c;
        found.insert(word);
    }
    return found;
}

// The options a stretch of Markdown names in code spans.
std::set<std::string> markdown_span_options(const std::string& text) {
    const std::regex span("`(-[-A-Za-z]+)[^`]*`");
    std::set<std::string> found;
    for (std::sregex_iterator m(text.begin(), text.end(), span), end; m != end; ++m)
        found.insert((*m)[1].str());
    return found;
}

// A value each kind of option takes.
const char* sample_value(OptionValue kind) {
    switch (kind) {
    case OptionValue::none:
        return nullptr;
    case OptionValue::file:
        return "f.bin";
    case OptionValue::chip_type:
    case OptionValue::chip_list:
        return "AT89C2051";
    case OptionValue::address:
        return "378";
    case OptionValue::lock_digits:
        return "1";
    case OptionValue::device:
        return "/dev/parport0";
    case OptionValue::text:
        return "7FE:2:s.txt";
    }
    return nullptr;
}

// The -t entry of the manual page lists every option -t refuses to go with,
// as the parser refuses them.
TEST(OptionDocs, ManualListsWhatTimingRefuses) {
    const std::string page = read_source("packaging/tarnel.1");
    std::set<std::string> listed = man_bold_options(section(page, ".B \\-t", ".TP"));
    listed.erase("-t");
    size_t count = 0;
    const OptionRow* rows = option_rows(&count);
    std::set<std::string> refused;
    for (size_t i = 0; i < count; ++i) {
        if (!(rows[i].exists_on & on_linux) || std::string(rows[i].name) == "-t")
            continue;
        std::vector<const char*> argv = {"tarnel", "-t", rows[i].name};
        if (const char* value = sample_value(rows[i].value))
            argv.push_back(value);
        argv.push_back(nullptr);
        Options options;
        testing::internal::CaptureStdout();
        parse_options(static_cast<int>(argv.size() - 1), const_cast<char**>(argv.data()), options);
        std::fflush(stdout);
        if (testing::internal::GetCapturedStdout().find("-t runs the timing self-test alone") !=
            std::string::npos)
            refused.insert(rows[i].name);
    }
    EXPECT_GT(refused.size(), 8u) << "the parser refuses next to nothing beside -t";
    EXPECT_EQ(listed, refused);
}

// Which options each document names under status 0 and under status 1.
struct ExitStatuses {
    std::set<std::string> zero, one;
};

// A document's exit statuses: the options named from the start of `part`
// up to `one`, and from there to `end`, where the statuses' text ends.
ExitStatuses statuses(const std::string& part, const char* one, const char* end,
                      std::set<std::string> (*options)(const std::string&)) {
    const size_t at = part.find(one);
    EXPECT_NE(at, std::string::npos) << one;
    const size_t after = part.find(end, at);
    return {options(part.substr(0, at)), options(part.substr(at, after - at))};
}

ExitStatuses man_page_statuses(const std::string& page) {
    // The lines after the entries are about messages, not statuses.
    return statuses(section(page, ".SH EXIT STATUS", ".SH "), "\n.B 1\n", "\n.PP\n",
                    man_bold_options);
}

ExitStatuses readme_statuses(const std::string& readme) {
    return statuses(section(readme, "## Exit status", "## "), "; 1 otherwise", "\n\n",
                    markdown_span_options);
}

TEST(OptionDocs, ExitStatusesAgreeWithTheProgram) {
    const ExitStatuses man = man_page_statuses(read_source("packaging/tarnel.1"));
    const ExitStatuses readme = readme_statuses(read_source("README.md"));
    EXPECT_EQ(man.zero, readme.zero);
    EXPECT_EQ(man.one, readme.one);

    // A run that gives each status for the options the documents name there;
    // none where no run may give it. -ports depends on the machine's ports,
    // so only the documents' agreement holds it.
    struct Run {
        const char* option;
        std::vector<std::string> zero, one;
        const char* input;
    };
    const std::vector<std::string> none;
    const Run runs[] = {
        {"-h", {"-h"}, none, nullptr},
        {"-help", {"-help"}, none, nullptr},
        {"--help", {"--help"}, none, nullptr},
        {"--version", {"--version"}, none, nullptr},
        {"-t", {"-sim", "AT89C2051", "-t"}, none, nullptr},
        // One chip that passes, or one that fails (an empty socket), then q.
        {"-loop", {"-sim", "AT89C2051", "-loop", "-e"}, {"-sim", "empty", "-loop", "-e"}, "q\n"},
        {"-ports", none, none, nullptr},
    };
    std::set<std::string> known;
    for (const Run& r : runs) {
        SCOPED_TRACE(r.option);
        known.insert(r.option);
        struct Under {
            const std::set<std::string>& in;
            const std::vector<std::string>& args;
            int status;
        };
        for (const Under& n : {Under{man.zero, r.zero, 0}, Under{man.one, r.one, 1}}) {
            if (!n.in.count(r.option) || std::string(r.option) == "-ports")
                continue;
            ASSERT_FALSE(n.args.empty()) << "named under status " << n.status;
            TarnelRun run;
            run.args = n.args;
            run.input = r.input;
            EXPECT_EQ(run_tarnel(run).status, n.status) << testing::PrintToString(n.args);
        }
    }
    for (const std::string& name : man.zero)
        EXPECT_EQ(known.count(name), 1u) << name << " is named under status 0 without a run";
    // A command line tarnel refuses gives 1, the help options included.
    EXPECT_EQ(run_tarnel({"--help", "-x"}).status, 1);
    EXPECT_EQ(run_tarnel(std::vector<std::string>{}).status, 1);
}

} // namespace
