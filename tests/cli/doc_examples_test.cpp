// The documents show runs as a terminal holds them afterwards: each run the
// README and docs/options.md show with `$ tarnel ...` is run on a terminal
// from the files it names, and must print what the document shows.
#include "scratch_test.h"
#include "sim_output.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string source_file(const std::string& name) {
    return read_file(std::string(TARNEL_SOURCE_DIR) + "/" + name);
}

// A shown run: its command line and what follows it, up to a blank line or
// a line indented less. A last line "..." shows the start of the output only.
struct Shown {
    std::string where;
    std::string command; // after "$ tarnel "
    std::string output;
    bool start_only;
};

std::vector<Shown> shown_runs(const std::string& document) {
    std::vector<Shown> runs;
    std::istringstream in(source_file(document));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t indent = lines[i].find("$ tarnel ");
        if (indent == std::string::npos || lines[i].find_first_not_of(' ') != indent)
            continue;
        Shown shown{document + ":" + std::to_string(i + 1), lines[i].substr(indent + 9), "", false};
        for (size_t k = i + 1; k < lines.size(); ++k) {
            const std::string& line = lines[k];
            if (line.size() <= indent || line.find_first_not_of(' ') < indent ||
                line.compare(indent, 2, "$ ") == 0)
                break;
            if (line.substr(indent) == "...") {
                shown.start_only = true;
                break;
            }
            shown.output += line.substr(indent) + "\n";
        }
        runs.push_back(shown);
    }
    return runs;
}

// What a terminal shows of the output: of each line, what the last carriage
// return left.
std::string screen(const std::string& out) {
    std::string shown;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        shown += line.substr(line.find_last_of('\r') == std::string::npos
                                 ? 0
                                 : line.find_last_of('\r') + 1) +
                 "\n";
    }
    return shown;
}

class DocExamples : public ScratchTest {
  protected:
    // The files the shown runs name: the example firmware, a chip that holds
    // it, a chip whose lock bits forbid reading, a two-byte image.
    void lay_out() {
        const std::string blink = source_file("examples/blink.bin");
        write_file(path("blink.bin"), blink);
        ASSERT_EQ(mkdir(path("examples").c_str(), 0755), 0);
        write_file(path("examples/blink.bin"), blink);
        write_file(path("two.bin"), "\x12\x34");
        write_file(path("locked.sim"), "chip AT89C2051\nlock 1 2\n");
        ASSERT_EQ(run({"-sim", "AT89C2051", "-simstate", "chip.sim", "-e", "-p", "blink.bin"}).status,
                  0);
    }
};

TEST_F(DocExamples, RunsPrintWhatTheDocumentsShow) {
    std::vector<Shown> runs;
    for (const char* document : {"README.md", "docs/options.md", "docs/formats.md"}) {
        const std::vector<Shown> more = shown_runs(document);
        runs.insert(runs.end(), more.begin(), more.end());
    }
    // The batch's runs wait for chips at the prompt; batch.md shows them
    // whole, and tests/cli/batch_test.cpp holds such runs.
    const std::set<std::string> skipped = {
        "-sim AT89C2051 -loop -e -p blink.bin -v blink.bin -serial 7FE:2:serial.txt"};
    int checked = 0;
    for (const Shown& shown : runs) {
        if (skipped.count(shown.command))
            continue;
        SCOPED_TRACE(shown.where + ": $ tarnel " + shown.command);
        const std::string scratch = path("run" + std::to_string(checked++));
        ASSERT_EQ(mkdir(scratch.c_str(), 0755), 0);
        const std::string saved = dir;
        dir = scratch;
        lay_out();
        dir = saved;
        TarnelRun run;
        std::istringstream words(shown.command);
        for (std::string word; words >> word;)
            run.args.push_back(word);
        run.dir = scratch;
        run.terminal = true;
        const std::string out = without_times(screen(run_tarnel(run).out));
        const std::string want = without_times(shown.output);
        if (shown.start_only)
            EXPECT_EQ(out.substr(0, want.size()), want);
        else
            EXPECT_EQ(out, want);
    }
    EXPECT_GE(checked, 9) << "the documents show next to no run";
}

} // namespace
