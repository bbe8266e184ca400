// 32-bit Windows: the port bytes by the x86 in/out instructions (on the NT
// family only once the GIVEIO driver has granted them), the performance
// counter, and the service manager calls the driver lifecycle is built from.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

// Carries port bytes straight to the processor and everything else to Win32, with handles passed
// as os_handle and 0 for failure. The version, counter and service calls give 1 or 0 and leave the
// cause to os_last_error, which must be asked before another Windows call replaces it. Console
// events reach the run only through one flag, once os_watch_interrupts has registered the handler.
static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record the platform query announces");

namespace {

// Written on the console handler's thread and polled by the run; volatile makes each poll read
// memory again.
volatile LONG interrupted;

BOOL WINAPI on_console_event(DWORD) {
    InterlockedExchange(&interrupted, 1);
    return TRUE; // handled: the run stops at its next poll, not here
}

SC_HANDLE sc(os_handle handle) {
    return reinterpret_cast<SC_HANDLE>(handle);
}
os_handle from_sc(SC_HANDLE handle) {
    return reinterpret_cast<os_handle>(handle);
}

} // namespace

uint8_t os_port_in(uint16_t address) {
    uint8_t value;
    // The byte comes back in AL; the port is an immediate if it is a constant of 0 to 255, else it
    // goes in DX. Volatile keeps the compiler from dropping or merging reads, since each one may
    // see a new pin state.
    __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(address));
    return value;
}

void os_port_out(uint16_t address, uint8_t value) {
    __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(address));
}

// The rights come from the driver (NT) or need nothing at all (95/98).
int os_port_access(uint16_t, unsigned, char*, size_t) {
    // Nothing is tested here and `reason` stays unwritten; on NT, an in or out without the
    // driver's grant faults.
    return 0;
}

// Gives counts per second, the divisor for differences between os_perf_counter values: 3000 counts
// at 1000000 per second are 3 ms.
int os_perf_frequency(int64_t* frequency) {
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f))
        return 0;
    *frequency = f.QuadPart;
    return 1;
}

int os_perf_counter(int64_t* count) {
    LARGE_INTEGER c;
    if (!QueryPerformanceCounter(&c))
        return 0;
    *count = c.QuadPart;
    return 1;
}

// On failure platform_id keeps whatever the caller put there.
int os_get_version(uint32_t record_size, uint32_t* platform_id) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = record_size;
    if (!GetVersionExA(&info))
        return 0;
    *platform_id = info.dwPlatformId;
    return 1;
}

uint32_t os_last_error() {
    return GetLastError();
}

uint32_t os_search_path(const char* file, char* buffer, uint32_t buffer_size) {
    return SearchPathA(nullptr, file, nullptr, buffer_size, buffer, nullptr);
}

os_handle os_open_sc_manager(uint32_t access) {
    return from_sc(OpenSCManagerA(nullptr, nullptr, access));
}

os_handle os_create_service(os_handle manager, const char* name, const char* display_name,
                            uint32_t access, uint32_t service_type, uint32_t start_type,
                            uint32_t error_control, const char* binary_path) {
    // The null arguments mean no load group, tag, dependencies, account name or password.
    return from_sc(CreateServiceA(sc(manager), name, display_name, access, service_type, start_type,
                                  error_control, binary_path, nullptr, nullptr, nullptr, nullptr,
                                  nullptr));
}

os_handle os_open_service(os_handle manager, const char* name, uint32_t access) {
    return from_sc(OpenServiceA(sc(manager), name, access));
}

int os_start_service(os_handle service) {
    return StartServiceA(sc(service), 0, nullptr) ? 1 : 0;
}

int os_control_service_stop(os_handle service) {
    SERVICE_STATUS status{};
    // Success means the stop request was accepted; the service may still be stopping.
    return ControlService(sc(service), SERVICE_CONTROL_STOP, &status) ? 1 : 0;
}

int os_delete_service(os_handle service) {
    return DeleteService(sc(service)) ? 1 : 0;
}

void os_close_service_handle(os_handle handle) {
    CloseServiceHandle(sc(handle));
}

os_handle os_open_device(const char* name) {
    HANDLE h =
        CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The failure value is -1, which a caller testing for 0 would take for a handle.
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    return reinterpret_cast<os_handle>(h);
}

void os_close_handle(os_handle handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// Fails without looking at the device, so no descriptor ever exists for the three calls below.
int os_ppdev_open(const char*, char* reason, size_t reason_size) {
    std::snprintf(reason, reason_size, "ppdev is a Linux interface");
    return -1;
}
uint8_t os_ppdev_read(int, uint16_t) {
    return 0xFF;
}
void os_ppdev_write(int, uint16_t, uint8_t) {}
void os_ppdev_close(int) {}

void os_watch_interrupts() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Nothing in this file clears the flag, so once set it stays 1 until the process ends.
int os_interrupted() {
    return interrupted ? 1 : 0;
}
