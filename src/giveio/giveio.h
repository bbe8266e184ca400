// The GIVEIO kernel driver on the NT family: registering, starting and
// opening it before the port is touched, and releasing it when the run ends.
#pragma once

#include <cstdint>
#include <string>

struct GiveioState {
    int installed_here; // this run registered the service
    int started_here;   // and started it
    int last_error;     // the system's code of the last failing step
};

// How a service call failed, with the system's code in `last_error`.
enum GiveioCall {
    giveio_done = 0,
    giveio_no_manager = 1, // the manager did not open
    giveio_no_service = 2, // the service did not open (or was not created)
    giveio_call_failed = 3,
};

// The service calls.
GiveioCall install_driver(GiveioState& state, const char* path);
GiveioCall start_driver(GiveioState& state);
GiveioCall stop_driver(GiveioState& state);
GiveioCall remove_driver(GiveioState& state);

// The start-up steps: 0, or 1 with why the driver is not usable in
// `message`, whole lines for the caller to print.
int driver_startup(GiveioState& state, std::string& message);
// Takes back what the run set up unless `keep`; with `remove`, whoever set it
// up. Returns the status, turned into 1 when the driver could not be removed;
// a step that failed adds its line to `message`.
int driver_release(GiveioState& state, int status, int keep, int remove, std::string& message);
