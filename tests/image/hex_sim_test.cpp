// The whole tool on the simulated board: a HEX or S-record file from each
// outside tool is erased over, programmed, verified and read back on every
// chip it fits, and the tools read the tool's own HEX dump.
#include "image_test_util.h"
#include "scratch_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string fixtures = IMAGE_FIXTURES;
const std::string examples = EXAMPLES_DIR;

// The type is passed to -sim, and flash_size is the exact length a read-back must have.
struct Chip {
    const char* type;
    size_t flash_size;
};

// Each entry runs every TEST_P below once. A -5 type has the same flash size as its plain
// namesake.
const Chip chips[] = {{"AT89C1051", 1024},   {"AT89C2051", 2048},   {"AT89C4051", 4096},
                      {"AT89C51", 4096},     {"AT89C52", 8192},     {"AT89C1051-5", 1024},
                      {"AT89C2051-5", 2048}, {"AT89C4051-5", 4096}, {"AT89C51-5", 4096},
                      {"AT89C52-5", 8192}};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(const Chip& chip, std::ostream* os) {
    *os << chip.type;
}

// Each run_tarnel() call is a run of its own, and the state file carries the chip's contents from
// one to the next. That is what lets a second run read back what the first one programmed.
class SimulatedChip : public ScratchTest, public testing::WithParamInterface<Chip> {
  protected:
    void SetUp() override {
        // A new, erased chip of the run's type.
        state = path("chip.sim");
        // The lone HEX end record names no bytes, which leaves the whole flash erased.
        write_file(state, "chip " + std::string(GetParam().type) + "\nflash\n:00000001FF\n");
        // No action is asked for, so this only shows whether the board answers. The message is
        // looked for before the status is asserted, so a silent board skips the test instead of
        // failing it.
        const RunResult probe = run_tarnel({"-sim", GetParam().type, "-simstate", state});
        if (probe.out.find("FP51 hardware not found") != std::string::npos)
            GTEST_SKIP() << "the simulated board does not answer yet";
        ASSERT_EQ(probe.status, 0) << probe.out;
    }
    // Erases, programs and verifies `hex`, then reads the chip back in a
    // second run and compares it with `binary` followed by erased flash.
    void program_and_read_back(const std::string& hex, const std::string& binary) {
        const Chip& chip = GetParam();
        // -e is needed since a test may call this several times on one chip, which then still
        // holds the previous file.
        const RunResult write =
            run_tarnel({"-sim", chip.type, "-simstate", state, "-e", "-ph", hex, "-vh", hex});
        EXPECT_EQ(write.status, 0) << write.out;
        // The newline makes the match exact: without it, a size of 10 would also be found in
        // "filesize: 1024".
        EXPECT_NE(write.out.find("filesize: " + std::to_string(binary.size()) + "\n"),
                  std::string::npos)
            << write.out;
        EXPECT_NE(write.out.find("flash and file are identical\n"), std::string::npos) << write.out;
        EXPECT_EQ(write.out.find("error:"), std::string::npos) << write.out;

        const std::string back = path("back.bin");
        const RunResult read = run_tarnel({"-sim", chip.type, "-simstate", state, "-r", back});
        // Has to stop here, since after a failed read back.bin could be missing or left over from
        // an earlier call in the same test.
        ASSERT_EQ(read.status, 0) << read.out;
        std::string expected = binary;
        // Pads with erased cells: 924 bytes on a 1024-byte chip gain 100 of 0xFF. The binary must
        // not be longer than the flash, or resize() would cut it and hide the difference.
        expected.resize(chip.flash_size, '\xFF');
        EXPECT_EQ(read_file(back), expected) << hex;
    }

    std::string state;
};

// The shell's exit status tells whether the tool exists. Tests use it to leave out single steps,
// so a machine without the tools still passes, with less covered.
bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool run_shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

TEST_P(SimulatedChip, ExampleFirmware) {
    program_and_read_back(examples + "/blink.ihx", read_file(examples + "/blink.bin"));
}

TEST_P(SimulatedChip, CommittedToolOutput) {
    // All the files below must decode to these same bytes.
    const std::string binary = read_file(fixtures + "/random.bin");
    for (const char* name :
         {"random-srec255-lower.hex", "random-srec32-cr.hex", "random-objcopy.hex"})
        program_and_read_back(fixtures + "/" + name, binary);
}

// A file as big as the chip from srec_cat and objcopy.
TEST_P(SimulatedChip, WholeFlashFromTools) {
    const Chip& chip = GetParam();
    // Filling the flash completely leaves no padding in the comparison, so each cell read back has
    // to come from the file.
    const std::vector<uint8_t> bytes = random_bytes(chip.flash_size, 89);
    const std::string binary(bytes.begin(), bytes.end());
    write_file(path("r.bin"), binary);
    if (have_tool("srec_cat")) {
        // 255 is the most data a HEX record can hold, its length field being one byte. Two-byte
        // addresses cover the largest flash here, 8192 bytes, without extended address records.
        ASSERT_EQ(std::system(("srec_cat '" + path("r.bin") + "' -binary -o '" + path("s.hex") +
                               "' -intel -Address_Length=2 -Output_Block_Size 255")
                                  .c_str()),
                  0);
        program_and_read_back(path("s.hex"), binary);
    }
    // srec_cat's defaults: an extended linear address record first.
    if (have_tool("srec_cat")) {
        ASSERT_TRUE(run_shell("srec_cat '" + path("r.bin") + "' -binary -o '" + path("d.hex") +
                              "' -intel"));
        program_and_read_back(path("d.hex"), binary);
    }
    const std::string python = intelhex_python();
    if (!python.empty()) {
        // The \n escapes become real line breaks inside the shell's single quotes, so python gets
        // separate statements. With -c, argv[0] is "-c" itself and the input file is argv[1].
        ASSERT_TRUE(run_shell(python +
                              " -c 'import sys, intelhex\nh = intelhex.IntelHex()\n"
                              "h.loadbin(sys.argv[1])\nh.write_hex_file(sys.argv[2])' '" +
                              path("r.bin") + "' '" + path("p.hex") + "'"));
        program_and_read_back(path("p.hex"), binary);
    }
    if (have_tool("objcopy")) {
        ASSERT_EQ(std::system(
                      ("objcopy -I binary -O ihex '" + path("r.bin") + "' '" + path("o.hex") + "'")
                          .c_str()),
                  0);
        program_and_read_back(path("o.hex"), binary);
    }
}

// -ph and -vh take S-records as they take HEX: S19, S28 and S37 from
// srec_cat and objcopy, as big as the chip, and the committed ones.
TEST_P(SimulatedChip, SRecordsFromTools) {
    // The committed files need no outside tool, so S-records are tested even where neither
    // srec_cat nor objcopy is installed.
    for (const char* name : {"random-srec-s19.srec", "random-objcopy-s37.srec"})
        program_and_read_back(fixtures + "/" + name, read_file(fixtures + "/random.bin"));
    const Chip& chip = GetParam();
    const std::vector<uint8_t> bytes = random_bytes(chip.flash_size, 91);
    const std::string binary(bytes.begin(), bytes.end());
    write_file(path("r.bin"), binary);
    if (have_tool("srec_cat"))
        for (const char* width : {"2", "3", "4"}) {
            // Address lengths of 2, 3 and 4 bytes give S1, S2 and S3 data records, the S19, S28
            // and S37 forms.
            const std::string out = path(std::string("s") + width + ".srec");
            ASSERT_TRUE(run_shell("srec_cat '" + path("r.bin") + "' -binary -o '" + out +
                                  "' -motorola -Address_Length=" + width));
            program_and_read_back(out, binary);
        }
    if (have_tool("objcopy")) {
        // Without --srec-forceS3 objcopy would choose the shorter S1 records, as all addresses
        // here fit in 16 bits.
        ASSERT_TRUE(run_shell("objcopy -I binary -O srec --srec-forceS3 '" + path("r.bin") + "' '" +
                              path("o.srec") + "'"));
        program_and_read_back(path("o.srec"), binary);
    }
}

// The dump in Intel HEX is what other tools make of it the same bytes as the
// binary dump, and programs the chip back.
TEST_P(SimulatedChip, IntelHexDumpReadByTools) {
    const Chip& chip = GetParam();
    // Stopping 100 bytes short leaves an erased tail, so the dumps have to cover cells that were
    // never programmed.
    const std::vector<uint8_t> bytes = random_bytes(chip.flash_size - 100, 17);
    const std::string firmware(bytes.begin(), bytes.end());
    write_file(path("fw.bin"), firmware);
    const std::vector<std::string> sim = {"-sim", chip.type, "-simstate", state};
    // Puts the simulator arguments in front, so that both runs below work on the same chip.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), sim.begin(), sim.end());
        return run_tarnel(more);
    };
    // No -e is needed, as SetUp() has just made an erased chip.
    ASSERT_EQ(with({"-p", path("fw.bin")}).status, 0);
    const RunResult read = with({"-r", path("dump.bin"), "-rh", path("dump.hex")});
    ASSERT_EQ(read.status, 0) << read.out;
    const std::string dump = read_file(path("dump.bin"));
    ASSERT_EQ(dump.size(), chip.flash_size);
    if (have_tool("srec_cat")) {
        ASSERT_TRUE(run_shell("srec_cat '" + path("dump.hex") + "' -intel -o '" + path("srec.bin") +
                              "' -binary"));
        // The converted file ends at the last address the HEX dump names, so a dump that left out
        // the erased tail would come out shorter and fail here.
        EXPECT_EQ(read_file(path("srec.bin")), dump);
    }
    const std::string python = intelhex_python();
    if (!python.empty()) {
        ASSERT_TRUE(run_shell(python +
                              " -c 'import sys, intelhex\n"
                              "intelhex.IntelHex(sys.argv[1]).tobinfile(sys.argv[2])' '" +
                              path("dump.hex") + "' '" + path("py.bin") + "'"));
        EXPECT_EQ(read_file(path("py.bin")), dump);
    }
    // Here the dump is both source and expected result; at full flash size it needs no padding.
    program_and_read_back(path("dump.hex"), dump);
}

// An S-record with a bad checksum is refused as a HEX file is, before the
// erase, and a file of neither format gets the hint that names both.
TEST_P(SimulatedChip, MalformedSRecordOrNeitherStopsTheRun) {
    struct Case {
        const char* content;
        std::string end; // %s the file
    };
    const Case cases[] = {
        {"S00600004844521B\nS107000012345678E3\n",
         "S-record checksum error: line 2 carries 0xE3, its bytes want 0xE4\n"
         "error: cannot load %s (line 2)\n"},
        {"S1070000123456781D\nS5030002FA\n",
         "S-record checksum error: line 1 carries 0x1D, its bytes want 0xE4\n"
         "error: cannot load %s (line 1)\n"},
        {"S107000012345678E4\nS5030002FA\n",
         "S-record count error: line 2 counts 2, the file has 1 data records before it\n"
         "error: cannot load %s (line 2)\n"},
        {"\tORG 0\n",
         "Checksum error: no ':' at the start of the line\nerror: cannot load %s (line 1)\n"
         "hint: %s starts as neither an Intel HEX nor a Motorola S-record file; -p takes a "
         "binary file\n"},
    };
    const std::string file = path("bad.s19");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        write_file(file, c.content);
        const RunResult r =
            run_tarnel({"-sim", GetParam().type, "-simstate", state, "-e", "-ph", file});
        EXPECT_EQ(r.status, 1) << r.out;
        std::string end = "Programing %s into flash\n" + c.end;
        // Each pass replaces one placeholder, three in the last case, and the loop ends when none
        // is left. The path itself must not contain "%s", or it would never end.
        for (size_t at; (at = end.find("%s")) != std::string::npos;)
            end.replace(at, 2, file);
        // Guards the subtraction below: with output shorter than the expected end, the unsigned
        // difference would wrap and substr() would throw.
        ASSERT_GE(r.out.size(), end.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
        // -e stands before -ph on the command line, so this shows that the file is loaded and
        // refused before the first action starts.
        EXPECT_EQ(r.out.find("Erasing flash"), std::string::npos) << r.out;
    }
}

TEST_P(SimulatedChip, MalformedFileStopsTheRunBeforeAnyAction) {
    write_file(path("bad.hex"), ":03000000020003F8\n:0300030002000 3F5\n");
    const RunResult r = run_tarnel({"-sim", GetParam().type, "-simstate", state, "-e", "-ph",
                                    path("bad.hex"), "-v", examples + "/blink.bin"});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string end = "Programing " + path("bad.hex") + " into flash\n" +
                            "Checksum error: ' ' is no hex digit\n" + "error: cannot load " +
                            path("bad.hex") + " (line 2)\n";
    ASSERT_GE(r.out.size(), end.size()) << r.out;
    // Comparing the very end of the output also shows that the -v action printed nothing after the
    // error.
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(r.out.find("Erasing flash"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Types, SimulatedChip, testing::ValuesIn(chips),
                         [](const testing::TestParamInfo<Chip>& param_info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so AT89C2051-5 becomes AT89C2051_5, still distinct from
                             // AT89C2051.
                             std::string name = param_info.param.type;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
