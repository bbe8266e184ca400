// The kernel's parallel-port device (Linux ppdev).
#pragma once

#include <cstddef>
#include <cstdint>

// Whether `device` may be a ppdev port, looked at before anything opens it
// (an open alone arms a watchdog or raises a serial port's DTR): on Linux a
// character device of ppdev's major number. False with what it is instead in
// `what` ("a printer device", "a regular file", ...); true also where nothing
// is there, for the open to say so.
bool os_ppdev_may_be_port(const char* device, char* what, size_t what_size);
// Opens and claims `device` exclusively; returns a descriptor, or -1 with the
// reason (and what to do about it) in `reason`.
int os_ppdev_open(const char* device, char* reason, size_t reason_size);
// Register bytes at offset 0 data, 1 status, 2 control. Both return 0, or
// the system's error number of the failing call.
int os_ppdev_read(int fd, uint8_t offset, uint8_t* value);
int os_ppdev_write(int fd, uint8_t offset, uint8_t value);
void os_ppdev_close(int fd); // releases the port and closes
// The device a run uses when the command line names no port: the first
// parport's, when it exists; null where there is none (and on Windows).
const char* os_default_ppdev();
