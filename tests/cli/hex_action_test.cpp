// Loading the Intel HEX files of the program and verify actions before the
// first action: the messages when a file fails, no chip traffic, and the
// 0xFF background.
#include "chip/chip.h"
#include "cli/cli.h"
#include "cli/inputs.h"
#include "fake_port.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

ChipInfo at89c2051() {
    ChipInfo chip{};
    chip.type = find_chip_type("AT89C2051");
    chip.vpp_volts = 12;
    return chip;
}

class HexAction : public testing::Test {
  protected:
    void SetUp() override {
        options = Options{};
        run = std::make_unique<RunRecord>();
        fake_os_reset();
    }

    // Loads the inputs `options` name; what it printed, and its result.
    std::string load(int& result) {
        testing::internal::CaptureStdout();
        run->chip = at89c2051();
        // A batch refuses every chip when a file does not load.
        const ImagesReady ready = ready_images(options, *run, nullptr, true);
        result = ready == ImagesReady::ready ? 0 : ready == ImagesReady::batch_refused ? 1 : 2;
        return testing::internal::GetCapturedStdout();
    }

    Options options;
    std::unique_ptr<RunRecord> run;
    // In a scratch folder of its own, gone when the tests end.
    std::string file = make_temp_dir() + "/in.hex";
};

// Each failure is reported under the action's own line with the line it
// stopped at, ends the run and leaves the chip untouched.
TEST_F(HexAction, FailingFileEndsTheRunAndTouchesNoChip) {
    struct Case {
        bool program;
        std::string content;
        std::string messages; // %s the file
    };
    const Case cases[] = {
        {true, ":03000000020003F8\n:0300030002000 3F5\n:00000001FF\n",
         "Checksum error: ' ' is no hex digit\nerror: cannot load %s (line 2)\n"},
        {false, ":020000040000FA\n:00000006FA\n:00000001FF\n",
         "Unsupported Hex record: type 06\nerror: cannot load %s (line 2)\n"},
        {true, ":0108000055A2\n",
         "Address out of range: 0x0800, the AT89C2051 ends at 0x07FF\nerror: cannot load %s (line "
         "1)\n"},
        {true, ":0100000055AA\n:0100000056A9\n:00000001FF\n",
         "Address given twice with different data: 0x0000\nerror: cannot load %s "
         "(line 2)\n"},
        {false, ":0100000055AA\n", "No end-of-file record\nerror: cannot load %s (line 2)\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string name = file;
        write_file(file, c.content);
        options.program = c.program;
        options.verify = !c.program;
        options.program_as = options.verify_as = ImageInput::records;
        options.program_file = options.verify_file = name.c_str();
        int result = 0;
        const std::string printed = load(result);
        const std::string header =
            c.program ? "Programing " + name + " into flash\n" : "Verifying with " + name + "\n";
        std::string messages = c.messages;
        messages.replace(messages.find("%s"), 2, name);
        EXPECT_EQ(printed, header + messages);
        EXPECT_EQ(result, 1) << printed;
        EXPECT_TRUE(fake_os.log.empty()) << printed;
    }
}

// A file of another kind given as binary is refused as Intel HEX is, before
// the chip; -F takes it as binary. Given to -ph or -vh, the hint names it.
TEST_F(HexAction, FilesOfOtherKindsAreNoBinaryImages) {
    struct Case {
        const char* kind;
        std::string content;
        const char* as_binary; // after the file's name
        const char* hint;      // after a HEX action's refusal, %s the file; null for the plain one
    };
    const Case cases[] = {
        {"Intel HEX", ":0100000055AA\n:00000001FF\n",
         "is an Intel HEX file; use -ph or -vh for it, or -F to take it as binary", ""},
        // -ph and -vh take it.
        {"S-record", "S00600004844521B\nS107000012345678E4\nS9030000FC\n",
         "is a Motorola S-record file; use -ph or -vh for it, or -F to take it as binary", ""},
        {"ELF",
         std::string("\x7F"
                     "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x02\0",
                     18),
         "is an ELF file; convert it to binary or Intel HEX first (objcopy -O ihex)",
         "hint: %s is an ELF file; convert it to Intel HEX first (objcopy -O ihex)\n"},
        {"text", "\tORG 0\n\tSJMP $\n", "is a text file, not a binary image",
         "hint: %s starts as neither an Intel HEX nor a Motorola S-record file; -p takes a "
         "binary file\n"},
    };
    const std::string name = file;
    const auto with_name = [&](std::string text) {
        for (size_t at; (at = text.find("%s")) != std::string::npos;)
            text.replace(at, 2, name);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        write_file(file, c.content);
        for (const bool program : {true, false}) {
            SetUp();
            options.program = program;
            options.verify = !program;
            options.program_file = options.verify_file = name.c_str();
            const std::string header =
                program ? "Programing " + name + " into flash\n" : "Verifying with " + name + "\n";
            int result = 0;
            EXPECT_EQ(load(result), header + "error: " + name + " " + c.as_binary + "\n");
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(fake_os.log.empty());

            options.force = 1;
            EXPECT_EQ(load(result), "");
            EXPECT_EQ(result, 0);
            FileImage& image = program ? run->to_program : run->to_verify;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.bytes), c.content.size()),
                      c.content);
        }
        if (c.hint[0] == 0)
            continue;
        SetUp();
        options.program = 1;
        options.program_as = ImageInput::records;
        options.program_file = name.c_str();
        int result = 0;
        EXPECT_EQ(load(result), with_name("Programing %s into flash\nChecksum error: no ':' at the "
                                          "start of the line\nerror: cannot load %s (line 1)\n" +
                                          std::string(c.hint)));
        EXPECT_EQ(result, 1);
    }
}

// Each input fills only its own image, all of it, before loading.
TEST_F(HexAction, FillsItsHalfWithFFBeforeLoading) {
    write_file(file, ":0200100055AAEF\n:00000001FF\n");
    options.program = 1;
    options.program_as = ImageInput::records;
    options.program_file = file.c_str();

    int result = 1;
    EXPECT_EQ(load(result), "");
    EXPECT_EQ(result, 0);
    for (int i = 0; i < max_flash_size; ++i)
        ASSERT_EQ(run->to_program.bytes[i], i == 0x10 ? 0x55 : i == 0x11 ? 0xAA : 0xFF) << "at " << i;
    for (int i = 0; i < max_flash_size; ++i)
        ASSERT_EQ(run->to_verify.bytes[i], 0) << "at " << i;

    options.program = 0;
    options.verify = 1;
    options.verify_as = ImageInput::records;
    options.verify_file = file.c_str();
    run->inputs_loaded = false; // as at another run's first chip
    load(result);
    for (int i = 0; i < max_flash_size; ++i)
        ASSERT_EQ(run->to_verify.bytes[i], i == 0x10 ? 0x55 : i == 0x11 ? 0xAA : 0xFF) << "at " << i;
}

} // namespace
