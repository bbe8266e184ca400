// Windows: the platform query, the service manager and the device open the
// GIVEIO driver's lifecycle is built from.
#include "platform/nt.h"

#include "platform/windows.h"

// Turns Win32 results into plain integers: a handle travels as os_handle with 0 for failure, and
// the version and service calls give 0 or an error code through service_result. Calls that return
// a handle or a length carry no code, so their caller must ask os_last_error before another
// Windows call on the same thread replaces it.
static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record the platform query announces");

namespace {

SC_HANDLE sc(os_handle handle) {
    return reinterpret_cast<SC_HANDLE>(handle);
}
os_handle from_sc(SC_HANDLE handle) {
    return reinterpret_cast<os_handle>(handle);
}

} // namespace

uint32_t os_last_error() {
    return GetLastError();
}

// SearchPathA returns the size it needs, terminator included, when the buffer is too small, so
// only a nonzero result below buffer_size means a path was written.
uint32_t os_search_path(const char* file, char* buffer, uint32_t buffer_size) {
    return SearchPathA(nullptr, file, nullptr, buffer_size, buffer, nullptr);
}

os_handle os_open_sc_manager(uint32_t access) {
    return from_sc(OpenSCManagerA(nullptr, nullptr, access));
}

os_handle os_create_service(os_handle manager, const char* name, const char* display_name,
                            uint32_t access, uint32_t service_type, uint32_t start_type,
                            uint32_t error_control, const char* binary_path) {
    return from_sc(CreateServiceA(sc(manager), name, display_name, access, service_type, start_type,
                                  error_control, binary_path, nullptr, nullptr, nullptr, nullptr,
                                  nullptr));
}

os_handle os_open_service(os_handle manager, const char* name, uint32_t access) {
    return from_sc(OpenServiceA(sc(manager), name, access));
}

namespace {

// A failure that left no code is a failure all the same.
uint32_t service_result(BOOL ok) {
    if (ok)
        return 0;
    // Read straight after the failed call, since any later Windows call may overwrite it.
    const DWORD code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
}

} // namespace

uint32_t os_get_version(uint32_t record_size, uint32_t* platform_id) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = record_size;
    const uint32_t code = service_result(GetVersionExA(&info));
    if (code == 0)
        *platform_id = info.dwPlatformId;
    return code;
}

uint32_t os_start_service(os_handle service) {
    return service_result(StartServiceA(sc(service), 0, nullptr));
}

uint32_t os_control_service_stop(os_handle service) {
    // ControlService insists on a status record, though nobody reads it here.
    SERVICE_STATUS status{};
    return service_result(ControlService(sc(service), SERVICE_CONTROL_STOP, &status));
}

uint32_t os_delete_service(os_handle service) {
    // This only marks the service for deletion; it goes once it has stopped and every open handle
    // to it is closed.
    return service_result(DeleteService(sc(service)));
}

void os_close_service_handle(os_handle handle) {
    CloseServiceHandle(sc(handle));
}

os_handle os_open_device(const char* name) {
    // Share mode 0 makes a second open fail while this handle lives.
    HANDLE h =
        CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileA reports failure as -1, not null, hence the translation to 0.
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    return reinterpret_cast<os_handle>(h);
}

void os_close_handle(os_handle handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}
