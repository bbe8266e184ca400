// The WOW64 query and the loading of inpout32.dll against a real Windows
// system (Wine in CI), with the stand-in DLLs that tests/wine/run builds.
//
// Environment, set by tests/wine/run:
//   TARNEL_EXPECT_WOW64    1 in a 64-bit prefix, 0 in a 32-bit one
//   TARNEL_INPOUT_STANDINS folder with the stand-ins inpout32.dll and
//                          inpout32_lacking.dll
#include "platform/inpout.h"
#include "test_files.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void set_env(const std::string& name, const std::string& value) {
    _putenv((name + "=" + value).c_str()); // an empty value removes it
}

std::string exe_folder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\') + 1);
}

TEST(Wow64, AnswerMatchesThePrefix) {
    const std::string expected = env("TARNEL_EXPECT_WOW64");
    ASSERT_FALSE(expected.empty()) << "TARNEL_EXPECT_WOW64 is not set";
    EXPECT_EQ(os_is_wow64(), std::atoi(expected.c_str()));
}

// Each test puts its own inpout32.dll beside the program, or none, and runs
// from another folder, so only the lookup beside tarnel.exe can find it.
class InpOut : public ::testing::Test {
  protected:
    void SetUp() override {
        standins_ = env("TARNEL_INPOUT_STANDINS");
        ASSERT_FALSE(standins_.empty()) << "TARNEL_INPOUT_STANDINS is not set";
        char cwd[MAX_PATH];
        ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, cwd), 0u);
        old_cwd_ = cwd;
        standins_ = old_cwd_ + "\\" + standins_ + "\\";
        work_ = old_cwd_ + "\\inpout-work";
        CreateDirectoryA(work_.c_str(), nullptr);
        ASSERT_NE(SetCurrentDirectoryA(work_.c_str()), 0);
        DeleteFileA(beside_.c_str());
    }
    void TearDown() override {
        os_inpout_close();
        DeleteFileA(beside_.c_str());
        for (const char* name : {"TARNEL_INPOUT_CLOSED", "TARNEL_INPOUT_BASE",
                                 "TARNEL_INPOUT_TRACE", "TARNEL_INPOUT_LOG"})
            set_env(name, "");
        SetCurrentDirectoryA(old_cwd_.c_str());
    }
    void put_beside(const char* standin) {
        ASSERT_NE(CopyFileA((standins_ + standin).c_str(), beside_.c_str(), FALSE), 0)
            << standins_ + standin << ": " << GetLastError();
    }

    const std::string beside_ = exe_folder() + "inpout32.dll";
    std::string standins_, old_cwd_, work_;
};

TEST_F(InpOut, SaysWhyThePortIsNotReachable) {
    const struct {
        const char* name;
        const char* standin; // copied beside the program; nullptr for none
        const char* not_a_dll;
        bool driver_closed;
        int want;
        uint32_t want_error;
        const char* want_missing;
    } cases[] = {
        {"no DLL anywhere", nullptr, nullptr, false, os_inpout_no_dll, 126, ""},
        // Not "not found": the copy beside the program is the one to fix.
        {"a file that is no DLL", nullptr, "not a DLL\r\n", false, os_inpout_no_dll, 193, ""},
        {"no driver query", "inpout32_lacking.dll", nullptr, false, os_inpout_no_function, 0,
         "IsInpOutDriverOpen"},
        {"driver not installed", "inpout32.dll", nullptr, true, os_inpout_driver_closed, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(beside_.c_str());
        if (c.standin)
            put_beside(c.standin);
        if (c.not_a_dll)
            write_file(beside_, c.not_a_dll);
        set_env("TARNEL_INPOUT_CLOSED", c.driver_closed ? "1" : "");
        OsError error{};
        EXPECT_EQ(os_inpout_open(error), c.want);
        EXPECT_EQ(error.code, c.want);
        EXPECT_EQ(error.system_code, c.want_error);
        if (c.want == os_inpout_no_function) {
            EXPECT_STREQ(error.reason, c.want_missing);
        }
        EXPECT_EQ(GetModuleHandleA("inpout32.dll"), nullptr) << "left loaded";
    }
}

// A PCIe card's port above 7FFF: the DLL's signed 16-bit address must still
// name it. Unloading closes the board, which finishes its trace: the trace
// is buffered, so only a closed board leaves it whole.
TEST_F(InpOut, BytesReachTheBoardAtAHighAddress) {
    put_beside("inpout32.dll");
    const std::string trace = work_ + "\\run.vcd", log = work_ + "\\inpout.log";
    std::remove(trace.c_str());
    std::remove(log.c_str());
    set_env("TARNEL_INPOUT_BASE", "E800");
    set_env("TARNEL_INPOUT_TRACE", trace);
    set_env("TARNEL_INPOUT_LOG", log);
    OsError error{};
    ASSERT_EQ(os_inpout_open(error), os_inpout_ready) << error.reason;

    os_inpout_out(0xE800, 0xA5);
    EXPECT_EQ(os_inpout_in(0xE800), 0xA5);
    os_inpout_out(0xE800, 0x5A);
    EXPECT_EQ(os_inpout_in(0xE800), 0x5A);
    EXPECT_EQ(os_inpout_in(0xE802) & 0x04, 0x04); // reset line released at start
    os_inpout_out(0x378, 0x00);                   // no port of this board
    EXPECT_EQ(os_inpout_in(0xE800), 0x5A);

    os_inpout_close();
    EXPECT_EQ(GetModuleHandleA("inpout32.dll"), nullptr);
    const std::string vcd = read_file(trace);
    EXPECT_EQ(vcd.rfind("$version", 0), 0u) << "no trace written at unload";
    EXPECT_EQ(vcd[vcd.rfind('\n', vcd.size() - 2) + 1], '#') << "the trace lacks its end time";
    const std::string logged = read_file(log);
    EXPECT_NE(logged.find("Out32 at 0378, not a port of the board at E800"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("unload after 6 accesses"), std::string::npos) << logged;
}

} // namespace
