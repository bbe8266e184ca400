// What the simulated board cannot be made to do: a chip with a foreign
// signature, and a board that answers the presence test but whose data lines
// are stuck. Whole runs of the tool in a child process, on the fake port that
// is linked in place of the OS and reads its status bytes from a script.
#include "cli/cli.h"
#include "fake_port.h"
#include "fault_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The two status reads of the presence test as a board gives them: the
// loop-back line first high, then low, and the data lines at `lines`.
std::vector<uint8_t> presence(uint8_t lines) {
    return {static_cast<uint8_t>(lines | 0x40), static_cast<uint8_t>(lines & ~0x40)};
}

// The two status bytes (channel 5, then channel 4) that present `b`.
void present(std::vector<uint8_t>& script, uint8_t b) {
    script.push_back(static_cast<uint8_t>(0x87 | ((~b & 0x0F) << 3)));
    script.push_back(static_cast<uint8_t>(0x87 | (((~b >> 4) & 0x0F) << 3)));
}

class FakeBoard : public FaultRun {
  protected:
    // The whole run on the fake port, in a child.
    RunResult run_fake(const std::vector<uint8_t>& script, uint8_t rest,
                       const std::vector<std::string>& args) const {
        TarnelRun run;
        run.args = args;
        run.dir = dir;
        run.linked_main = tarnel_main;
        run.setup = [&] {
            fake_os_reset();
            fake_os.status_script.assign(script.begin(), script.end());
            fake_os.status_default = rest;
        };
        return run_tarnel(run);
    }
};

// The run stops after the chip lines; with -F it goes on with a flash size
// of 0, and every action does what that allows.
TEST_F(FakeBoard, ForeignSignature) {
    write_file(path("fw.bin"), "\x01\x02");
    write_file(path("keep.bin"), "keep");
    const std::string& nothing = unknown_chip_lines;
    const std::string program = "Programing fw.bin into flash\n";
    const std::string too_big = "error: file too big: fw.bin holds 2 bytes, an unrecognised chip has no flash\n";
    const std::string atmel =
        "Signature Bytes: 78 99 FF\nChiptype = , Vpp = 12 Volt, flash size = 0 bytes \n";
    struct Case {
        uint8_t sig[3]; // maker, device, voltage byte as read
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{0x55, 0x51, 0xFF}, {"-i"}, nothing, 0},
        {{0x00, 0x00, 0x00}, {"-p", "fw.bin"}, nothing + program + too_big, 1},
        // A known maker with an unknown device byte: stored as a 20-pin one.
        {{0x1E, 0x99, 0xFF}, {"-i"}, atmel, 0},
        {{0x1E, 0x99, 0xFF}, {"-v", "fw.bin"}, atmel + "Verifying with fw.bin\n" + too_big, 1},
        {{0x1E, 0x99, 0xFF},
         {"-r", "keep.bin"},
         atmel + "Reading flash and writing to keep.bin\n",
         0},
        // Lock bit 3 is refused only to a known 20-pin chip.
        {{0x1E, 0x99, 0xFF},
         {"-e", "-l", "3"},
         atmel + "Erasing flash\nprogramming lockbits 3\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.sig[0]) << " " << int(c.sig[1]) << " "
                                        << int(c.sig[2]) << " " << testing::PrintToString(c.args));
        std::vector<uint8_t> script = presence(0x07);
        for (const uint8_t b : c.sig)
            present(script, b);
        const RunResult refused = run_fake(script, 0x87, c.args);
        const std::string chip_lines = c.out.substr(0, c.out.find(" bytes \n") + 8);
        EXPECT_EQ(refused.out, chip_lines + not_recognised);
        EXPECT_EQ(refused.status, 1);

        std::vector<std::string> forced = c.args;
        forced.push_back("-F");
        const RunResult r = run_fake(script, 0x87, forced);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
    // A flash of size 0 reads as an empty file.
    EXPECT_EQ(read_file(path("keep.bin")), "");
    EXPECT_EQ(read_file(path("fw.bin")), "\x01\x02");
}

// -c names what the socket gave: nothing, or a signature no chip of the
// table has, as the signature line shows it once the maker is known.
TEST_F(FakeBoard, ExpectedChipNamesWhatWasFound) {
    struct Case {
        uint8_t sig[3];
        const char* error;
    };
    const Case cases[] = {
        {{0x55, 0x51, 0xFF}, "error: the chip is not recognised (signature 55 51 FF)\n"},
        {{0x1E, 0x99, 0xFF}, "error: the chip is not recognised (signature 78 99 FF)\n"},
        {{0xFF, 0xFF, 0xFF}, "error: the socket is empty\n"},
        {{0x00, 0x00, 0x00}, "error: the socket is empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<uint8_t> script = presence(0x07);
        for (const uint8_t b : c.sig)
            present(script, b);
        const RunResult r = run_fake(script, 0x87, {"-F", "-c", "AT89C2051", "-i"});
        ASSERT_NE(r.out.find(" bytes \n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.find(" bytes \n") + 8), c.error);
        EXPECT_EQ(r.status, 1);
    }
}

// Data lines stuck at 0 read every byte as 0xFF and the chip as never
// ready; stuck at 1, every byte as 0x00 and the chip as always ready. Either
// way no chip is recognised. The one image such a socket takes (-F, an
// empty HEX file) names no byte, so nothing is written or compared.
TEST_F(FakeBoard, StuckDataLines) {
    write_file(path("eof.hex"), ":00000001FF\n");
    const std::string head =
        unknown_chip_lines + "Programing eof.hex into flash\nfilesize: 1\n0%\r\n";
    for (const uint8_t lines : {uint8_t{0x07}, uint8_t{0x7F}}) {
        SCOPED_TRACE(int(lines));
        const RunResult r = run_fake(presence(lines), lines, {"-ph", "eof.hex", "-F"});
        EXPECT_EQ(r.out, head);
        EXPECT_EQ(r.status, 0);
    }
}

// Status lines stuck as a whole fail the presence test.
TEST_F(FakeBoard, StuckStatusLines) {
    for (const int lines : {0x00, 0xFF, 0x40}) {
        SCOPED_TRACE(int(lines));
        const RunResult r = run_fake({}, static_cast<uint8_t>(lines), {"-e"});
        EXPECT_EQ(r.out, "error: FP51 hardware not found\nhint: tried the port at 0x378; tarnel "
                         "-ports lists the ports of this machine\n");
        EXPECT_EQ(r.status, 1);
    }
}

} // namespace
