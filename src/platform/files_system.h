// What files_common.cpp builds on, given by each system's files; only the
// platform's own files include it.
#pragma once

#include "platform/os_error.h"

#include <cstddef>
#include <vector>

// Opens the new file of a replacement of `path` into the system's table:
// over the old file when `replace` (then what is not a regular file is
// opened to be written in place), else to take the name only where it is free.
int files_begin(const char* path, bool replace, int* handle, OsError& error);
// 0 where no file is named `path` (a dangling symlink is one), else EEXIST.
int files_name_free(const char* path, OsError& error);
// The wait between two tries of a lock another run holds.
void files_pause();

// The tables of replacements under way: a finished entry's slot is taken
// again, so that a handle stays a small index.
template <typename Entry> int files_slot(std::vector<Entry>& table, const Entry& entry) {
    size_t slot = 0;
    while (slot < table.size() && table[slot].open)
        ++slot;
    if (slot == table.size())
        table.push_back(entry);
    else
        table[slot] = entry;
    return static_cast<int>(slot);
}

template <typename Entry> Entry* files_entry(std::vector<Entry>& table, int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= table.size() ||
        !table[static_cast<size_t>(handle)].open)
        return nullptr;
    return &table[static_cast<size_t>(handle)];
}
