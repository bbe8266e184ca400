/*
 * Runs the command-line parser, the expected-chip check, the usage text and the option lookup
 * against exact expected results. Parser tests go through one helper, which calls parse_options on
 * deliberately dirtied options while stdout is captured and hands back result, text and options
 * together. A table lists argument lists with the outcome of each; one test walks it and compares
 * the options with start values changed by the row's own function. Rules that cover many option
 * pairs are looped over in separate tests. The usage tests capture printed text in the same way,
 * and the last test varies each name in the parser's own option rows.
 */
#include "cli/cli.h"
#include "usage_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// What one parse gives back, so that a test can check the return value, the printed text and the
// stored options from the same run.
struct Parsed {
    ParseResult result;
    std::string out;
    Options options;
};

// Builds an argv as main would get it: the program name goes in front, so callers list only what
// follows it. The vector is taken by value, so the insertion leaves the caller's list alone.
// Options holds its strings as pointers; pass literals, as the tests here do, so that they are
// still valid when the local argv is gone.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tarnel");
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    // As in main, argv ends with a null pointer that argc does not count: the size passed below
    // comes from args, not from argv. For {"-e"} that is argc 2 with three entries in argv.
    argv.push_back(nullptr);
    // What an earlier parse left must not show through.
    Parsed p{ParseResult::run, "", Options{}};
    // These values are wrong on purpose. A row such as {"-i"} expects erase 0 and a null
    // program_file, so it passes only if parse_options resets the fields itself before reading the
    // arguments.
    p.options.erase = p.options.force = p.options.sum = 1;
    p.options.program_file = p.options.serial = "stale";
    p.options.port_base = 0x278;
    // The capture starts after the options are set up and ends right after the flush, so p.out
    // holds the parser's output and no test messages.
    testing::internal::CaptureStdout();
    p.result = parse_options(static_cast<int>(args.size()), argv.data(), p.options);
    std::fflush(stdout);
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

// A macro and not a constant, so that the compiler can join it to the literal before it in a row.
// The names empty and absent are not in this list: -sim takes empty, but -c refuses it and prints
// this line.
#define CHIP_NAMES_LINE                                                                            \
    "known types: AT89C1051 AT89C1051-5 AT89C2051 AT89C2051-5 AT89C4051 AT89C4051-5 AT89C51 "      \
    "AT89C51-5 AT89C52 AT89C52-5\n"

std::string text(const char* s) {
    return s ? s : "(null)";
}

// Every field, so a case that sets one field too many fails.
void expect_options(const Options& options, const Options& want) {
    // The checks are EXPECT and not ASSERT, so one failing row reports all its differing fields at
    // once. A new string field needs text() around both sides; without it two equal names at
    // different addresses would count as different.
    EXPECT_EQ(options.erase, want.erase);
    EXPECT_EQ(options.program, want.program);
    EXPECT_EQ(options.program_as, want.program_as);
    EXPECT_EQ(text(options.program_file), text(want.program_file));
    EXPECT_EQ(options.read, want.read);
    EXPECT_EQ(text(options.read_file), text(want.read_file));
    EXPECT_EQ(options.verify, want.verify);
    EXPECT_EQ(options.verify_as, want.verify_as);
    EXPECT_EQ(text(options.verify_file), text(want.verify_file));
    EXPECT_EQ(options.lock, want.lock);
    EXPECT_EQ(options.lock_bit1, want.lock_bit1);
    EXPECT_EQ(options.lock_bit2, want.lock_bit2);
    EXPECT_EQ(options.lock_bit3, want.lock_bit3);
    EXPECT_EQ(options.timing, want.timing);
    EXPECT_EQ(options.keep_driver, want.keep_driver);
    EXPECT_EQ(options.remove_requested, want.remove_requested);
    EXPECT_EQ(options.port_base, want.port_base);
    EXPECT_EQ(text(options.sim_type), text(want.sim_type));
    EXPECT_EQ(text(options.sim_state), text(want.sim_state));
    EXPECT_EQ(text(options.sim_trace), text(want.sim_trace));
    EXPECT_EQ(options.show_version, want.show_version);
    EXPECT_EQ(text(options.device), text(want.device));
    EXPECT_EQ(text(options.read_hex_file), text(want.read_hex_file));
    EXPECT_EQ(options.force, want.force);
    EXPECT_EQ(options.inpout, want.inpout);
    EXPECT_EQ(options.blank_check, want.blank_check);
    EXPECT_EQ(text(options.expected_chip), text(want.expected_chip));
    EXPECT_EQ(options.show_help, want.show_help);
    EXPECT_EQ(options.dry_run, want.dry_run);
    EXPECT_EQ(options.loop, want.loop);
    EXPECT_EQ(text(options.serial), text(want.serial));
    EXPECT_EQ(text(options.log_file), text(want.log_file));
    EXPECT_EQ(options.sum, want.sum);
    EXPECT_EQ(options.list_ports, want.list_ports);
    EXPECT_EQ(options.board_check, want.board_check);
    EXPECT_EQ(text(options.trace), text(want.trace));
}

constexpr ParseResult run = ParseResult::run;
constexpr ParseResult usage = ParseResult::usage;
constexpr ParseResult help = ParseResult::help;

// One row of the table: the arguments without the program name, the expected return value, the
// whole expected output and the fields the parse should change.
struct OptionCase {
    std::vector<const char*> args;
    ParseResult result;
    // Compared exactly, so "" means that nothing may be printed. The usage text does not belong
    // here even where the result is usage, since parse_options prints only the messages.
    const char* out;
    std::function<void(Options&)> expect; // applied to the start values
};

// To add a row, set in its last function just the fields that differ from the start values; the
// others are then checked to be untouched. Rows that end in usage still list fields, because the
// parser goes on after an error and keeps what it has accepted.
const std::vector<OptionCase> option_cases = {
    {{}, usage, "", [](Options&) {}},
    {{"-i"}, run, "", [](Options&) {}},
    {{"-x", "foo"},
     usage,
     "error: unknown argument '-x'.\nerror: unknown argument 'foo'.\n",
     [](Options&) {}},
    {{"-e"}, run, "", [](Options& o) { o.erase = 1; }},
    {{"-io", "278"}, run, "", [](Options& o) { o.port_base = 0x278; }},
    {{"-io", "0x3BC"}, run, "", [](Options& o) { o.port_base = 0x3BC; }},
    {{"-io", " 3bc"}, run, "", [](Options& o) { o.port_base = 0x3BC; }},
    // The number is kept even though the option is malformed.
    {{"-io", "378h"},
     usage,
     "error: -io needs numeric argument.\n",
     [](Options& o) { o.port_base = 0x378; }},
    {{"-io", "27Zh"},
     usage,
     "error: -io needs numeric argument.\n",
     [](Options& o) { o.port_base = 0x27; }},
    {{"-io"}, usage, "error: -io needs argument.\n", [](Options&) {}},
    // An empty value is no address (0 would be the DMA controller).
    {{"-io", ""}, usage, "error: -io needs numeric argument.\n", [](Options&) {}},
    // The three registers within 100 to FFFF.
    {{"-io", "100"}, run, "", [](Options& o) { o.port_base = 0x100; }},
    {{"-io", "FFFD"}, run, "", [](Options& o) { o.port_base = 0xFFFD; }},
    // Values are consumed, but an option name is a forgotten value: the
    // option's message, then the name is an option of its own.
    {{"-io", "-e"}, usage, "error: -io needs argument.\n", [](Options& o) { o.erase = 1; }},
    {{"-p", "-e"}, usage, "error: -p needs filename.\n", [](Options& o) { o.erase = 1; }},
    {{"-r", "-i"}, usage, "error: -r needs filename.\n", [](Options&) {}},
    {{"-simstate", "-simtrace", "t.vcd", "-sim", "empty"},
     usage,
     "error: -simstate needs filename.\n",
     [](Options& o) {
         // -simstate meets an option name where its value should be, so sim_state stays null.
         // -simtrace is then read as an option in its own right and takes t.vcd.
         o.sim_trace = "t.vcd";
         o.sim_type = "empty";
     }},
    {{"-r", "-x", "-v", "-E"},
     run,
     "",
     [](Options& o) {
         // Neither -x nor -E is an option name, so both are taken as file names. Compare -r -i
         // above, where the next word is an option and -r is left without a value.
         o.read = 1;
         o.read_file = "-x";
         o.verify = 1;
         o.verify_file = "-E";
     }},
    {{"-dev", "/dev/parport1"}, run, "", [](Options& o) { o.device = "/dev/parport1"; }},
    {{"-F"}, run, "", [](Options& o) { o.force = 1; }},
    // Two options of one role: the first stays, both are named in their order.
    {{"-p", "a.bin", "-ph", "b.hex"},
     usage,
     "error: -p and -ph both name the file to program.\n",
     [](Options& o) {
         // b.hex is consumed along with the refused -ph; otherwise it would be reported as an
         // unknown argument too. program_as keeps its start value because -p came first.
         o.program = 1;
         o.program_file = "a.bin";
     }},
    {{"-ph", "b.hex", "-p", "a.bin"},
     usage,
     "error: -ph and -p both name the file to program.\n",
     [](Options& o) {
         // With the order turned round, -ph wins, and with it the records format. The name and the
         // format must come from the same option.
         o.program = 1;
         o.program_as = ImageInput::records;
         o.program_file = "b.hex";
     }},
    {{"-v", "a.bin", "-vh", "b.hex"},
     usage,
     "error: -v and -vh both name the file to verify against.\n",
     [](Options& o) {
         o.verify = 1;
         o.verify_file = "a.bin";
     }},
    {{"-r", "dump.bin"},
     run,
     "",
     [](Options& o) {
         o.read = 1;
         o.read_file = "dump.bin";
     }},
    // -rh is a dump of its own beside -r.
    {{"-r", "dump.bin", "-rh", "dump.hex"},
     run,
     "",
     [](Options& o) {
         // -rh sets no flag of its own: read is 1 here because of -r. In the row below where -r
         // lacks its filename, -rh alone sets read_hex_file and read stays 0.
         o.read = 1;
         o.read_file = "dump.bin";
         o.read_hex_file = "dump.hex";
     }},
    {{"-rh"}, usage, "error: -rh needs filename.\n", [](Options&) {}},
    {{"-rh", "-e"}, usage, "error: -rh needs filename.\n", [](Options& o) { o.erase = 1; }},
    {{"-r", "-rh", "d.hex"},
     usage,
     "error: -r needs filename.\n",
     [](Options& o) { o.read_hex_file = "d.hex"; }},
    {{"-p"}, usage, "error: -p needs filename.\n", [](Options&) {}},
    {{"-ph"}, usage, "error: -ph needs filename.\n", [](Options&) {}},
    {{"-r"}, usage, "error: -r needs filename.\n", [](Options&) {}},
    {{"-v"}, usage, "error: -v needs filename.\n", [](Options&) {}},
    {{"-vh"}, usage, "error: -v needs filename.\n", [](Options&) {}},
    {{"-l"}, usage, "error: -l needs parameter.\n", [](Options&) {}},
    {{"-l", "x"}, usage, "error: -l needs lock bits 1, 2 or 3.\n", [](Options&) {}},
    {{"-l", "1x"}, usage, "error: -l needs lock bits 1, 2 or 3.\n", [](Options&) {}},
    {{"-l", ""}, usage, "error: -l needs lock bits 1, 2 or 3.\n", [](Options&) {}},
    {{"-l", "11"},
     run,
     "",
     [](Options& o) {
         // Naming a bit twice in one value is harmless: 11 means bit 1, not an error and not the
         // number eleven.
         o.lock = 1;
         o.lock_bit1 = 1;
     }},
    {{"-l", "31"},
     run,
     "",
     [](Options& o) {
         // The value is a set of digits in any order, so 31 asks for bits 3 and 1 and leaves
         // lock_bit2 at 0.
         o.lock = 1;
         o.lock_bit1 = 1;
         o.lock_bit3 = 1;
     }},
    // An option is taken once; -l 12 names both bits.
    {{"-l", "1", "-l", "2"},
     usage,
     "error: -l given twice.\n",
     [](Options& o) {
         // The second -l is refused as a whole, so lock_bit2 stays 0. The two values are not
         // merged.
         o.lock = 1;
         o.lock_bit1 = 1;
     }},
    {{"-install", "-remove", "-t"},
     run,
     "",
     [](Options& o) {
         o.keep_driver = 1;
         o.remove_requested = 1;
         o.timing = 1;
     }},
    {{"--help"}, help, "", [](Options& o) { o.show_help = 1; }},
    {{"-E", "-P", "x"},
     usage,
     "error: unknown argument '-E'.\nerror: unknown argument '-P'.\nerror: unknown argument "
     "'x'.\n",
     [](Options&) {}},
    // The port comes from one of -sim, -dev and -io; the message comes once.
    {{"-sim", "AT89C2051", "-io", "378", "-dev", "d", "-sim", "AT89C52"},
     usage,
     "error: -sim given twice.\nerror: -sim, -dev and -io each choose the port; give one.\n",
     [](Options& o) {
         // The second -sim does not replace the first, yet device is stored although it clashes
         // with -sim. The clash is an error of the whole line and drops no value.
         o.sim_type = "AT89C2051";
         o.device = "d";
     }},
    {{"-io", "3BC", "-dev", "d"},
     usage,
     "error: -sim, -dev and -io each choose the port; give one.\n",
     [](Options& o) {
         o.port_base = 0x3BC;
         o.device = "d";
     }},
    {{"-io", "278", "-io", "3BC"},
     usage,
     "error: -io given twice.\n",
     [](Options& o) { o.port_base = 0x278; }},
    // Several messages come before the one usage text.
    {{"-e", "-io", "zz", "-r"},
     usage,
     "error: -io needs numeric argument.\nerror: -r needs filename.\n",
     [](Options& o) { o.erase = 1; }},
    {{"-sim", "AT89C2051-5", "-simstate", "s.sim", "-simtrace", "t.vcd"},
     run,
     "",
     [](Options& o) {
         o.sim_type = "AT89C2051-5";
         o.sim_state = "s.sim";
         o.sim_trace = "t.vcd";
     }},
    {{"-sim"}, usage, "error: -sim needs chip type.\n", [](Options&) {}},
    {{"-simstate"}, usage, "error: -simstate needs filename.\n", [](Options&) {}},
    {{"-simtrace"}, usage, "error: -simtrace needs filename.\n", [](Options&) {}},
    {{"--version"}, run, "", [](Options& o) { o.show_version = 1; }},
    // InpOut32 is Windows's; here -inpout is no option, and no value either.
    {{"-inpout", "-r", "-inpout"},
     usage,
     "error: unknown argument '-inpout'.\n",
     [](Options& o) {
         // The same word gets two readings. The first -inpout stands where an option is expected
         // and is unknown; the second follows -r and, being no option name on this build, serves
         // as its file name.
         o.read = 1;
         o.read_file = "-inpout";
     }},
    // Any option twice, with a value or without; the first stays.
    {{"-e", "-e"}, usage, "error: -e given twice.\n", [](Options& o) { o.erase = 1; }},
    {{"-r", "a.bin", "-r", "b.bin"},
     usage,
     "error: -r given twice.\n",
     [](Options& o) {
         o.read = 1;
         o.read_file = "a.bin";
     }},
    {{"-vh", "a.hex", "-vh", "b.hex"},
     usage,
     "error: -vh given twice.\n",
     [](Options& o) {
         o.verify = 1;
         o.verify_as = ImageInput::records;
         o.verify_file = "a.hex";
     }},
    // An empty value names nothing.
    {{"-p", ""}, usage, "error: -p needs filename.\n", [](Options&) {}},
    {{"-vh", ""}, usage, "error: -v needs filename.\n", [](Options&) {}},
    {{"-sim", ""}, usage, "error: -sim needs chip type.\n", [](Options&) {}},
    {{"-c", ""}, usage, "error: -c needs chip type.\n", [](Options&) {}},
    {{"-dev", ""}, usage, "error: -dev needs device name.\n", [](Options&) {}},
    {{"-serial", ""}, usage, "error: -serial needs a value.\n", [](Options&) {}},
    {{"-log", ""}, usage, "error: -log needs filename.\n", [](Options&) {}},
    // The usage text asked for: status 0, unless something else is wrong.
    {{"-h"}, help, "", [](Options& o) { o.show_help = 1; }},
    {{"-help", "-e"},
     help,
     "",
     [](Options& o) {
         // Asking for help does not stop the parse: -e after it is still recorded, which is also
         // how a later unknown argument can turn help into usage.
         o.show_help = 1;
         o.erase = 1;
     }},
    {{"-h", "-x"}, usage, "error: unknown argument '-x'.\n", [](Options& o) { o.show_help = 1; }},
    // The self-test works on no chip: an action with it is refused, the first named.
    {{"-t", "-i", "-sim", "AT89C2051", "-trace", "t.vcd"},
     run,
     "",
     [](Options& o) {
         o.timing = 1;
         o.sim_type = "AT89C2051";
         o.trace = "t.vcd";
     }},
    {{"-t", "-F", "-i", "-sim", "AT89C2051"},
     usage,
     "error: -t runs the timing self-test alone; it does not go with -F.\n",
     [](Options& o) {
         // -i and -sim go with the self-test, so the message names -F, the one option here that
         // does not.
         o.timing = 1;
         o.force = 1;
         o.sim_type = "AT89C2051";
     }},
    // The check takes the ways to the port and the traces.
    {{"-check", "-dev", "/dev/parport1", "-trace", "c.vcd", "-i"},
     run,
     "",
     [](Options& o) {
         o.board_check = 1;
         o.device = "/dev/parport1";
         o.trace = "c.vcd";
     }},
    {{"-check", "-sim", "empty", "-simstate", "e.sim", "-simtrace", "s.vcd"},
     run,
     "",
     [](Options& o) {
         o.board_check = 1;
         o.sim_type = "empty";
         o.sim_state = "e.sim";
         o.sim_trace = "s.vcd";
         o.state_at = 4;
         o.trace_at = 6;
     }},
    {{"-trace"}, usage, "error: -trace needs filename.\n", [](Options&) {}},
    {{"-r", "d.bin", "-t", "-e"},
     usage,
     "error: -t runs the timing self-test alone; it does not go with -r.\n",
     [](Options& o) {
         // The first clash is found in the order of the command line, even when it stands before
         // -t: -r is named, and -e gets no message of its own.
         o.timing = 1;
         o.read = 1;
         o.read_file = "d.bin";
         o.erase = 1;
     }},
    // The options whose actions come later are taken and kept.
    {{"-n", "-loop", "-sum"},
     run,
     "",
     [](Options& o) {
         o.dry_run = 1;
         o.loop = 1;
         o.sum = 1;
     }},
    {{"-ports", "-n"},
     run,
     "",
     [](Options& o) {
         // -ports accepts -n, while -t and -check refuse it; the test after this table leaves -n
         // out of the list for -ports for that reason.
         o.list_ports = 1;
         o.dry_run = 1;
     }},
    {{"-serial", "0x7F0:4:serial.txt:le", "-log", "runs.log"},
     run,
     "",
     [](Options& o) {
         // The parser keeps the value as the text it was given; its parts are not split into
         // fields of Options.
         o.serial = "0x7F0:4:serial.txt:le";
         o.log_file = "runs.log";
     }},
    {{"-serial", "-log"},
     usage,
     "error: -serial needs a value.\nerror: -log needs filename.\n",
     [](Options&) {}},
    // -c: a comma list, any case; each name must be a chip's.
    {{"-c", "at89c2051,AT89C52-5"},
     run,
     "",
     [](Options& o) { o.expected_chip = "at89c2051,AT89C52-5"; }},
    {{"-c", "AT89C2051,AT89C99"},
     usage,
     "error: unknown chip type 'AT89C99' for -c.\n" CHIP_NAMES_LINE,
     [](Options&) {}},
    {{"-c", "AT89C2051,"},
     usage,
     "error: unknown chip type '' for -c.\n" CHIP_NAMES_LINE,
     [](Options&) {}},
    // A -sim type, but no chip.
    {{"-c", "empty"},
     usage,
     "error: unknown chip type 'empty' for -c.\n" CHIP_NAMES_LINE,
     [](Options&) {}},
    {{"-c", "AT89C2051-12"},
     usage,
     "error: unknown chip type 'AT89C2051-12' for -c.\n" CHIP_NAMES_LINE,
     [](Options&) {}},
};

// -t, -ports and -check with each option that works on chips or their
// files, and the ones each of them would ignore besides: refused by name.
TEST(ParseOptions, TimingPortsAndCheckGoWithNoAction) {
    using Args = std::vector<std::vector<const char*>>;
    // Options that take a value get one here. Without it the parser would complain about the
    // missing value, and the output would no longer be the single message the test expects.
    Args actions = {{"-e"},      {"-p", "f"},  {"-ph", "f"}, {"-r", "f"},
                    {"-rh", "f"}, {"-v", "f"},  {"-vh", "f"}, {"-l", "1"},
                    {"-b"},      {"-sum"},     {"-loop"},    {"-log", "f"},
                    {"-serial", "7FE:2:s.txt"}};
    // Kept apart from actions because these are refused beside -t and -check but are not in the
    // list for -ports.
    const Args for_the_chip = {{"-c", "AT89C2051"}, {"-F"}, {"-n"}};
    Args timing = actions, ports = actions, check = actions;
    timing.insert(timing.end(), for_the_chip.begin(), for_the_chip.end());
    // The lists differ at the end as well: -ports refuses -check, and -check refuses -t and
    // -remove. With -check in front of -t, the message comes from -check.
    ports.push_back({"-check"});
    check.insert(check.end(), for_the_chip.begin(), for_the_chip.end());
    check.push_back({"-t"});
    check.push_back({"-remove"});
    // refused is a reference to one of the local vectors above, so those must outlive this array.
    const struct {
        const char* option;
        const char* says;
        const Args& refused;
    } alone[] = {{"-t", "runs the timing self-test alone", timing},
                 {"-ports", "lists the ports and ends", ports},
                 {"-check", "runs the board check alone", check}};
    for (const auto& a : alone)
        for (std::vector<const char*> args : a.refused) {
            // Taken before the insertion below, while the refused option is still in front;
            // afterwards args[0] would be the option that refuses it.
            const std::string name = args[0];
            SCOPED_TRACE(std::string(a.option) + " " + name);
            args.insert(args.begin(), a.option);
            const Parsed p = parse(args);
            EXPECT_EQ(p.result, usage);
            // For -t with -p f this spells "error: -t runs the timing self-test alone; it does not
            // go with -p." and a line end. The comparison is exact, so a second message would fail
            // it.
            EXPECT_EQ(p.out, "error: " + std::string(a.option) + " " + a.says +
                                 "; it does not go with " + name + ".\n");
        }
}

// The state file and the trace belong to the simulated board: elsewhere they
// would be ignored, and a run meant for the model would reach a real port.
TEST(ParseOptions, SimulatedBoardFilesGoOnlyWithSim) {
    // The empty list stands for the option with nothing beside it, which is why the trace line
    // below checks for empty before it reads args[0].
    const std::vector<std::vector<const char*>> ports = {
        {}, {"-dev", "/dev/parport0"}, {"-io", "278"}, {"-t"}, {"-ports"}, {"-i"}};
    for (const char* option : {"-simstate", "-simtrace"})
        for (std::vector<const char*> args : ports) {
            SCOPED_TRACE(std::string(option) + " " + (args.empty() ? "" : args[0]));
            args.insert(args.begin(), {option, "f"});
            const Parsed p = parse(args);
            EXPECT_EQ(p.result, usage);
            EXPECT_EQ(p.out, "error: " + std::string(option) +
                                 " works on the simulated board; it goes only with -sim.\n");
        }
    // The messages come in a fixed order, -simstate first, although -simtrace is given first here.
    const Parsed both = parse({"-simtrace", "t.vcd", "-e", "-simstate", "s.sim"});
    EXPECT_EQ(both.out, "error: -simstate works on the simulated board; it goes only with -sim.\n"
                        "error: -simtrace works on the simulated board; it goes only with -sim.\n");
    // -sim comes last and still counts, so whether it is present can be judged only after all
    // arguments have been read.
    const Parsed with_sim = parse({"-simtrace", "t.vcd", "-simstate", "s.sim", "-sim", "empty"});
    EXPECT_EQ(with_sim.result, ParseResult::run);
    EXPECT_EQ(with_sim.out, "");
}

// A name without a suffix matches its chip at 12 and at 5 volts; with -5 it matches at 5 only. In
// a list each name carries its own suffix: AT89C52,AT89C2051-5 refuses an AT89C2051 at 12 volts
// but takes an AT89C52 at 5.
TEST(ExpectedChip, MatchesNameVoltageAndList) {
    struct Case {
        const char* list;
        // The chip's name without the -5 suffix, since the voltage is passed separately in volts.
        const char* held;
        int volts;
        bool match;
    };
    const Case cases[] = {
        {"AT89C2051", "AT89C2051", 12, true},
        {"AT89C2051", "AT89C2051", 5, true},
        {"AT89C2051-5", "AT89C2051", 5, true},
        {"AT89C2051-5", "AT89C2051", 12, false},
        {"at89c2051-5", "AT89C2051", 5, true},
        {"at89C51", "AT89C51", 12, true},
        // One name is no prefix of another.
        {"AT89C51", "AT89C52", 12, false},
        {"AT89C5", "AT89C51", 12, false},
        {"AT89C52,AT89C2051-5", "AT89C2051", 5, true},
        {"AT89C52,AT89C2051-5", "AT89C2051", 12, false},
        {"AT89C52,AT89C2051-5", "AT89C52", 5, true},
        {"AT89C1051,AT89C4051", "AT89C2051", 12, false},
        // A socket with no chip the tool knows matches nothing.
        {"AT89C2051", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.held + " " + std::to_string(c.volts));
        EXPECT_EQ(expected_chip_matches(c.list, c.held, c.volts), c.match);
    }
}

TEST(ParseOptions, TableOfCases) {
    for (const OptionCase& c : option_cases) {
        // Each argument is shown in brackets so that an empty value or a leading blank can be seen
        // in a failure: [-io] [ 3bc].
        std::string line;
        for (const char* a : c.args)
            line += std::string(" [") + a + "]";
        SCOPED_TRACE("tarnel" + line);
        Parsed p = parse(c.args);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.out, c.out);
        // Built afresh and not from p.options, so a stale value that survives the parse shows up
        // as a difference. The default port address is set separately, before the row makes its
        // changes.
        Options want{};
        want.port_base = default_port_base;
        c.expect(want);
        expect_options(p.options, want);
    }
}

// A refused address is not taken.
TEST(ParseOptions, PortAddressesOutsideTheRange) {
    // The base needs room for two more registers: FFFD ends at FFFF, while FFFE would run past it.
    // 10378 must not lose its top digit and pass as 378. Signed values are refused with this
    // message too, even +378, whose digits alone would be in range.
    for (const char* value : {"FF", "FFFE", "10378", "123456789", "-123456789", "+378", " -1"}) {
        SCOPED_TRACE(value);
        Parsed p = parse({"-io", value});
        EXPECT_EQ(p.result, usage);
        EXPECT_EQ(p.out, std::string("error: -io ") + value +
                             " is not a parallel port address (100 to FFFD).\n");
        // Unlike 378h in the table, where the digits read so far are stored, a value outside the
        // range leaves the default in place.
        EXPECT_EQ(p.options.port_base, default_port_base);
    }
}

TEST(ParseOptions, UnknownSimTypeListsTheKnownOnes) {
    Parsed p = parse({"-sim", "AT89C9999"});
    EXPECT_EQ(p.result, usage);
    const std::string first = "error: unknown chip type 'AT89C9999' for -sim.\n";
    // Fatal, because the search below starts after this line and would mean nothing if the output
    // began differently.
    ASSERT_EQ(p.out.substr(0, first.size()), first);
    for (const char* name : {"AT89C1051", "AT89C52-5", "empty", "absent"})
        EXPECT_NE(p.out.find(name, first.size()), std::string::npos) << name;
    EXPECT_EQ(p.options.sim_type, nullptr);
}

TEST(Usage, FixedLinesThenTheAddedOptions) {
    testing::internal::CaptureStdout();
    print_usage();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string fixed = usage_options;
    const std::string head = usage_head;
    // rfind with position 0 can match only at the start, so this tests how the text begins without
    // searching the rest.
    ASSERT_EQ(out.rfind("tarnel ", 0), 0u);
    const size_t second_line = out.find('\n') + 1;
    EXPECT_EQ(out.substr(second_line, head.size()), head);
    const size_t at = out.find(fixed);
    ASSERT_NE(at, std::string::npos);
    // Two licence lines between the header and the syntax line.
    const std::string between =
        out.substr(second_line + head.size(), at - second_line - head.size());
    EXPECT_EQ(std::count(between.begin(), between.end(), '\n'), 2);
    // Added options follow in the same layout: two blanks, name, description at column 16.
    std::string rest = out.substr(at + fixed.size());
    ASSERT_FALSE(rest.empty());
    size_t pos = 0;
    while (pos < rest.size()) {
        const size_t end = rest.find('\n', pos);
        // This must stop the test: npos + 1 wraps to 0, and the loop would start again from the
        // first line without end.
        ASSERT_NE(end, std::string::npos);
        const std::string line = rest.substr(pos, end - pos);
        SCOPED_TRACE(line);
        // Also fatal, since line[16] is read below. Columns count from 0: "  -dev device   " fills
        // columns 0 to 15, and the description starts at 16. A continuation line passes as well,
        // with blanks up to there.
        ASSERT_GT(line.size(), 16u);
        EXPECT_EQ(line.substr(0, 2), "  ");
        EXPECT_NE(line[16], ' ');
        EXPECT_EQ(line[15], ' ');
        pos = end + 1;
    }
    // Each option added later follows the ones before it.
    const size_t force = rest.find(usage_force);
    EXPECT_NE(force, std::string::npos);
    const size_t read_hex = rest.find(usage_read_hex);
    // Needed beside the order check: npos is the largest size_t, so a missing line would count as
    // coming after force.
    EXPECT_NE(read_hex, std::string::npos);
    EXPECT_GT(read_hex, force);
    const size_t ports = rest.find("  -ports        List the parallel ports of this machine\n");
    const size_t check = rest.find("  -check        ");
    EXPECT_GT(check, ports);
    const std::string trace =
        "  -trace f      Write the port's registers, as the run drives them, to VCD file f\n";
    // Guards the subtraction below, which would wrap round for a text shorter than the expected
    // last line.
    ASSERT_GE(rest.size(), trace.size());
    EXPECT_EQ(rest.substr(rest.size() - trace.size()), trace);
    EXPECT_NE(ports, std::string::npos);
    // -t and --help are accepted by the parser but are not advertised. The blank after -t keeps
    // -trace from matching.
    EXPECT_EQ(out.find("-t "), std::string::npos);
    EXPECT_EQ(out.find("--help"), std::string::npos);
    // The ways to the port this system has.
    EXPECT_NE(rest.find("  -dev device   "), std::string::npos);
    EXPECT_EQ(out.find("-inpout"), std::string::npos);
    EXPECT_EQ(out.find(usage_giveio), std::string::npos);
}

// The Windows text is the seed's, byte for byte, then the added options.
TEST(Usage, WindowsTextInFull) {
    testing::internal::CaptureStdout();
    // The platform is an argument here, so the Windows text can be checked from a build for
    // another system.
    print_usage_for(on_windows);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Uses the version macro, so a new version number does not break the comparison.
    const std::string version =
        std::string("tarnel ") + TARNEL_VERSION + ", FP51 flash programmer software\n";
    const std::string licence = "Free software under the MIT licence; see the file LICENSE.txt.\n"
                                "This program comes with ABSOLUTELY NO WARRANTY.\n";
    const std::string added =
        "  -inpout       Reach the port through InpOut32's inpout32.dll\n"
        "  -sim type     Use the simulated board with a chip of this type\n"
        "                (AT89C1051 ... AT89C52, -5 variants, empty, absent)\n"
        "  -simstate f   Keep the simulated chip in file f between runs\n"
        "  -simtrace f   Write the simulated port traffic to VCD file f\n"
        "  --version     Show the version and exit\n" +
        std::string(usage_force) + "  -b            Check that the flash is blank\n";
    // The parts in printed order. They are compared as one prefix, so a changed blank or a swapped
    // line fails; what follows this prefix is checked only for -rh being present and -dev absent.
    const std::string start = version + usage_head + licence + usage_options + usage_giveio + added;
    ASSERT_GE(out.size(), start.size());
    EXPECT_EQ(out.substr(0, start.size()), start);
    const size_t read_hex = out.find(usage_read_hex, start.size());
    EXPECT_NE(read_hex, std::string::npos);
    EXPECT_EQ(out.find("-dev"), std::string::npos);
}

} // namespace

namespace {

// Every option of this build is found by its name and by nothing near it: a
// character more or less, one changed, another case.
TEST(OptionLookup, EachNameAndNothingNearIt) {
#if defined(_WIN32)
    // A platform is a bit that is tested against the exists_on mask of each row, so one row can
    // belong to several systems.
    const Platform build = on_windows;
#else
    const Platform build = on_linux;
#endif
    size_t count = 0;
    const OptionRow* rows = option_rows(&count);
    for (size_t r = 0; r < count; ++r) {
        const std::string name = rows[r].name;
        SCOPED_TRACE(name);
        // A row for another system must not be found: its name is in the list but is no option on
        // this build.
        EXPECT_EQ(is_option_name(name.c_str()), (rows[r].exists_on & build) != 0);
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string changed = name;
        // The last character becomes z, or y if it was z already, so the result is sure to differ
        // from the name.
        changed.back() = changed.back() == 'z' ? 'y' : 'z';
        for (const std::string& near :
             {name + "x", name + name, name.substr(0, name.size() - 1), changed, upper,
              name.substr(1), " " + name}) {
            // A near miss can be a real option: -rh without its last character is -r. The expected
            // answer is therefore worked out by comparing with all rows, not assumed to be false.
            bool is_another = false;
            for (size_t o = 0; o < count; ++o)
                is_another |= near == rows[o].name && (rows[o].exists_on & build);
            EXPECT_EQ(is_option_name(near.c_str()), is_another) << near;
        }
    }
    // Two inputs that no row leads to: the empty string, and one much longer than an option name
    // but made of the character that options start with.
    EXPECT_FALSE(is_option_name(""));
    EXPECT_FALSE(is_option_name(std::string(1000, '-').c_str()));
}

} // namespace
