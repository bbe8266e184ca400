// A fake NT machine for the driver lifecycle: a service database holding at
// most the GIVEIO service, a search path, the giveio device, InpOut32's DLL,
// and a port that must not be touched before the device has been opened (or
// the DLL loaded). Stands in for the platform's NT services, InpOut32, port
// I/O and clock. The record lives in memory shared with forked
// children, so a test sees what a whole run (which ends in exit) left behind.
#pragma once

#include <cstdint>

struct FakeNt {
    // The machine as the run finds it.
    uint32_t platform_id;   // 2 NT, 1 the 95/98 family
    uint32_t version_error; // nonzero: the platform query fails with it
    int registered;         // GIVEIO is in the service database
    int running;            // and loaded
    int on_search_path;     // giveio.sys lies on the search path
    int loadable;           // the file is a driver the kernel can load
    int manager_refused;    // no administrator rights: the manager does not open
    uint32_t create_error;  // nonzero: creating the service fails with it
    uint32_t stop_error;    // nonzero: stopping fails with it
    uint32_t delete_error;  // nonzero: deleting fails with it
    uint32_t device_error;  // nonzero: the device does not open, with it
    int programmer_present; // the port answers the loop-back test
    int counter_missing;    // no performance counter
    int wow64;              // 64-bit Windows, where the run is a WOW64 process
    int inpout_result;      // what loading inpout32.dll gives (os_inpout_ready, ...)
    uint32_t inpout_error;  // with os_inpout_no_dll: the system's code

    // What the run did.
    char created_path[256];
    char created_display_name[32];
    uint32_t created_access, created_type, created_start, created_error_control;
    uint32_t manager_access;
    int manager_opens;
    int device_opened;      // the port may be touched from then on
    int port_touched_early; // touched before that (a crash on a real NT)
    int direct_accesses;    // port bytes by the processor's in and out
    int inpout_accesses;    // port bytes through the DLL while it was loaded
    int inpout_loaded;      // the DLL is loaded now
    uint16_t inpout_base;   // the port last reached through the DLL (its address & ~3)
    int inpout_opens;
    int bad_handle_closes; // closing what was not open
    int open_handles;      // service and device handles never closed
    uint32_t last_error;
};

// Points at the shared record; fake_nt_reset() sets up a machine with a
// loadable giveio.sys on the path and nothing registered.
extern FakeNt* fake_nt;
void fake_nt_reset();

// The path the fake search finds giveio.sys at.
extern const char fake_nt_driver_path[];
