// Windows only: the WOW64 query, and InpOut32's inpout32.dll, which reaches
// the port through its own signed 64-bit driver where GIVEIO cannot load.
#pragma once

#include <cstdint>

// 1 when this 32-bit process runs under 64-bit Windows; 0 otherwise, also
// on systems too old to have the question.
int os_is_wow64();

// Loads inpout32.dll (tarnel.exe's own folder first, then the default DLL
// search) and takes its functions. Returns 0 when the port is reachable;
// -1 the DLL cannot be loaded (the system's code in `last_error`); -2 it
// lacks a function (its name in `missing`); -3 its driver is not open.
// Nothing stays loaded after a failure.
int os_inpout_open(uint32_t* last_error, const char** missing);

// Port bytes at an I/O address through the DLL; only after a successful open.
uint8_t os_inpout_in(uint16_t address);
void os_inpout_out(uint16_t address, uint8_t value);

void os_inpout_close(); // unloads the DLL; nothing when it is not loaded
