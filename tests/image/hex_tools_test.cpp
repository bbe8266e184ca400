// HEX and S-record files that outside tools wrote (srec_cat, objcopy, SDCC,
// python intelhex) must load as the binary they came from, with 0xFF
// wherever the file says nothing.
#include "image/image.h"
#include "image_test_util.h"
#include "scratch_test.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Both folders come in as macros that must expand to string literals. The tests add the slash
// themselves.
const std::string fixtures = IMAGE_FIXTURES;
const std::string examples = EXAMPLES_DIR;

// Loads a file and compares the result with the binary it was made from. The binary's size doubles
// as the expected length, so the file must name the binary's last byte; holes before that are fine
// if the binary has 0xFF there. S-record files need load_srec passed explicitly, since the default
// reads Intel HEX.
void expect_loads_as(const std::string& hex_path, const std::string& binary, unsigned max,
                     TextLoader loader = load_hex) {
    const HexLoad load = load_hex_path(hex_path, max, loader);
    // Checked first so that a refused file shows the loader's own reason ahead of the mismatches
    // that follow from it.
    EXPECT_EQ(load.printed, "") << hex_path;
    EXPECT_EQ(load.status, LoadStatus::ok) << hex_path;
    EXPECT_EQ(load.length, static_cast<int>(binary.size())) << hex_path;
    // Compares the complete image, so a stray byte stored above the end of the binary fails as
    // well.
    EXPECT_EQ(load.image, image_of(binary)) << hex_path;
}

// Committed output of the tools, so these cases run on any machine.
class CommittedFixture : public testing::TestWithParam<const char*> {};

// The file name steers the case: its start picks the reference binary and its ending picks the
// loader. A new fixture has to follow this naming to be compared with the right data.
TEST_P(CommittedFixture, LoadsAsTheBinary) {
    const std::string name = GetParam();
    const bool holes = name.rfind("random-holes", 0) == 0;
    const std::string binary = read_file(fixtures + (holes ? "/random-holes.bin" : "/random.bin"));
    // Guards the references themselves. 1000 is no multiple of 16, 32, 64 or 255, so records of
    // those sizes cannot divide it evenly.
    ASSERT_EQ(binary.size(), 1000u);
    // The length test comes first because size() - 5 is unsigned and would wrap for a shorter
    // name.
    const bool srec = name.size() > 5 && name.substr(name.size() - 5) == ".srec";
    expect_loads_as(fixtures + "/" + name, binary, 1024, srec ? load_srec : load_hex);
}

INSTANTIATE_TEST_SUITE_P(Tools, CommittedFixture,
                         testing::Values("random-srec16.hex", "random-srec255.hex",
                                         "random-srec255-lower.hex", "random-srec32-cr.hex",
                                         "random-srec64-crlf.hex", "random-objcopy.hex",
                                         "random-holes.hex", "random-srec-ext.hex",
                                         "random-srec-segment.hex", "random-srec-start.hex",
                                         "random-srec-s19.srec", "random-objcopy-s37.srec",
                                         "random-holes-s28.srec"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                             // Test names may not contain '-' or '.', so only letters and digits
                             // before the first dot are kept: random-srec32-cr.hex becomes
                             // randomsrec32cr. Two fixtures that differ only in their extension
                             // would get the same name, which GoogleTest does not allow.
                             std::string name;
                             // The cast is needed because isalnum is undefined for negative values
                             // other than EOF.
                             for (const char* p = param_info.param; *p && *p != '.'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// The hole is left unnamed, so that the flash under it can be left alone.
TEST(CommittedFixture, NamesNothingInItsHole) {
    const HexLoad load = load_hex_path(fixtures + "/random-holes.hex", 1024);
    ASSERT_EQ(load.status, LoadStatus::ok);
    // The expected flag is 1 below 1000 except from 0x100 to 0x17F: 0xFF is named, 0x100 is not,
    // 0x180 is again, and 1000 and up are not. An assertion inside the loop ends the test at the
    // first wrong address instead of repeating the failure for each one.
    for (size_t i = 0; i < load.named.size(); ++i)
        ASSERT_EQ(load.named[i], i < 1000 && (i < 0x100 || i >= 0x180) ? 1 : 0) << "at " << i;
}

TEST(CommittedFixture, TooBigForTheSmallestChip) {
    // Records of 255 bytes start at 0, 255 and 510, so the third one fits only its first two
    // bytes, at 510 and 511, and fails at 512 = 0x0200.
    const HexLoad load = load_hex_path(fixtures + "/random-srec255.hex", 512);
    EXPECT_EQ(load.status, LoadStatus::out_of_range);
    // The third record of 255 bytes runs past the end.
    EXPECT_EQ(load.printed.rfind("Address out of range: 0x0200, ", 0), 0u) << load.printed;
}

// SDCC writes its records in the order of its code areas, not by address.
TEST(ExampleFirmware, HexEqualsBinary) {
    const std::string binary = read_file(examples + "/blink.bin");
    ASSERT_FALSE(binary.empty());
    // The binary has to fit the limit passed below, or the load would fail for its size and say
    // nothing about the record order.
    ASSERT_LE(binary.size(), 2048u);
    expect_loads_as(examples + "/blink.ihx", binary, 2048);
}

// Asks the shell, so a tool counts as present when the PATH that run() will use finds it. The name
// goes into the command line as it is and must be a single plain word.
bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Base of the tests that call real tools. The usual path is random_binary to write an input, run
// to convert it in the scratch folder, and expect_loads_as to load the result and compare it with
// the bytes returned at the start.
class ToolRun : public ScratchTest {
  protected:
    // A tool's command line, run in the test's folder.
    void run(const std::string& command) const {
        // The cd happens in the child shell and leaves the test process where it was. A failed
        // assertion returns from this helper only, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE where later steps need the output.
        ASSERT_EQ(std::system(("cd '" + dir + "' && " + command).c_str()), 0) << command;
    }

    // Writes the file and returns the same bytes as a string for the later comparison. The string
    // is built from a range, so zero bytes among the random data are kept.
    std::string random_binary(const std::string& name, size_t size, unsigned seed) const {
        const std::vector<uint8_t> bytes = random_bytes(size, seed);
        const std::string text(bytes.begin(), bytes.end());
        write_file(path(name), text);
        return text;
    }
};

TEST_F(ToolRun, SrecCatEveryBlockSizeAndCase) {
    if (!have_tool("srec_cat"))
        GTEST_SKIP() << "srec_cat (package srecord) not installed";
    // The size of an AT89C52's flash, with the 255-byte records not fitting
    // it evenly.
    const std::string binary = random_binary("r.bin", 8192, 52);
    // With 255 bytes to a record, 32 records cover 8160 bytes and a last one of 32 remains; the
    // other sizes divide 8192 exactly.
    for (int block : {16, 32, 64, 128, 255}) {
        const std::string hex = "r" + std::to_string(block) + ".hex";
        ASSERT_NO_FATAL_FAILURE(run("srec_cat r.bin -binary -o " + hex +
                                    " -intel -Address_Length=2 -Output_Block_Size " +
                                    std::to_string(block)));
        // Changes the case of the hex digits and nothing else, as a record holds only a colon and
        // digits. The checksums stay right because they cover the values and not the characters.
        run("tr A-F a-f < " + hex + " > lower-" + hex);
        expect_loads_as(path(hex), binary, 8192);
        expect_loads_as(path("lower-" + hex), binary, 8192);
    }
}

TEST_F(ToolRun, SrecCatLineEndsAndHoles) {
    if (!have_tool("srec_cat"))
        GTEST_SKIP() << "srec_cat (package srecord) not installed";
    random_binary("r.bin", 2048, 21);
    // The end of each range is exclusive: 0x10 to 0x1FF and 0x7F0 to 0x7F7 are left out. The bytes
    // from 0x7F8 to 0x7FF stay, so the loaded length is still 2048.
    const std::string holes = "-exclude 0x10 0x200 -exclude 0x7F0 0x7F8";
    ASSERT_NO_FATAL_FAILURE(
        run("srec_cat r.bin -binary " + holes + " -fill 0xFF 0 0x800 -o expected.bin -binary"));
    // The reference comes from the same tool with the holes filled with 0xFF, which is what the
    // loader must leave at addresses no record names.
    const std::string expected = read_file(path("expected.bin"));
    ASSERT_EQ(expected.size(), 2048u);
    for (const char* end : {"CR", "CRLF", "NL"}) {
        const std::string hex = std::string("r-") + end + ".hex";
        ASSERT_NO_FATAL_FAILURE(run("srec_cat r.bin -binary " + holes + " -o " + hex +
                                    " -intel -Address_Length=2 -Line_Termination=" + end));
        expect_loads_as(path(hex), expected, 2048);
    }
}

// srec_cat's defaults open with an extended linear address record; a base
// past the flash puts every byte out of range.
TEST_F(ToolRun, SrecCatAddressRecords) {
    if (!have_tool("srec_cat"))
        GTEST_SKIP() << "srec_cat (package srecord) not installed";
    const std::string binary = random_binary("r.bin", 8192, 10);
    ASSERT_NO_FATAL_FAILURE(run("srec_cat r.bin -binary -o r.hex -intel"));
    // Makes sure that the tool did write the address record; without it the load below would pass
    // and prove nothing about such records. The 16 characters are the 15 of the record and its
    // line end.
    ASSERT_EQ(read_file(path("r.hex")).substr(0, 16), ":020000040000FA\n");
    expect_loads_as(path("r.hex"), binary, 8192);
    ASSERT_NO_FATAL_FAILURE(
        run("srec_cat r.bin -binary -execution-start-address 0 -o start.hex -intel"));
    expect_loads_as(path("start.hex"), binary, 8192);
    // An address length of 3 makes the tool use segment address records in place of linear ones.
    ASSERT_NO_FATAL_FAILURE(run("srec_cat r.bin -binary -o seg.hex -intel -Address_Length=3"));
    expect_loads_as(path("seg.hex"), binary, 8192);

    random_binary("one.bin", 16, 11);
    ASSERT_NO_FATAL_FAILURE(run("srec_cat one.bin -binary -offset 0x10000 -o high.hex -intel"));
    const HexLoad load = load_hex_path(path("high.hex"), 8192);
    EXPECT_EQ(load.status, LoadStatus::out_of_range);
    EXPECT_EQ(load.printed, "Address out of range: 0x10000, the AT89C52 ends at 0x1FFF\n");
    EXPECT_EQ(load.line, 2);
}

TEST_F(ToolRun, Objcopy) {
    if (!have_tool("objcopy"))
        GTEST_SKIP() << "objcopy (package binutils) not installed";
    // A single byte, one byte short of the limit, and exactly the limit used below. The last pass
    // leaves the 4096-byte r.bin that the shifted conversion after the loop takes as its input.
    for (size_t size : {1u, 4095u, 4096u}) {
        const std::string binary = random_binary("r.bin", size, static_cast<unsigned>(size));
        ASSERT_NO_FATAL_FAILURE(run("objcopy -I binary -O ihex r.bin r.hex"));
        expect_loads_as(path("r.hex"), binary, 4096);
    }
    // A segment base past the flash.
    ASSERT_NO_FATAL_FAILURE(
        run("objcopy -I binary -O ihex --change-addresses 0x10000 r.bin high.hex"));
    const HexLoad load = load_hex_path(path("high.hex"), 8192);
    EXPECT_EQ(load.status, LoadStatus::out_of_range);
    EXPECT_EQ(load.printed, "Address out of range: 0x10000, the AT89C52 ends at 0x1FFF\n");
}

// The same random images as S19, S28 and S37, with and without the tools'
// header, count and end records.
TEST_F(ToolRun, SrecCatSRecords) {
    if (!have_tool("srec_cat"))
        GTEST_SKIP() << "srec_cat (package srecord) not installed";
    const std::string binary = random_binary("r.bin", 8192, 52);
    // Address lengths of 2, 3 and 4 bytes give S1, S2 and S3 data records.
    for (const char* width : {"2", "3", "4"})
        for (int block : {16, 250}) { // 250: the longest an S3 record holds
            // The record's count byte covers address, data and checksum and ends at 255, so 4
            // address bytes and 1 checksum byte leave 250 for data.
            const std::string name =
                std::string("r") + width + "-" + std::to_string(block) + ".srec";
            ASSERT_NO_FATAL_FAILURE(run("srec_cat r.bin -binary -o " + name +
                                        " -motorola -Address_Length=" + width +
                                        " -Output_Block_Size " + std::to_string(block)));
            expect_loads_as(path(name), binary, 8192, load_srec);
        }
    ASSERT_NO_FATAL_FAILURE(
        run("srec_cat r.bin -binary -execution-start-address 0 -o start.srec -motorola"));
    // Confirms that the end record is in the file before the load relies on it. S-records take the
    // ones' complement of the sum: 03 + 00 + 00 gives FC, where Intel HEX would give FD.
    ASSERT_NE(read_file(path("start.srec")).find("S9030000FC"), std::string::npos);
    expect_loads_as(path("start.srec"), binary, 8192, load_srec);
    // The range A-F does not include S, so lower.srec keeps its capital S at the start of each
    // line and only the digits change.
    ASSERT_NO_FATAL_FAILURE(run("srec_cat r.bin -binary -o crlf.srec -motorola "
                                "-Line_Termination=CRLF && tr A-F a-f < crlf.srec > lower.srec"));
    expect_loads_as(path("crlf.srec"), binary, 8192, load_srec);
    expect_loads_as(path("lower.srec"), binary, 8192, load_srec);

    random_binary("h.bin", 2048, 21);
    const std::string holes = "-exclude 0x10 0x200 -exclude 0x7F0 0x7F8";
    ASSERT_NO_FATAL_FAILURE(
        run("srec_cat h.bin -binary " + holes + " -fill 0xFF 0 0x800 -o expected.bin -binary"));
    ASSERT_NO_FATAL_FAILURE(run("srec_cat h.bin -binary " + holes + " -o holes.srec -motorola"));
    expect_loads_as(path("holes.srec"), read_file(path("expected.bin")), 2048, load_srec);

    // The shifted start 0x10000 no longer fits in 16 bits, hence the three-byte addresses. An S2
    // record carries its full address, so no separate base record is involved here.
    random_binary("one.bin", 16, 11);
    ASSERT_NO_FATAL_FAILURE(
        run("srec_cat one.bin -binary -offset 0x10000 -o high.srec -motorola -Address_Length=3"));
    const HexLoad load = load_hex_path(path("high.srec"), 8192, load_srec);
    EXPECT_EQ(load.status, LoadStatus::out_of_range);
    EXPECT_EQ(load.printed, "Address out of range: 0x10000, the AT89C52 ends at 0x1FFF\n");
}

TEST_F(ToolRun, ObjcopySRecords) {
    if (!have_tool("objcopy"))
        GTEST_SKIP() << "objcopy (package binutils) not installed";
    for (size_t size : {1u, 4095u, 4096u}) {
        const std::string binary = random_binary("r.bin", size, static_cast<unsigned>(size));
        ASSERT_NO_FATAL_FAILURE(run("objcopy -I binary -O srec r.bin r.srec"));
        expect_loads_as(path("r.srec"), binary, 4096, load_srec);
        ASSERT_NO_FATAL_FAILURE(run("objcopy -I binary -O srec --srec-forceS3 r.bin r3.srec"));
        // Shows that the option took effect: no line after the first may be an S1 record,
        // otherwise this pass would repeat the one before it.
        ASSERT_EQ(read_file(path("r3.srec")).find("\nS1"), std::string::npos);
        expect_loads_as(path("r3.srec"), binary, 4096, load_srec);
    }
    // Converts the 4096-byte r.bin left by the loop's last pass, now starting at 0x10000.
    ASSERT_NO_FATAL_FAILURE(
        run("objcopy -I binary -O srec --change-addresses 0x10000 r.bin high.srec"));
    const HexLoad load = load_hex_path(path("high.srec"), 8192, load_srec);
    EXPECT_EQ(load.status, LoadStatus::out_of_range);
    EXPECT_EQ(load.printed, "Address out of range: 0x10000, the AT89C52 ends at 0x1FFF\n");
}

// The script is passed to the shell in single quotes, so the Python text itself must use double
// quotes only.
TEST_F(ToolRun, PythonIntelhex) {
    const std::string python = intelhex_python();
    if (python.empty())
        GTEST_SKIP() << "python3-intelhex not installed";
    const std::string binary = random_binary("r.bin", 4096, 12);
    // With a start address, as the library writes it for firmware.
    ASSERT_NO_FATAL_FAILURE(run(python + " -c 'from intelhex import IntelHex\n"
                                         "h = IntelHex()\n"
                                         "h.loadbin(\"r.bin\")\n"
                                         "h.start_addr = {\"EIP\": 0}\n"
                                         "h.write_hex_file(\"r.hex\")'"));
    // Checks that the start address record was written, as the load is meant to pass over it. Its
    // checksum follows from 04 + 05 = 09, which needs F7 to reach 0x100.
    ASSERT_NE(read_file(path("r.hex")).find(":0400000500000000F7\n"), std::string::npos);
    expect_loads_as(path("r.hex"), binary, 4096);
}

// Unlike the committed example above, both files are built afresh by the installed compiler. The
// source is copied first so that the files sdcc writes land in the scratch folder and not beside
// the example.
TEST_F(ToolRun, SdccBuildOfTheExample) {
    if (!have_tool("sdcc") || !have_tool("makebin"))
        GTEST_SKIP() << "sdcc not installed";
    ASSERT_NO_FATAL_FAILURE(run("cp '" + examples +
                                "/blink.c' . && sdcc -mmcs51 --code-size 2048 "
                                "blink.c >/dev/null && makebin -p blink.ihx blink.bin"));
    // makebin derives this from the same blink.ihx that is loaded below, so two independent
    // readers of one HEX file are compared. Its -p option keeps the binary from being padded to a
    // full size, which the length check depends on.
    const std::string binary = read_file(path("blink.bin"));
    ASSERT_FALSE(binary.empty());
    expect_loads_as(path("blink.ihx"), binary, 2048);
}

} // namespace
