// The parts of the safe writer and the lock that are the same on every
// system, built on each system's own steps (files_system.h).
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/interrupts.h"

namespace {

// The whole of a file written at once.
int write_whole(const char* path, const void* data, size_t size, bool replace, OsError& error) {
    int handle = -1;
    if (const int err = files_begin(path, replace, &handle, error))
        return err;
    if (const int err = os_write_replace(handle, data, size, error)) {
        os_abandon_replace(handle);
        return err;
    }
    return os_finish_replace(handle, error);
}

} // namespace

int os_begin_replace(const char* path, int* handle, OsError& error) {
    return files_begin(path, true, handle, error);
}

int os_replace_file(const char* path, const void* data, size_t size, OsError& error) {
    return write_whole(path, data, size, true, error);
}

int os_create_file(const char* path, const void* data, size_t size, OsError& error) {
    if (const int err = files_name_free(path, error))
        return err;
    return write_whole(path, data, size, false, error);
}

int os_lock_file_waiting(const char* path, int* handle, int seconds, OsError& error) {
    for (int tries = seconds * 100;; --tries) {
        const int err = os_lock_file(path, handle, error);
        if (err != os_lock_in_use || tries <= 0 || os_interrupted())
            return err;
        files_pause();
    }
}
