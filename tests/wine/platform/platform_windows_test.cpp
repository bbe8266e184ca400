// The Windows platform layer against a real Windows system (Wine in CI): the
// codes it reports are the ones the driver lifecycle branches on.
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/nt.h"
#include "platform/port_io.h"
#include "platform/ppdev.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t sc_manager_all_access = 0xF003F;
constexpr uint32_t service_all_access = 0xF01FF;

TEST(WindowsPlatform, ReportsTheNtFamilyForTheFullRecordOnly) {
    uint32_t id = 0;
    ASSERT_EQ(os_get_version(148, &id), 0u);
    EXPECT_EQ(id, os_platform_nt);
    EXPECT_EQ(os_get_version(100, &id), 122u); // the record is too small
}

TEST(WindowsPlatform, SearchPathFindsFilesBesideTheProgram) {
    const char name[] = "tarnel-search-test.sys";
    std::remove(name);
    char path[256] = "";
    EXPECT_EQ(os_search_path(name, path, sizeof path), 0u);
    EXPECT_EQ(os_last_error(), 2u);

    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const uint32_t n = os_search_path(name, path, sizeof path);
    std::remove(name);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(n, std::strlen(path));
    const std::string found(path);
    EXPECT_EQ(found.substr(found.size() - sizeof name), std::string("\\") + name) << found;
}

// A kernel-driver service whose file does not exist: created, not started,
// removed; the codes are those the start-up tolerates or reports.
TEST(WindowsPlatform, ServiceManagerCodes) {
    const os_handle manager = os_open_sc_manager(sc_manager_all_access);
    ASSERT_NE(manager, 0u) << os_last_error();
    const char name[] = "TARNELTEST";
    const char binary[] = "C:\\windows\\system32\\drivers\\tarnel-missing.sys";

    const os_handle created =
        os_create_service(manager, name, name, service_all_access, 1, 3, 1, binary);
    ASSERT_NE(created, 0u) << os_last_error();
    os_close_service_handle(created);
    EXPECT_EQ(os_create_service(manager, name, name, service_all_access, 1, 3, 1, binary), 0u);
    EXPECT_EQ(os_last_error(), 1073u); // exists already

    const os_handle service = os_open_service(manager, name, service_all_access);
    ASSERT_NE(service, 0u) << os_last_error();
    EXPECT_NE(os_start_service(service), 0u);
    EXPECT_EQ(os_control_service_stop(service), 1062u); // not running
    EXPECT_EQ(os_delete_service(service), 0u);
    os_close_service_handle(service);

    EXPECT_EQ(os_open_service(manager, name, 0x10), 0u);
    EXPECT_EQ(os_last_error(), 1060u); // no such service
    os_close_service_handle(manager);
}

TEST(WindowsPlatform, DeviceOfAMissingDriverIsNotFound) {
    EXPECT_EQ(os_open_device("\\\\.\\giveio"), 0u);
    EXPECT_EQ(os_last_error(), 2u);
}

TEST(WindowsPlatform, CounterRunsForward) {
    int64_t frequency = 0, a = 0, b = 0;
    ASSERT_EQ(os_perf_frequency(&frequency), 0);
    EXPECT_GT(frequency, 0);
    ASSERT_EQ(os_perf_counter(&a), 0);
    ASSERT_EQ(os_perf_counter(&b), 0);
    EXPECT_GE(b, a);
}

TEST(WindowsPlatform, PortRightsComeFromTheDriverAndPpdevIsNotHere) {
    OsError error{};
    EXPECT_EQ(os_port_access(0x378, 3, error), 0);
    int fd = 0;
    EXPECT_EQ(os_ppdev_open("/dev/parport0", &fd, error), ENOSYS);
    EXPECT_EQ(fd, -1);
    EXPECT_STREQ(error.reason, "ppdev is a Linux interface");
}

} // namespace

namespace {

TEST(WindowsPlatform, CtrlCOnlyRaisesTheFlag) {
    os_watch_interrupts();
    EXPECT_EQ(os_interrupted(), 0);
    AllocConsole(); // a program started without one gets its own
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        GTEST_SKIP() << "no console to send Ctrl-C to, error " << GetLastError();
    // The handler runs on a thread of its own.
    for (int i = 0; i < 200 && !os_interrupted(); ++i)
        Sleep(10);
    EXPECT_EQ(os_interrupted(), 1);
}

} // namespace
