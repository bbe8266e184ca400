// The GIVEIO kernel driver on the NT family: registering, starting and
// opening it before the port is touched, and releasing it when the run ends.
#pragma once

#include <cstdint>

struct GiveioState {
    int installed_here; // this run registered the service
    int started_here;   // and started it
    int last_error;     // the system's code of the last failing step
};

// The service calls: 0, -1 the manager did not open, -2 the service did not
// open (or was not created), -3 the call failed.
int install_driver(GiveioState& state, const char* path);
int start_driver(GiveioState& state);
int stop_driver(GiveioState& state);
int remove_driver(GiveioState& state);

// The start-up steps: 0, or 1 after printing why the driver is not usable.
int driver_startup(GiveioState& state);
// Takes back what the run set up unless `keep`; with `remove`, whoever set it
// up. Returns the status, turned into 1 when the driver could not be removed.
int driver_release(GiveioState& state, int status, int keep, int remove);
