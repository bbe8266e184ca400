// The Intel HEX program and verify actions when the file fails: the messages,
// the failed-run flag, no chip traffic, and the 0xFF background.
#include "chip/chip.h"
#include "cli/actions.h"
#include "cli/cli.h"
#include "fake_port.h"
#include "image_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

ChipInfo at89c2051() {
    ChipInfo chip{};
    chip.device_code = code_at89c2051;
    chip.flash_size = 2048;
    chip.vpp_volts = 12;
    std::strcpy(chip.name, "AT89C2051");
    return chip;
}

class HexAction : public testing::Test {
  protected:
    void SetUp() override {
        reset_options();
        run_state = RunState{};
        fake_os_reset();
        std::memset(image, 0, image_size);
        char name[] = "/tmp/tarnel-hex-action-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        file = name;
    }
    void TearDown() override { std::remove(file.c_str()); }

    std::string run(int (*action)(const ChipInfo&)) {
        testing::internal::CaptureStdout();
        action(at89c2051());
        return testing::internal::GetCapturedStdout();
    }

    std::string file;
};

// Each failure is reported after the action's own line, fails the run and
// leaves the chip untouched; the action returns, so the run goes on.
TEST_F(HexAction, FailingFileFailsTheRunAndTouchesNoChip) {
    struct Case {
        bool program;
        std::string content;
        std::string messages;
    };
    const Case cases[] = {
        {true, ":03000000020003F8\n:0300030002000 3F5\n:00000001FF\n",
         "Checksum error\nerror: file too big\n"},
        {false, ":020000040000FA\n:00000001FF\n", "Unsupported Hex record\nerror: file too big\n"},
        {true, ":0108000055A2\n", "Address out of range\nerror: file too big\n"},
    };
    for (const Case& c : cases) {
        run_state = RunState{};
        fake_os_reset();
        const std::string name = file;
        write_file(file, c.content);
        options.program_file = options.verify_file = name.c_str();
        const std::string printed = run(c.program ? action_program_hex : action_verify_hex);
        const std::string header =
            c.program ? "Programing " + name + " into flash\n" : "Verifying with " + name + "\n";
        EXPECT_EQ(printed, header + c.messages);
        EXPECT_EQ(run_state.action_failed, 1) << printed;
        EXPECT_TRUE(fake_os.log.empty()) << printed;
    }
}

// Each action fills only its own half, all of it, before loading.
TEST_F(HexAction, FillsItsHalfWithFFBeforeLoading) {
    write_file(file, ":0200100055AAEF\n:00000006FA\n");
    options.program_file = file.c_str();
    options.verify_file = file.c_str();

    run(action_program_hex);
    for (int i = 0; i < image_half; ++i)
        ASSERT_EQ(flash_image()[i], i == 0x10 ? 0x55 : i == 0x11 ? 0xAA : 0xFF) << "at " << i;
    for (int i = 0; i < image_half; ++i)
        ASSERT_EQ(file_image()[i], 0) << "at " << i;

    run(action_verify_hex);
    for (int i = 0; i < image_half; ++i)
        ASSERT_EQ(file_image()[i], i == 0x10 ? 0x55 : i == 0x11 ? 0xAA : 0xFF) << "at " << i;
}

} // namespace
