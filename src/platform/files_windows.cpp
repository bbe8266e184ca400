// Windows files: the replacement by MoveFileEx within the target's folder, the
// lock by a companion file opened without sharing that goes when it closes.
#include "platform/files.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

// The system's text for `error`, without its closing full stop and line feed.
int failed(DWORD error, char* reason, size_t reason_size) {
    char text[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, sizeof text, nullptr);
    while (n > 0 &&
           (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' '))
        text[--n] = '\0';
    if (n == 0)
        std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(error));
    std::snprintf(reason, reason_size, "%s", text);
    return errno_of(error);
}

int last_failed(char* reason, size_t reason_size) {
    return failed(GetLastError(), reason, reason_size);
}

bool write_all(HANDLE h, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(h, p, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        p += written;
        size -= written;
    }
    return true;
}

// A new file beside `path` under a name no one else uses.
HANDLE create_unique(const std::string& path, std::string* name) {
    const size_t cut = path.find_last_of("/\\:");
    const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    const std::string base = path.substr(folder.size());
    static unsigned serial; // two names made in one clock tick still differ
    for (int tries = 0; tries < 100; ++tries) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%lu.%u.%lx",
                      static_cast<unsigned long>(GetCurrentProcessId()), ++serial,
                      static_cast<unsigned long>(GetTickCount()));
        *name = folder + "." + base + suffix;
        const HANDLE h = CreateFileA(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return h;
    }
    return INVALID_HANDLE_VALUE;
}

HANDLE handle_of(int handle) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

// A killed run leaves its new file ".BASE.PID.N.HEX" behind; once its maker
// is gone no one will finish it.
void remove_orphans(const std::string& path) {
    const size_t cut = path.find_last_of("/\\:");
    const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    const std::string head = "." + path.substr(folder.size()) + ".";
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + head + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const char* p = found.cFileName + head.size();
        char* end = nullptr;
        const unsigned long pid = std::strtoul(p, &end, 10);
        if (std::strncmp(found.cFileName, head.c_str(), head.size()) != 0 || end == p ||
            *end != '.' || pid == GetCurrentProcessId())
            continue;
        const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        if (process) {
            CloseHandle(process);
            continue;
        }
        if (GetLastError() == ERROR_INVALID_PARAMETER) // no such process
            DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// A replacement under way: the new file and where it goes, or the path
// itself for a device written in place.
struct Replacement {
    bool open;
    bool in_place;
    DWORD move_flags; // how the new file takes the name
    HANDLE h;
    std::string path, temp;
};
std::vector<Replacement> replacements;

Replacement* replacement_of(int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= replacements.size() ||
        !replacements[static_cast<size_t>(handle)].open)
        return nullptr;
    return &replacements[static_cast<size_t>(handle)];
}

// Opens the new file beside `path`, to be moved to it with `move_flags` (a
// device, when replacing, is written in place), into a free slot.
int begin(const char* path, DWORD move_flags, int* handle, char* reason, size_t reason_size) {
    Replacement r{};
    r.path = path;
    r.move_flags = move_flags;
    uint64_t old_size = 0;
    if ((move_flags & MOVEFILE_REPLACE_EXISTING) &&
        os_file_kind(path, &old_size, reason, reason_size) == os_file_other) {
        // Devices (NUL, CON, a port) cannot be renamed over; they take the bytes.
        r.in_place = true;
        r.h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        remove_orphans(path);
        r.h = create_unique(path, &r.temp);
    }
    if (r.h == INVALID_HANDLE_VALUE)
        return last_failed(reason, reason_size);
    r.open = true;
    size_t slot = 0;
    while (slot < replacements.size() && replacements[slot].open)
        ++slot;
    if (slot == replacements.size())
        replacements.push_back(r);
    else
        replacements[slot] = r;
    *handle = static_cast<int>(slot);
    return 0;
}

// The whole of a file written at once.
int write_whole(const char* path, const void* data, size_t size, DWORD move_flags, char* reason,
                size_t reason_size) {
    int handle = -1;
    if (const int err = begin(path, move_flags, &handle, reason, reason_size))
        return err;
    if (const int err = os_write_replace(handle, data, size, reason, reason_size)) {
        os_abandon_replace(handle);
        return err;
    }
    return os_finish_replace(handle, reason, reason_size);
}

} // namespace

int os_check_replace(const char* path, char* reason, size_t reason_size) {
    uint64_t old_size = 0;
    if (os_file_kind(path, &old_size, reason, reason_size) == os_file_other)
        return 0;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return failed(ERROR_ACCESS_DENIED, reason, reason_size);
    std::string temp;
    const HANDLE h = create_unique(path, &temp);
    if (h == INVALID_HANDLE_VALUE)
        return last_failed(reason, reason_size);
    CloseHandle(h);
    DeleteFileA(temp.c_str());
    return 0;
}

int os_begin_replace(const char* path, int* handle, char* reason, size_t reason_size) {
    return begin(path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, handle, reason,
                 reason_size);
}

int os_write_replace(int handle, const void* data, size_t size, char* reason,
                     size_t reason_size) {
    Replacement* r = replacement_of(handle);
    if (!r)
        return failed(ERROR_INVALID_HANDLE, reason, reason_size);
    return write_all(r->h, data, size) ? 0 : last_failed(reason, reason_size);
}

int os_finish_replace(int handle, char* reason, size_t reason_size) {
    Replacement* r = replacement_of(handle);
    if (!r)
        return failed(ERROR_INVALID_HANDLE, reason, reason_size);
    r->open = false;
    if (r->in_place) {
        CloseHandle(r->h);
        return 0;
    }
    bool ok = FlushFileBuffers(r->h) != 0;
    DWORD error = GetLastError();
    CloseHandle(r->h);
    if (ok) {
        ok = MoveFileExA(r->temp.c_str(), r->path.c_str(), r->move_flags) != 0;
        error = GetLastError();
    }
    if (ok)
        return 0;
    DeleteFileA(r->temp.c_str());
    return failed(error, reason, reason_size);
}

void os_abandon_replace(int handle) {
    Replacement* r = replacement_of(handle);
    if (!r)
        return;
    r->open = false;
    CloseHandle(r->h);
    if (!r->in_place)
        DeleteFileA(r->temp.c_str());
}

int os_replace_file(const char* path, const void* data, size_t size, char* reason,
                    size_t reason_size) {
    return write_whole(path, data, size, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH,
                       reason, reason_size);
}

int os_create_file(const char* path, const void* data, size_t size, char* reason,
                   size_t reason_size) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return failed(ERROR_FILE_EXISTS, reason, reason_size);
    // Without MOVEFILE_REPLACE_EXISTING the move fails where the name is taken.
    return write_whole(path, data, size, MOVEFILE_WRITE_THROUGH, reason, reason_size);
}

int os_lock_file(const char* path, int* handle, char* reason, size_t reason_size) {
    const std::string name = std::string(path) + ".lock";
    // Opened without sharing, so another run's open fails. A file this lock
    // makes goes when it is closed; one that was there before stays.
    for (int tries = 0; tries < 100; ++tries) {
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        DWORD error = GetLastError();
        if (h == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS) {
            h = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            error = GetLastError();
            if (h == INVALID_HANDLE_VALUE && error == ERROR_FILE_NOT_FOUND)
                continue; // its holder just closed it
        }
        if (h == INVALID_HANDLE_VALUE) {
            if (error == ERROR_SHARING_VIOLATION) {
                std::snprintf(reason, reason_size, "%s is locked by another run", name.c_str());
                return os_lock_in_use;
            }
            return failed(error, reason, reason_size);
        }
        // Kernel handles fit in 32 bits, on 64-bit Windows too.
        *handle = static_cast<int>(reinterpret_cast<intptr_t>(h));
        return 0;
    }
    return failed(ERROR_SHARING_VIOLATION, reason, reason_size);
}

int os_lock_file_waiting(const char* path, int* handle, int seconds, char* reason,
                         size_t reason_size) {
    for (int tries = seconds * 100;; --tries) {
        const int err = os_lock_file(path, handle, reason, reason_size);
        if (err != os_lock_in_use || tries <= 0)
            return err;
        Sleep(10);
    }
}

void os_unlock_file(int handle) {
    CloseHandle(handle_of(handle));
}

int os_file_kind(const char* path, uint64_t* size, char* reason, size_t reason_size) {
    // No access asked for: only what the file is, which needs no rights.
    const HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return os_file_missing;
        failed(error, reason, reason_size);
        return os_file_error;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(h);
    if (!regular)
        return os_file_other;
    *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return os_file_regular;
}

int os_file_names(const char* path, uint64_t* names, char* reason, size_t reason_size) {
    *names = 0;
    const HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return 0;
        return failed(error, reason, reason_size);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (!known)
        return failed(error, reason, reason_size);
    *names = info.nNumberOfLinks;
    return 0;
}

int os_open_append(const char* path, int* handle, uint64_t* size, char* reason,
                   size_t reason_size) {
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return last_failed(reason, reason_size);
    LARGE_INTEGER bytes{};
    *size = 0;
    if (GetFileType(h) == FILE_TYPE_DISK) {
        if (!GetFileSizeEx(h, &bytes)) {
            const DWORD error = GetLastError();
            CloseHandle(h);
            return failed(error, reason, reason_size);
        }
        *size = static_cast<uint64_t>(bytes.QuadPart);
    }
    *handle = static_cast<int>(reinterpret_cast<intptr_t>(h));
    return 0;
}

int os_append_file(int handle, const void* data, size_t size, char* reason, size_t reason_size) {
    const HANDLE h = handle_of(handle);
    if (size > 0x10000000)
        return failed(ERROR_INVALID_PARAMETER, reason, reason_size);
    // Both offsets all ones: at the end of the file, whoever wrote there last.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    DWORD written = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(size), &written, disk ? &at : nullptr))
        return last_failed(reason, reason_size);
    if (written != size) {
        std::snprintf(reason, reason_size, "only %lu of %lu bytes written",
                      static_cast<unsigned long>(written), static_cast<unsigned long>(size));
        return EIO;
    }
    // Devices and pipes have nothing to flush.
    if (disk && !FlushFileBuffers(h))
        return last_failed(reason, reason_size);
    return 0;
}

void os_close_append(int handle) {
    CloseHandle(handle_of(handle));
}

void os_fix_standard_streams() {
    // The C runtime marks a standard stream it found no handle for with -2.
    for (int fd = 0; fd <= 2; ++fd) {
        const intptr_t h = _get_osfhandle(fd);
        if (h != -1 && h != -2)
            continue;
        const int nul = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (nul >= 0 && nul != fd) {
            _dup2(nul, fd);
            _close(nul);
        }
    }
}
