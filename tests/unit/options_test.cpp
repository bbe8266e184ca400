/*
 * Checks how command lines become an Options value and messages, and how the usage text is laid
 * out. The parse tests pass their arguments through one helper, which fills a shared Options and
 * returns the usage flag with the captured output. A table pairs argument lists with the exact
 * messages and a function that turns default options into the expected ones; every case is then
 * compared field by field. Separate tests cover refused port addresses, unknown chip types and the
 * usage text. Since the options are shared, they must be examined before the next parse.
 */
#include "cli/cli.h"
#include "usage_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// What the last parse filled.
Options options;

// What one parse gave back besides the options; a nonzero `show_usage` asks for the usage text.
struct Parsed {
    int show_usage;
    std::string out;
};

// Builds an argument vector as main would get it: the program name first and a null pointer after
// the last argument. The count leaves out that null, so {"-e"} gives a count of 2 and three
// pointers.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tarnel");
    std::vector<char*> argv;
    // The pointer array ends with this call, but the strings belong to the caller. Options can
    // therefore be compared afterwards even where they point into an argument.
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int usage = parse_options(static_cast<int>(args.size()), argv.data(), options);
    // Pushes out buffered text while the capture is still active.
    std::fflush(stdout);
    return {usage, testing::internal::GetCapturedStdout()};
}

// Makes strings compare by content instead of by address, and keeps a null pointer from reaching
// std::string. A null also stays distinct from an empty string, so an unset file name differs from
// an empty one.
std::string text(const char* s) {
    return s ? s : "(null)";
}

// Every field, so a case that sets one field too many fails.
void expect_options(const Options& want) {
    // A field added to Options needs a line here too, or the table will not notice when it is set
    // wrongly.
    EXPECT_EQ(options.erase, want.erase);
    EXPECT_EQ(options.program_binary, want.program_binary);
    EXPECT_EQ(options.program_hex, want.program_hex);
    EXPECT_EQ(text(options.program_file), text(want.program_file));
    EXPECT_EQ(options.read, want.read);
    EXPECT_EQ(text(options.read_file), text(want.read_file));
    EXPECT_EQ(options.verify_binary, want.verify_binary);
    EXPECT_EQ(options.verify_hex, want.verify_hex);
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
}

// One command line without the program name, and all it should lead to. `out` is the complete
// output, so an unexpected extra message fails the case.
struct OptionCase {
    std::vector<const char*> args;
    int show_usage;
    const char* out;
    std::function<void(Options&)> expect; // applied to the start values
};

// Cases that fail still list the fields set along the way, because parsing continues after an
// error. In "-e -io zz -r" both faulty options are reported and the erase request is kept.
const std::vector<OptionCase> option_cases = {
    {{}, 1, "", [](Options&) {}},
    {{"-i"}, 0, "", [](Options&) {}},
    {{"-x", "foo"},
     1,
     "error: unknown argument '-x'.\nerror: unknown argument 'foo'.\n",
     [](Options&) {}},
    {{"-e"}, 0, "", [](Options& o) { o.erase = 1; }},
    {{"-io", "278"}, 0, "", [](Options& o) { o.port_base = 0x278; }},
    {{"-io", "0x3BC"}, 0, "", [](Options& o) { o.port_base = 0x3BC; }},
    {{"-io", " 3bc"}, 0, "", [](Options& o) { o.port_base = 0x3BC; }},
    // The number is kept even though the option is malformed.
    {{"-io", "378h"},
     1,
     "error: -io needs numeric argument.\n",
     [](Options& o) { o.port_base = 0x378; }},
    {{"-io", "27Zh"},
     1,
     "error: -io needs numeric argument.\n",
     [](Options& o) { o.port_base = 0x27; }},
    {{"-io"}, 1, "error: -io needs argument.\n", [](Options&) {}},
    // An empty value is no address (0 would be the DMA controller).
    {{"-io", ""}, 1, "error: -io needs numeric argument.\n", [](Options&) {}},
    // The three registers within 100 to FFFF.
    {{"-io", "100"}, 0, "", [](Options& o) { o.port_base = 0x100; }},
    {{"-io", "FFFD"}, 0, "", [](Options& o) { o.port_base = 0xFFFD; }},
    // Values are consumed, but an option name is a forgotten value: the
    // option's message, then the name is an option of its own.
    {{"-io", "-e"}, 1, "error: -io needs argument.\n", [](Options& o) { o.erase = 1; }},
    {{"-p", "-e"}, 1, "error: -p needs filename.\n", [](Options& o) { o.erase = 1; }},
    {{"-r", "-i"}, 1, "error: -r needs filename.\n", [](Options&) {}},
    {{"-simstate", "-simtrace", "t.vcd"},
     1,
     "error: -simstate needs filename.\n",
     [](Options& o) { o.sim_trace = "t.vcd"; }},
    {{"-r", "-x", "-v", "-E"},
     0,
     "",
     [](Options& o) {
         // "-x" and "-E" are not option names, so they are taken as file names. The match is exact
         // and case matters: "-e" in the same place would count as a forgotten value.
         o.read = 1;
         o.read_file = "-x";
         o.verify_binary = 1;
         o.verify_file = "-E";
     }},
    {{"-dev", "/dev/parport1"}, 0, "", [](Options& o) { o.device = "/dev/parport1"; }},
    {{"-F"}, 0, "", [](Options& o) { o.force = 1; }},
    {{"-p", "a.bin", "-ph", "b.hex"},
     0,
     "",
     [](Options& o) {
         // The later of -p and -ph wins completely: the binary flag is back at 0 and the file name
         // is replaced.
         o.program_hex = 1;
         o.program_file = "b.hex";
     }},
    {{"-ph", "b.hex", "-p", "a.bin"},
     0,
     "",
     [](Options& o) {
         // The same two options in the other order, so neither form has a fixed priority.
         o.program_binary = 1;
         o.program_file = "a.bin";
     }},
    {{"-v", "a.bin", "-vh", "b.hex"},
     0,
     "",
     [](Options& o) {
         // Verifying follows the same rule: the last format and file replace the earlier ones.
         o.verify_hex = 1;
         o.verify_file = "b.hex";
     }},
    {{"-r", "dump.bin"},
     0,
     "",
     [](Options& o) {
         o.read = 1;
         o.read_file = "dump.bin";
     }},
    // -rh is a dump of its own beside -r.
    {{"-r", "dump.bin", "-rh", "dump.hex"},
     0,
     "",
     [](Options& o) {
         // Unlike -p and -ph, the two read options do not displace each other, and -rh leaves the
         // `read` flag to -r.
         o.read = 1;
         o.read_file = "dump.bin";
         o.read_hex_file = "dump.hex";
     }},
    {{"-rh"}, 1, "error: -rh needs filename.\n", [](Options&) {}},
    {{"-rh", "-e"}, 1, "error: -rh needs filename.\n", [](Options& o) { o.erase = 1; }},
    {{"-r", "-rh", "d.hex"},
     1,
     "error: -r needs filename.\n",
     [](Options& o) { o.read_hex_file = "d.hex"; }},
    {{"-p"}, 1, "error: -p needs filename.\n", [](Options&) {}},
    {{"-ph"}, 1, "error: -ph needs filename.\n", [](Options&) {}},
    {{"-r"}, 1, "error: -r needs filename.\n", [](Options&) {}},
    {{"-v"}, 1, "error: -v needs filename.\n", [](Options&) {}},
    {{"-vh"}, 1, "error: -v needs filename.\n", [](Options&) {}},
    {{"-l"}, 1, "error: -l needs parameter.\n", [](Options&) {}},
    {{"-l", "x"}, 1, "error: -l needs lock bits 1, 2 or 3.\n", [](Options&) {}},
    {{"-l", "1x"}, 1, "error: -l needs lock bits 1, 2 or 3.\n", [](Options&) {}},
    {{"-l", ""}, 1, "error: -l needs lock bits 1, 2 or 3.\n", [](Options&) {}},
    {{"-l", "11"},
     0,
     "",
     [](Options& o) {
         // The parameter is a row of digits, not a number: "11" names bit 1 twice, which is the
         // same as once.
         o.lock = 1;
         o.lock_bit1 = 1;
     }},
    {{"-l", "31"},
     0,
     "",
     [](Options& o) {
         // The digits may come in any order, and bit 2 stays clear because it is not named.
         o.lock = 1;
         o.lock_bit1 = 1;
         o.lock_bit3 = 1;
     }},
    // Lock bits accumulate over repeated options.
    {{"-l", "1", "-l", "2"},
     0,
     "",
     [](Options& o) {
         o.lock = 1;
         o.lock_bit1 = 1;
         o.lock_bit2 = 1;
     }},
    {{"-install", "-remove", "-t"},
     0,
     "",
     [](Options& o) {
         // -install and -remove are accepted together and each sets its own field.
         o.keep_driver = 1;
         o.remove_requested = 1;
         o.timing = 1;
     }},
    {{"--help"}, 1, "", [](Options&) {}},
    {{"-E", "-P", "x"},
     1,
     "error: unknown argument '-E'.\nerror: unknown argument '-P'.\nerror: unknown argument "
     "'x'.\n",
     [](Options&) {}},
    // The port comes from one of -sim, -dev and -io; the message comes once.
    {{"-sim", "AT89C2051", "-io", "378", "-dev", "d", "-sim", "AT89C52"},
     1,
     "error: -sim, -dev and -io each choose the port; give one.\n",
     [](Options& o) {
         // The conflict does not stop the parse. The second -sim replaces AT89C2051 with AT89C52,
         // and the device name is stored as well.
         o.sim_type = "AT89C52";
         o.device = "d";
     }},
    {{"-io", "278", "-io", "3BC"}, 0, "", [](Options& o) { o.port_base = 0x3BC; }},
    // Several messages come before the one usage text.
    {{"-e", "-io", "zz", "-r"},
     1,
     "error: -io needs numeric argument.\nerror: -r needs filename.\n",
     [](Options& o) { o.erase = 1; }},
    {{"-sim", "AT89C2051-5", "-simstate", "s.sim", "-simtrace", "t.vcd"},
     0,
     "",
     [](Options& o) {
         // The "-5" suffix is part of the chip type and is kept in the stored name.
         o.sim_type = "AT89C2051-5";
         o.sim_state = "s.sim";
         o.sim_trace = "t.vcd";
     }},
    {{"-sim"}, 1, "error: -sim needs chip type.\n", [](Options&) {}},
    {{"-simstate"}, 1, "error: -simstate needs filename.\n", [](Options&) {}},
    {{"-simtrace"}, 1, "error: -simtrace needs filename.\n", [](Options&) {}},
    {{"--version"}, 0, "", [](Options& o) { o.show_version = 1; }},
    // InpOut32 is Windows's; here -inpout is no option, and no value either.
    {{"-inpout", "-r", "-inpout"},
     1,
     "error: unknown argument '-inpout'.\n",
     [](Options& o) {
         // The first -inpout is reported as unknown. The second follows -r and, being no option
         // name here, becomes its file name.
         o.read = 1;
         o.read_file = "-inpout";
     }},
};

// Runs the table in order on the same shared options. A case therefore also fails if a field set
// by an earlier one survives into its parse.
TEST(ParseOptions, TableOfCases) {
    for (const OptionCase& c : option_cases) {
        std::string line;
        // The brackets make an empty argument visible in a failure message, where it reads "[]".
        for (const char* a : c.args)
            line += std::string(" [") + a + "]";
        SCOPED_TRACE("tarnel" + line);
        Parsed p = parse(c.args);
        // Compares truth values, so any nonzero result counts as a request for usage.
        EXPECT_EQ(p.show_usage != 0, c.show_usage != 0);
        EXPECT_EQ(p.out, c.out);
        // Starts with zeros and null pointers; the port base is the one field set apart from that
        // before the case adds its changes.
        Options want{};
        want.port_base = default_port_base;
        c.expect(want);
        expect_options(want);
    }
}

// A refused address is not taken.
TEST(ParseOptions, PortAddressesOutsideTheRange) {
    // FF lies just below the range and FFFE just above, as its third register would be at 10000.
    // 10378 would turn into the valid 0378 if cut to 16 bits, and the nine-digit values do not fit
    // in 32 bits. A sign is refused even before an address that is in range, as in "+378", and
    // also after a blank.
    for (const char* value : {"FF", "FFFE", "10378", "123456789", "-123456789", "+378", " -1"}) {
        SCOPED_TRACE(value);
        Parsed p = parse({"-io", value});
        EXPECT_TRUE(p.show_usage);
        EXPECT_EQ(p.out, std::string("error: -io ") + value +
                             " is not a parallel port address (100 to FFFD).\n");
        // The default remains, since a number outside the range is not stored, unlike the
        // malformed "378h" in the table.
        EXPECT_EQ(options.port_base, default_port_base);
    }
}

TEST(ParseOptions, UnknownSimTypeListsTheKnownOnes) {
    Parsed p = parse({"-sim", "AT89C9999"});
    EXPECT_TRUE(p.show_usage);
    const std::string first = "error: unknown chip type 'AT89C9999' for -sim.\n";
    // Has to hold before the search below, which starts behind this message and so looks in the
    // list alone.
    ASSERT_EQ(p.out.substr(0, first.size()), first);
    // A sample of the list: a plain type, one with a suffix, and the two names that are not chip
    // types.
    for (const char* name : {"AT89C1051", "AT89C52-5", "empty", "absent"})
        EXPECT_NE(p.out.find(name, first.size()), std::string::npos) << name;
    // An unknown type is not stored, so no later step can take it for a choice of port.
    EXPECT_EQ(options.sim_type, nullptr);
}

// Walks through the output from top to bottom: the program line, the fixed head, two lines, the
// fixed options, and then the added ones. Each position is derived from the one before, so a
// failed search ends the test before its result is used as an offset.
TEST(Usage, FixedLinesThenTheAddedOptions) {
    testing::internal::CaptureStdout();
    print_usage();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string fixed = usage_options;
    const std::string head = usage_head;
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    ASSERT_EQ(out.rfind("tarnel ", 0), 0u);
    // The rest of the first line is skipped without a check.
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
    // Every added line must end in a newline, the last one included, or the search for its end
    // fails.
    while (pos < rest.size()) {
        const size_t end = rest.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = rest.substr(pos, end - pos);
        SCOPED_TRACE(line);
        // Makes index 16 valid and the description nonempty. Columns 0 and 1 are blank, the name
        // starts after them, column 15 is blank and the description begins at 16, so a name has at
        // most 13 characters.
        ASSERT_GT(line.size(), 16u);
        EXPECT_EQ(line.substr(0, 2), "  ");
        EXPECT_NE(line[16], ' ');
        EXPECT_EQ(line[15], ' ');
        pos = end + 1;
    }
    // Each option added later follows the ones before it.
    const size_t force = rest.find(usage_force);
    EXPECT_NE(force, std::string::npos);
    const std::string read_hex = usage_read_hex;
    // Guards the subtraction below, which would wrap around if the rest were shorter than the text
    // sought.
    ASSERT_GE(rest.size(), read_hex.size());
    // The -rh text has to be the very end of the output, so an option added after it needs this
    // check moved to the new last one.
    EXPECT_EQ(rest.substr(rest.size() - read_hex.size()), read_hex);
    // The parser accepts -t and --help, but the usage text does not mention them.
    EXPECT_EQ(out.find("-t "), std::string::npos);
    EXPECT_EQ(out.find("--help"), std::string::npos);
    // The ways to the port this system has.
    EXPECT_NE(rest.find("  -dev device   "), std::string::npos);
    // Matches the table, where -inpout is an unknown argument on this system.
    EXPECT_EQ(out.find("-inpout"), std::string::npos);
}

} // namespace
