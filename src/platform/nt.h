// The Windows calls the GIVEIO driver's lifecycle is built from: the
// platform query, the service manager and the device open.
#pragma once

#include <cstdint>

// `record_size` is the size the caller announces for its version record
// (148). Returns 0 and sets `platform_id` (2 for the NT family), or the
// system's error code.
constexpr uint32_t os_platform_nt = 2;
uint32_t os_get_version(uint32_t record_size, uint32_t* platform_id);

// The system error code of the last failing call.
uint32_t os_last_error();

// Finds `file` on the default search path; returns the length of the full
// path written to `buffer`, 0 when not found.
uint32_t os_search_path(const char* file, char* buffer, uint32_t buffer_size);

// Service Control Manager. Handles are opaque; 0 means failure.
using os_handle = uintptr_t;
os_handle os_open_sc_manager(uint32_t access);
os_handle os_create_service(os_handle manager, const char* name, const char* display_name,
                            uint32_t access, uint32_t service_type, uint32_t start_type,
                            uint32_t error_control, const char* binary_path);
os_handle os_open_service(os_handle manager, const char* name, uint32_t access);
// Each 0, or the system's error code of the failure.
uint32_t os_start_service(os_handle service);
uint32_t os_control_service_stop(os_handle service);
uint32_t os_delete_service(os_handle service);
void os_close_service_handle(os_handle handle);

// Opens a device for reading (CreateFileA, GENERIC_READ, OPEN_EXISTING);
// 0 on failure.
os_handle os_open_device(const char* name);
void os_close_handle(os_handle handle);
