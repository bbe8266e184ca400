// Files the tool writes back whole (dumps, the simulated board's state): a
// replacement that never leaves a half-written file, a lock that keeps two
// runs off one file, and the checks that go before them. Logs grow instead:
// an append that lands whole or reports that it did not. Each call returns 0
// or an errno value, with the system's reason in `error`.
#pragma once

#include "platform/os_error.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

// Puts `size` bytes at `path` so that a reader sees the old file or the new
// one, never a mix: a fresh file beside the target is written, synced and
// renamed over it, with the old file's permission bits. A symlink keeps
// pointing where it did and its final target is replaced. A path that exists
// and is not a regular file (a pipe, a terminal, a device) is written
// directly. On failure nothing is left behind and the target is untouched,
// except when only the last step, syncing the folder, fails. New files that
// killed runs left beside the target, their makers gone, are removed.
int os_replace_file(const char* path, const void* data, size_t size, OsError& error);

// The same replacement for a file written as it goes: os_begin_replace
// makes the fresh file beside the target (a path that is not a regular file
// is opened to be written directly), os_write_replace adds to it,
// os_finish_replace syncs it and renames it over the target, and
// os_abandon_replace removes it and leaves the target as it was. Until the
// finish the target is the old file; a run killed on the way leaves a new
// file that a later replacement removes. `handle` is for the other three;
// the finish and the abandon end it.
int os_begin_replace(const char* path, int* handle, OsError& error);
int os_write_replace(int handle, const void* data, size_t size, OsError& error);
int os_finish_replace(int handle, OsError& error);
void os_abandon_replace(int handle);

// Puts `size` bytes at `path` only where no file of that name exists: a
// fresh file beside it is written and synced, then given the name in one
// step that fails with EEXIST when the name is taken meanwhile, so nothing is
// replaced and a killed run leaves no empty or half file under the name.
int os_create_file(const char* path, const void* data, size_t size, OsError& error);

// Whether os_replace_file could replace `path` now, found by making and
// removing a new file beside it: 0, or the errno value it would fail with.
// A run checks before it changes anything that the file can take the result.
int os_check_replace(const char* path, OsError& error);

// What os_lock_file returns when another run holds the lock.
constexpr int os_lock_in_use = EWOULDBLOCK;

// Locks `path` against other runs, without waiting, through a companion file
// PATH.lock beside the symlink's final target, so that the lock outlives a
// replacement of the file. `handle` is for os_unlock_file, which removes the
// companion file only when this lock made it: one that was there before is
// someone's, and stays as it was.
int os_lock_file(const char* path, int* handle, OsError& error);
void os_unlock_file(int handle);
// As os_lock_file, for a lock others hold only a moment: while another run
// holds it, tries again for up to about `seconds`.
int os_lock_file_waiting(const char* path, int* handle, int seconds, OsError& error);

constexpr int os_file_missing = 0;
constexpr int os_file_regular = 1;
constexpr int os_file_other = 2; // a folder, a device, a pipe, ...

// What `path` leads to, after symlinks, in `kind`; `size` is set for a
// regular file. A missing file is a kind, not a failure.
int os_file_kind(const char* path, int* kind, uint64_t* size, OsError& error);

// How many names (hard links) the file `path` leads to has; 0 when missing.
int os_file_names(const char* path, uint64_t* names, OsError& error);

// Opens `path` for appending, creating it (0666 less the umask) when
// missing; `size` is what it held then. A pipe without a reader is refused
// instead of waited for. `handle` is for os_append_file and os_close_append.
int os_open_append(const char* path, int* handle, uint64_t* size, OsError& error);

// Puts `size` bytes at the end with one write and syncs them to the disk,
// so that each call's bytes land together after the ones before. Fewer
// bytes written is an error (EIO), as it would leave a torn record.
int os_append_file(int handle, const void* data, size_t size, OsError& error);
void os_close_append(int handle);

// Opens the null device on standard input, output or error where the run was
// started with them closed, so that no file the run opens takes their place.
void os_fix_standard_streams();
