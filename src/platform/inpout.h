// Windows only (and the driver tests' fake NT): the WOW64 query, and
// InpOut32's inpout32.dll, which reaches the port through its own signed
// 64-bit driver where GIVEIO cannot load.
#pragma once

#include "platform/os_error.h"

#include <cstdint>

// 1 when this 32-bit process runs under 64-bit Windows; 0 otherwise, also
// on systems too old to have the question.
int os_is_wow64();

// What os_inpout_open found.
constexpr int os_inpout_ready = 0;
constexpr int os_inpout_no_dll = 1;        // not loadable; the system's code given
constexpr int os_inpout_no_function = 2;   // the DLL lacks a function; its name given
constexpr int os_inpout_driver_closed = 3; // IsInpOutDriverOpen said 0

// Loads inpout32.dll (tarnel.exe's own folder first, then the default DLL
// search) and takes Inp32, Out32 and IsInpOutDriverOpen: os_inpout_ready, or
// one of the codes above, also in `error`. On os_inpout_no_dll the record's
// `system_code` is the system's code; on os_inpout_no_function its reason is
// the function's name. Nothing stays
// loaded after a failure.
int os_inpout_open(OsError& error);

// Port bytes at an I/O address through the DLL; only after a successful open.
uint8_t os_inpout_in(uint16_t address);
void os_inpout_out(uint16_t address, uint8_t value);

// Unloads the DLL (its driver stays for the next run); nothing when it is not
// loaded.
void os_inpout_close();
