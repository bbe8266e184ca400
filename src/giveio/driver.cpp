// The GIVEIO kernel driver on the NT family. An ordinary run leaves the
// service database as it found it; -install keeps what the run set up, and
// -remove takes the driver away whoever set it up.
#include "giveio/giveio.h"

#include "platform/nt.h"

#include <cstdio>

namespace {

constexpr uint32_t sc_manager_all_access = 0xF003F;
constexpr uint32_t service_all_access = 0xF01FF;
constexpr uint32_t service_start = 0x10;
constexpr uint32_t service_stop = 0x20;
constexpr uint32_t service_kernel_driver = 1;
constexpr uint32_t service_auto_start = 2;
constexpr uint32_t service_error_normal = 1;

constexpr int error_file_not_found = 2;
constexpr int error_access_denied = 5;
constexpr int error_service_already_running = 1056;
constexpr int error_service_exists = 1073;

const char service_name[] = "GIVEIO";
const char driver_file[] = "giveio.sys";
const char device_name[] = "\\\\.\\giveio";

// Must run straight after the failing call, before a close can overwrite the code.
void record_error(GiveioState& state) {
    state.last_error = static_cast<int>(os_last_error());
}

enum ServiceCall { call_start, call_stop, call_delete };

// Opens the manager and the GIVEIO service with the access the call needs and
// makes the call.
GiveioCall call_giveio(GiveioState& state, ServiceCall call) {
    const uint32_t access = call == call_start  ? service_start
                            : call == call_stop ? service_stop
                                                : service_all_access;
    const os_handle manager = os_open_sc_manager(sc_manager_all_access);
    if (!manager) {
        record_error(state);
        return giveio_no_manager;
    }
    GiveioCall rc = giveio_done;
    const os_handle service = os_open_service(manager, service_name, access);
    if (!service) {
        record_error(state);
        rc = giveio_no_service;
    } else {
        const uint32_t code = call == call_start  ? os_start_service(service)
                              : call == call_stop ? os_control_service_stop(service)
                                                  : os_delete_service(service);
        if (code != 0) {
            state.last_error = static_cast<int>(code);
            rc = giveio_call_failed;
        }
        os_close_service_handle(service);
    }
    os_close_service_handle(manager);
    return rc;
}

// The line of a failed step: its rc is the call's code below zero, as the
// messages have always shown it.
void say_failed(std::string& message, const char* step, GiveioCall rc, int last_error) {
    char line[160];
    std::snprintf(line, sizeof line, "error: cannot %s giveio.sys. rc = %i  LastError = %d\n",
                  step, -static_cast<int>(rc), last_error);
    message += line;
}

} // namespace

GiveioCall install_driver(GiveioState& state, const char* path) {
    const os_handle manager = os_open_sc_manager(sc_manager_all_access);
    if (!manager) {
        record_error(state);
        return giveio_no_manager;
    }
    const os_handle service =
        os_create_service(manager, service_name, service_name, service_all_access,
                          service_kernel_driver, service_auto_start, service_error_normal, path);
    GiveioCall rc = giveio_done;
    if (!service) {
        record_error(state);
        rc = giveio_no_service;
    } else {
        os_close_service_handle(service);
    }
    os_close_service_handle(manager);
    return rc;
}

GiveioCall start_driver(GiveioState& state) {
    return call_giveio(state, call_start);
}
GiveioCall stop_driver(GiveioState& state) {
    return call_giveio(state, call_stop);
}
GiveioCall remove_driver(GiveioState& state) {
    return call_giveio(state, call_delete);
}

int driver_startup(GiveioState& state, std::string& message) {
    char driver_path[256];
    char line[160];
    if (os_search_path(driver_file, driver_path, sizeof driver_path) == 0) {
        record_error(state);
        std::snprintf(line, sizeof line, "error: cannot find the file 'giveio.sys'. LastError = %d\n",
                      state.last_error);
        message += line;
        return 1;
    }

    GiveioCall rc = install_driver(state, driver_path);
    if (rc == giveio_done) {
        state.installed_here = 1;
    } else if (rc == giveio_no_manager) {
        // Without the manager the device open below decides.
        state.last_error = error_access_denied;
    } else if (!(rc == giveio_no_service && state.last_error == error_service_exists)) {
        say_failed(message, "install", rc, state.last_error);
        return 1;
    }

    rc = start_driver(state);
    if (rc == giveio_done) {
        state.started_here = 1;
    } else if (rc == giveio_no_manager) {
        state.last_error = error_access_denied;
    } else if (!(rc == giveio_call_failed && state.last_error == error_service_already_running)) {
        say_failed(message, "start", rc, state.last_error);
        return 1;
    }

    // The open alone grants this process the ports for the rest of its life.
    const os_handle device = os_open_device(device_name);
    if (!device) {
        record_error(state);
        std::snprintf(line, sizeof line, "error: cannot open giveio.sys. LastError = %d\n",
                      state.last_error);
        message += line;
        if (state.last_error == error_file_not_found)
            message += "giveio.sys not installed. Use -install option to install it (you need "
                       "administrator privileges to do so).\n";
        return 1;
    }
    os_close_handle(device);
    return 0;
}

int driver_release(GiveioState& state, int status, int keep, int remove,
                   std::string& message) {
    if (keep)
        return status;
    if (state.started_here || remove) {
        const GiveioCall rc = stop_driver(state);
        if (rc != giveio_done)
            say_failed(message, "stop", rc, state.last_error);
    }
    if (state.installed_here || remove) {
        const GiveioCall rc = remove_driver(state);
        if (rc != giveio_done) {
            say_failed(message, "remove", rc, state.last_error);
            status = 1;
        }
    }
    return status;
}
