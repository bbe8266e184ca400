// The kernel's parallel-port device (Linux ppdev).
#pragma once

#include "platform/os_error.h"

#include <cstdint>

// Whether `device` may be a ppdev port, looked at before anything opens it
// (an open alone arms a watchdog or raises a serial port's DTR): on Linux a
// character device of ppdev's major number. 0 where it may be, and also where
// nothing is there, for the open to say so; else ENODEV with what it is
// instead as the reason ("a printer device", "a regular file", ...).
int os_ppdev_check_device(const char* device, OsError& error);
// Opens and claims `device` exclusively: 0 with the descriptor in `fd`, or
// the errno value with the reason (and what to do about it) in `error`.
int os_ppdev_open(const char* device, int* fd, OsError& error);
// Register bytes at offset 0 data, 1 status, 2 control. Both return 0, or
// the system's error number of the failing call.
int os_ppdev_read(int fd, uint8_t offset, uint8_t* value);
int os_ppdev_write(int fd, uint8_t offset, uint8_t value);
void os_ppdev_close(int fd); // releases the port and closes
// The device a run uses when the command line names no port: the first
// parport's, when it exists; null where there is none (and on Windows).
const char* os_default_ppdev();
