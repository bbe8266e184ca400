// tarnel_main run again and again in one process, as a program that links
// it would: each run on its own chip, options and files must end as the same
// run does in a process of its own, whatever ran before it.
#include "cli/cli.h"
#include "platform/terminal.h"
#include "run_tarnel.h"
#include "sim_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool interrupt_at_progress = false;

} // namespace

// Stands in for the platform's own, which is linked after it: the same answer,
// and once armed, Ctrl-C as a progress line starts.
int os_stdout_is_terminal() {
    if (interrupt_at_progress) {
        interrupt_at_progress = false;
        std::raise(SIGINT);
    }
    return isatty(STDOUT_FILENO) ? 1 : 0;
}

namespace {

using Args = std::vector<std::string>;

// Ends each run's output in a linked child: never part of tarnel's own.
const char separator = '\x1e';

struct Outcome {
    std::string out;
    int status;
};

class OneProcess : public testing::Test {
  protected:
    const std::string firmware = random_bytes(2000, 11);
    const std::string held = random_bytes(300, 12); // what the AT89C52 holds at 0

    // A folder with the files the runs start from; the AT89C52's state
    // file holds `held`, put there by a run of its own.
    std::string prepared() const {
        const std::string folder = make_temp_dir();
        write_file(folder + "/a.bin", firmware);
        write_file(folder + "/held.bin", held);
        const RunResult r =
            run_tarnel({"-sim", "AT89C52", "-simstate", "B.state", "-p", "held.bin"}, folder);
        EXPECT_EQ(r.status, 0) << r.out;
        return folder;
    }

    // Each run in a process of its own: the built tarnel.
    static std::vector<Outcome> alone(const std::vector<Args>& runs, const std::string& folder) {
        std::vector<Outcome> outcomes;
        for (const Args& args : runs) {
            const RunResult r = run_tarnel(args, folder);
            outcomes.push_back({r.out, r.status});
        }
        return outcomes;
    }

    // All the runs one after the other in one child that links tarnel_main;
    // `before` runs in the child just before the first.
    static std::vector<Outcome> together(const std::vector<Args>& runs, const std::string& folder,
                                         void (*before)() = nullptr) {
        const RunResult child = run_in_child([&] {
            if (chdir(folder.c_str()) != 0)
                return 126;
            if (before)
                before();
            for (const Args& args : runs) {
                std::vector<std::string> words = {"tarnel"};
                words.insert(words.end(), args.begin(), args.end());
                std::vector<char*> argv;
                for (std::string& w : words)
                    argv.push_back(&w[0]);
                argv.push_back(nullptr);
                const int status = tarnel_main(static_cast<int>(words.size()), argv.data());
                std::printf("%c%d\n", separator, status);
                std::fflush(stdout);
            }
            return 0;
        });
        EXPECT_EQ(child.status, 0) << child.out;
        std::vector<Outcome> outcomes;
        size_t from = 0;
        for (size_t at; (at = child.out.find(separator, from)) != std::string::npos;) {
            const size_t end = child.out.find('\n', at);
            outcomes.push_back(
                {child.out.substr(from, at - from), std::stoi(child.out.substr(at + 1, end - at))});
            from = end + 1;
        }
        EXPECT_EQ(outcomes.size(), runs.size()) << child.out;
        return outcomes;
    }

    static void expect_same(const std::vector<Outcome>& got, const std::vector<Outcome>& want,
                            const std::vector<Args>& runs) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(testing::PrintToString(runs[i]));
            EXPECT_EQ(got[i].out, want[i].out);
            EXPECT_EQ(got[i].status, want[i].status);
        }
    }
};

const RunChip at89c2051 = {"AT89C2051", "1E 21 FF", "AT89C2051", 12, 2048};
const RunChip at89c52 = {"AT89C52", "1E 52 FF", "AT89C52", 12, 8192};

const std::vector<Args> three_runs = {
    {"-sim", "AT89C2051", "-simstate", "A.state", "-e", "-p", "a.bin", "-v", "a.bin"},
    {"-sim", "AT89C52", "-simstate", "B.state", "-r", "dump.bin", "-c", "AT89C52"},
    // After a -c for another chip and a dump: neither may linger.
    {"-sim", "AT89C2051", "-i"},
};

TEST_F(OneProcess, EachRunAsIfAlone) {
    const std::string linked = prepared();
    const std::string apart = prepared();
    const std::vector<Outcome> got = together(three_runs, linked);
    expect_same(got, alone(three_runs, apart), three_runs);

    // What each run must do, so that two equally wrong ways cannot agree.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].out, chip_lines(at89c2051) + "Erasing flash\nPrograming a.bin into flash\n" +
                              "filesize: 2000\n" + percents(2000) +
                              "Verifying with a.bin\nflash and file are identical\n");
    EXPECT_EQ(got[1].out, chip_lines(at89c52) + "Reading flash and writing to dump.bin\n");
    EXPECT_EQ(got[2].out, chip_lines(at89c2051));
    for (const Outcome& o : got)
        EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(read_file(linked + "/dump.bin") == held + std::string(8192 - held.size(), '\xFF'));
    // The files each run left: the same as the runs apart left.
    for (const char* name : {"A.state", "B.state", "dump.bin", "a.bin"})
        EXPECT_TRUE(read_file(linked + "/" + name) == read_file(apart + "/" + name)) << name;
}

// Ctrl-C in the middle of the first run: that run ends interrupted, and the
// flag the signal raised is gone for the runs after it. Disabled while
// os_watch_interrupts leaves the flag of an earlier run raised: every later
// run of the process then stops as it starts. The signal comes from
// the start of the run's first progress line, so it lands inside the run
// however fast the machine is.
void interrupt_at_first_progress() {
    // As a foreground shell leaves it, even when the tests run in the background.
    std::signal(SIGINT, SIG_DFL);
    interrupt_at_progress = true;
}

TEST_F(OneProcess, AnInterruptedRunDoesNotInterruptTheNext) {
    const std::string linked = prepared();
    const std::string apart = prepared();
    const std::vector<Outcome> got = together(three_runs, linked, interrupt_at_first_progress);
    ASSERT_EQ(got.size(), 3u);
    const std::string stop = "; the flash is partly programmed\n";
    ASSERT_GE(got[0].out.size(), stop.size());
    EXPECT_EQ(got[0].out.substr(got[0].out.size() - stop.size()), stop) << got[0].out;
    EXPECT_NE(got[0].out.find("error: interrupted while programming byte 0x"), std::string::npos)
        << got[0].out;
    EXPECT_EQ(got[0].status, 1);
    EXPECT_TRUE(read_file(linked + "/a.bin") == firmware);

    const std::vector<Args> rest(three_runs.begin() + 1, three_runs.end());
    expect_same({got.begin() + 1, got.end()}, alone(rest, apart), rest);
    EXPECT_TRUE(read_file(linked + "/dump.bin") == read_file(apart + "/dump.bin"));
}

} // namespace
