/*
 * Answers the os_ service, device, port and clock calls from memory, so lifecycle code can run
 * without Windows. Fields of the record behind fake_nt decide how a call turns out, and the calls
 * write back what was done. Handles go through a slot table that remembers kind and access rights,
 * which later calls check. A service has to be registered before it opens and running before the
 * device does. Only the record is shared with forked children; slots, control and counter are
 * ordinary process variables, so call fake_nt_reset() before forking.
 */
#include "fake_nt.h"

#include "platform/clock.h"
#include "platform/inpout.h"
#include "platform/nt.h"
#include "platform/port_io.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace {

constexpr uint32_t error_file_not_found = 2;
constexpr uint32_t error_access_denied = 5;
constexpr uint32_t error_insufficient_buffer = 122;
constexpr uint32_t error_dll_init_failed = 1114;
constexpr uint32_t error_service_already_running = 1056;
constexpr uint32_t error_service_does_not_exist = 1060;
constexpr uint32_t error_service_not_active = 1062;
constexpr uint32_t error_service_exists = 1073;

// A handle keeps the rights it was opened with, and a later call masks out the one it needs: a
// service handle opened with 0x0030 can start and stop the service but not delete it.
constexpr uint32_t sc_manager_create_service = 0x0002;
constexpr uint32_t service_start = 0x0010;
constexpr uint32_t service_stop = 0x0020;
constexpr uint32_t delete_right = 0x10000;

// Handles are indices into this table, plus one.
enum HandleKind { free_slot, manager_handle, service_handle, device_handle };
struct Slot {
    HandleKind kind;
    uint32_t access;
};
// Zero initialisation makes each slot free_slot, the first enumerator.
Slot slots[32];

// Takes the first free slot, so a closed handle's number is soon used again. Adding one keeps 0
// for failure, which is also the result when all 32 slots are taken.
os_handle open_handle(HandleKind kind, uint32_t access) {
    for (unsigned i = 0; i < sizeof slots / sizeof slots[0]; ++i)
        if (slots[i].kind == free_slot) {
            slots[i] = {kind, access};
            ++fake_nt->open_handles;
            return i + 1;
        }
    return 0;
}

// The range test has to come first, as h - 1 would index outside the table for 0 or a large value.
// A closed handle and one of another kind both give null.
Slot* slot(os_handle h, HandleKind kind) {
    if (h == 0 || h > sizeof slots / sizeof slots[0] || slots[h - 1].kind != kind)
        return nullptr;
    return &slots[h - 1];
}

// Returning 0 lets a caller record the code and give a null handle or a zero length in one
// statement.
int fail(uint32_t code) {
    fake_nt->last_error = code;
    return 0;
}

// The service calls give the code itself.
uint32_t refuse(uint32_t code) {
    fake_nt->last_error = code;
    return code;
}

void close_handle(os_handle h, HandleKind kind) {
    Slot* s = slot(h, kind);
    if (!s) {
        // Reached for handle 0, a second close and a handle of the wrong kind; last_error then
        // keeps its value.
        ++fake_nt->bad_handle_closes;
        return;
    }
    *s = {free_slot, 0};
    --fake_nt->open_handles;
    // Success may clear the code, as some system calls do: read it first.
    fake_nt->last_error = 0;
}

// Both port routes come through here. The flag stays set until the next reset, and closing the
// device does not clear device_opened, so later accesses are not counted as early.
void touch_port() {
    if (fake_nt->platform_id == os_platform_nt && !fake_nt->device_opened &&
        !fake_nt->inpout_loaded)
        fake_nt->port_touched_early = 1;
}

uint8_t control = 0x04;
// fake_nt_reset() leaves this alone, so readings keep rising from one test to the next.
int64_t counter;

// The programmer's loop-back from control bit 3 to status bit 6, inverted.
uint8_t port_in(uint16_t address) {
    touch_port();
    // The low two address bits pick the register: with a base of 0x378, 0x37A is control and 0x379
    // is status.
    if ((address & 3) == 2)
        return control;
    // Control 0x04 has bit 3 clear and reads back as 0x40; 0x0C has it set and reads as 0x00.
    // Without a programmer the status stays 0xFF whatever control holds, so the loop-back test
    // sees no change.
    if ((address & 3) == 1 && fake_nt->programmer_present)
        return (control & 0x08) ? 0x00 : 0x40;
    return 0xFF;
}

void port_out(uint16_t address, uint8_t value) {
    touch_port();
    if ((address & 3) == 2)
        control = value;
}

} // namespace

const char fake_nt_driver_path[] = "C:\\tarnel\\giveio.sys";

FakeNt* fake_nt = [] {
    // Mapped during static initialisation, before a test can fork. MAP_SHARED is essential: with a
    // private mapping the parent would not see the child's writes. Anonymous memory starts zeroed.
    void* p =
        mmap(nullptr, sizeof(FakeNt), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return static_cast<FakeNt*>(p);
}();

// Slots are freed along with the record, so handles left open by one test neither fill the table
// nor disagree with the zeroed open_handles.
void fake_nt_reset() {
    *fake_nt = FakeNt{};
    fake_nt->platform_id = os_platform_nt;
    fake_nt->on_search_path = 1;
    fake_nt->loadable = 1;
    for (Slot& s : slots)
        s = {free_slot, 0};
    control = 0x04;
}

uint8_t os_port_in(uint16_t address) {
    ++fake_nt->direct_accesses;
    return port_in(address);
}

void os_port_out(uint16_t address, uint8_t value) {
    ++fake_nt->direct_accesses;
    port_out(address, value);
}

int os_is_wow64() {
    return fake_nt->wow64;
}

int os_inpout_open(OsError& error) {
    ++fake_nt->inpout_opens;
    const int result = fake_nt->inpout_result;
    // Set on each attempt, so a failed open also clears the mark of an earlier success.
    fake_nt->inpout_loaded = result == os_inpout_ready;
    if (result == os_inpout_no_dll) {
        os_fail(error, result, "cannot load inpout32.dll");
        // Assigned after os_fail(), so this code is the one that stands.
        error.system_code = fake_nt->inpout_error;
    } else if (result == os_inpout_no_function) {
        os_fail(error, result, "IsInpOutDriverOpen");
    } else if (result != os_inpout_ready) {
        os_fail(error, result, "the InpOut32 driver is not open");
    }
    return result;
}

namespace {

void inpout_access(uint16_t address) {
    // Adds 0 or 1: an access without the DLL goes uncounted but still reaches the port and
    // touch_port().
    fake_nt->inpout_accesses += fake_nt->inpout_loaded;
    fake_nt->inpout_base = static_cast<uint16_t>(address & ~3u);
}

} // namespace

uint8_t os_inpout_in(uint16_t address) {
    inpout_access(address);
    return port_in(address);
}

void os_inpout_out(uint16_t address, uint8_t value) {
    inpout_access(address);
    port_out(address, value);
}

void os_inpout_close() {
    fake_nt->inpout_loaded = 0;
}

int os_port_access(uint16_t, unsigned, OsError&) {
    return 0;
}

int os_perf_frequency(int64_t* frequency) {
    if (fake_nt->counter_missing)
        return 1;
    *frequency = 1000000;
    return 0;
}

// One tick per call at 1000000 ticks a second makes each reading 1 microsecond later, so a wait
// ends after a number of calls, not after real time.
int os_perf_counter(int64_t* count) {
    *count = ++counter;
    return 0;
}

uint32_t os_get_version(uint32_t record_size, uint32_t* platform_id) {
    if (record_size != 148)
        return refuse(error_insufficient_buffer);
    if (fake_nt->version_error)
        return refuse(fake_nt->version_error);
    *platform_id = fake_nt->platform_id;
    return 0;
}

uint32_t os_last_error() {
    return fake_nt->last_error;
}

uint32_t os_search_path(const char* file, char* buffer, uint32_t buffer_size) {
    if (!fake_nt->on_search_path || std::strcmp(file, "giveio.sys") != 0)
        return static_cast<uint32_t>(fail(error_file_not_found));
    std::snprintf(buffer, buffer_size, "%s", fake_nt_driver_path);
    // The length is the full 20 characters even if the buffer was too small and the copy was cut
    // short, so a caller can compare it with buffer_size.
    return static_cast<uint32_t>(std::strlen(fake_nt_driver_path));
}

os_handle os_open_sc_manager(uint32_t access) {
    // Counted and recorded before the refusal, so refused attempts show up too.
    ++fake_nt->manager_opens;
    fake_nt->manager_access = access;
    if (fake_nt->manager_refused)
        return static_cast<os_handle>(fail(error_access_denied));
    return open_handle(manager_handle, access);
}

os_handle os_create_service(os_handle manager, const char* name, const char* display_name,
                            uint32_t access, uint32_t service_type, uint32_t start_type,
                            uint32_t error_control, const char* binary_path) {
    const Slot* m = slot(manager, manager_handle);
    if (!m || !(m->access & sc_manager_create_service))
        return static_cast<os_handle>(fail(error_access_denied));
    if (std::strcmp(name, "GIVEIO") != 0)
        return static_cast<os_handle>(fail(error_file_not_found));
    if (fake_nt->registered)
        return static_cast<os_handle>(fail(error_service_exists));
    // Comes after the checks on rights, name and existence, so create_error shows only when
    // creation would otherwise succeed.
    if (fake_nt->create_error)
        return static_cast<os_handle>(fail(fake_nt->create_error));
    fake_nt->registered = 1;
    std::snprintf(fake_nt->created_path, sizeof fake_nt->created_path, "%s", binary_path);
    std::snprintf(fake_nt->created_display_name, sizeof fake_nt->created_display_name, "%s",
                  display_name);
    fake_nt->created_access = access;
    fake_nt->created_type = service_type;
    fake_nt->created_start = start_type;
    fake_nt->created_error_control = error_control;
    return open_handle(service_handle, access);
}

os_handle os_open_service(os_handle manager, const char* name, uint32_t access) {
    if (!slot(manager, manager_handle))
        return static_cast<os_handle>(fail(error_access_denied));
    if (!fake_nt->registered || std::strcmp(name, "GIVEIO") != 0)
        return static_cast<os_handle>(fail(error_service_does_not_exist));
    return open_handle(service_handle, access);
}

uint32_t os_start_service(os_handle service) {
    const Slot* s = slot(service, service_handle);
    if (!s || !(s->access & service_start))
        return refuse(error_access_denied);
    if (fake_nt->running)
        return refuse(error_service_already_running);
    if (!fake_nt->loadable)
        return refuse(error_dll_init_failed);
    fake_nt->running = 1;
    return 0;
}

uint32_t os_control_service_stop(os_handle service) {
    const Slot* s = slot(service, service_handle);
    if (!s || !(s->access & service_stop))
        return refuse(error_access_denied);
    // Tested before running, so stop_error is given even for a service that is not running.
    if (fake_nt->stop_error)
        return refuse(fake_nt->stop_error);
    if (!fake_nt->running)
        return refuse(error_service_not_active);
    fake_nt->running = 0;
    return 0;
}

uint32_t os_delete_service(os_handle service) {
    const Slot* s = slot(service, service_handle);
    if (!s || !(s->access & delete_right))
        return refuse(error_access_denied);
    if (fake_nt->delete_error)
        return refuse(fake_nt->delete_error);
    // Takes effect at once and leaves running and the open handles as they were.
    fake_nt->registered = 0;
    return 0;
}

void os_close_service_handle(os_handle handle) {
    // Managers and services share this call, so the kind is looked up first; what is neither is
    // counted as a bad close in the other branch.
    if (slot(handle, manager_handle))
        close_handle(handle, manager_handle);
    else
        close_handle(handle, service_handle);
}

os_handle os_open_device(const char* name) {
    if (std::strcmp(name, "\\\\.\\giveio") != 0 || !fake_nt->running)
        return static_cast<os_handle>(fail(error_file_not_found));
    if (fake_nt->device_error)
        return static_cast<os_handle>(fail(fake_nt->device_error));
    fake_nt->device_opened = 1;
    return open_handle(device_handle, 0x80000000u);
}

void os_close_handle(os_handle handle) {
    close_handle(handle, device_handle);
}
