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
// makes the call: 0, -1 manager not opened, -2 service not opened, -3 the
// call failed.
int call_giveio(GiveioState& state, ServiceCall call) {
    const uint32_t access = call == call_start  ? service_start
                            : call == call_stop ? service_stop
                                                : service_all_access;
    const os_handle manager = os_open_sc_manager(sc_manager_all_access);
    if (!manager) {
        record_error(state);
        return -1;
    }
    int rc = 0;
    const os_handle service = os_open_service(manager, service_name, access);
    if (!service) {
        record_error(state);
        rc = -2;
    } else {
        const int ok = call == call_start  ? os_start_service(service)
                       : call == call_stop ? os_control_service_stop(service)
                                           : os_delete_service(service);
        if (!ok) {
            record_error(state);
            rc = -3;
        }
        os_close_service_handle(service);
    }
    os_close_service_handle(manager);
    return rc;
}

} // namespace

int install_driver(GiveioState& state, const char* path) {
    const os_handle manager = os_open_sc_manager(sc_manager_all_access);
    if (!manager) {
        record_error(state);
        return -1;
    }
    const os_handle service =
        os_create_service(manager, service_name, service_name, service_all_access,
                          service_kernel_driver, service_auto_start, service_error_normal, path);
    int rc = 0;
    if (!service) {
        record_error(state);
        rc = -2;
    } else {
        os_close_service_handle(service);
    }
    os_close_service_handle(manager);
    return rc;
}

int start_driver(GiveioState& state) {
    return call_giveio(state, call_start);
}
int stop_driver(GiveioState& state) {
    return call_giveio(state, call_stop);
}
int remove_driver(GiveioState& state) {
    return call_giveio(state, call_delete);
}

int driver_startup(GiveioState& state) {
    char driver_path[256];
    if (os_search_path(driver_file, driver_path, sizeof driver_path) == 0) {
        record_error(state);
        std::printf("error: cannot find the file 'giveio.sys'. LastError = %d\n",
                    state.last_error);
        return 1;
    }

    int rc = install_driver(state, driver_path);
    if (rc == 0) {
        state.installed_here = 1;
    } else if (rc == -1) {
        // Without the manager the device open below decides.
        state.last_error = error_access_denied;
    } else if (!(rc == -2 && state.last_error == error_service_exists)) {
        std::printf("error: cannot install giveio.sys. rc = %i  LastError = %d\n", rc,
                    state.last_error);
        return 1;
    }

    rc = start_driver(state);
    if (rc == 0) {
        state.started_here = 1;
    } else if (rc == -1) {
        state.last_error = error_access_denied;
    } else if (!(rc == -3 && state.last_error == error_service_already_running)) {
        std::printf("error: cannot start giveio.sys. rc = %i  LastError = %d\n", rc,
                    state.last_error);
        return 1;
    }

    // The open alone grants this process the ports for the rest of its life.
    const os_handle device = os_open_device(device_name);
    if (!device) {
        record_error(state);
        std::printf("error: cannot open giveio.sys. LastError = %d\n", state.last_error);
        if (state.last_error == error_file_not_found)
            std::printf("giveio.sys not installed. Use -install option to install it (you need "
                        "administrator privileges to do so).\n");
        return 1;
    }
    os_close_handle(device);
    return 0;
}

int driver_release(GiveioState& state, int status, int keep, int remove) {
    if (keep)
        return status;
    if (state.started_here || remove) {
        const int rc = stop_driver(state);
        if (rc != 0)
            std::printf("error: cannot stop giveio.sys. rc = %i  LastError = %d\n", rc,
                        state.last_error);
    }
    if (state.installed_here || remove) {
        const int rc = remove_driver(state);
        if (rc != 0) {
            std::printf("error: cannot remove giveio.sys. rc = %i  LastError = %i\n", rc,
                        state.last_error);
            status = 1;
        }
    }
    return status;
}
