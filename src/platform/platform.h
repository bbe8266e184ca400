// The operating system, behind a handful of free functions. This folder is the
// only code that calls the OS; one implementation file per platform is linked.
// Tests that need another OS (the NT family, a missing counter) link a fake
// implementation of this header instead.
#pragma once

#include <cstddef>
#include <cstdint>

// Port bytes at an I/O address (x86 in/out).
uint8_t os_port_in(uint16_t address);
void os_port_out(uint16_t address, uint8_t value);

// Asks for the right to touch `count` ports from `first`. Returns 0 when
// granted; otherwise nonzero with the system's reason in `reason`.
int os_port_access(uint16_t first, unsigned count, char* reason, size_t reason_size);

// The high-resolution counter. Both return nonzero on success.
int os_perf_frequency(int64_t* frequency);
int os_perf_counter(int64_t* count);

// The platform query. `record_size` is the size the caller announces for its
// version record (148). Returns nonzero on success and sets `platform_id`
// (2 for the NT family).
constexpr uint32_t os_platform_win9x = 1;
constexpr uint32_t os_platform_nt = 2;
constexpr uint32_t os_platform_other = 0x100; // not Windows: no driver steps
int os_get_version(uint32_t record_size, uint32_t* platform_id);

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
int os_start_service(os_handle service);        // nonzero on success
int os_control_service_stop(os_handle service); // nonzero on success
int os_delete_service(os_handle service);       // nonzero on success
void os_close_service_handle(os_handle handle);

// Opens a device for reading (CreateFileA, GENERIC_READ, OPEN_EXISTING);
// 0 on failure.
os_handle os_open_device(const char* name);
void os_close_handle(os_handle handle);

// The kernel's parallel-port device (Linux ppdev). Opens and claims `device`
// exclusively; returns a descriptor, or -1 with the reason (and what to do
// about it) in `reason`. Register bytes at offset 0 data, 1 status, 2 control.
int os_ppdev_open(const char* device, char* reason, size_t reason_size);
uint8_t os_ppdev_read(int fd, uint16_t offset);
void os_ppdev_write(int fd, uint16_t offset, uint8_t value);
void os_ppdev_close(int fd); // releases the port and closes

// Ctrl-C and its kin (SIGINT, SIGTERM, SIGHUP; console control events on
// Windows). Once watched, an interruption only raises a flag that the run
// polls between primitives, so the board is never left mid-sequence.
void os_watch_interrupts();
int os_interrupted();
