// Windows files: the replacement by MoveFileEx within the target's folder, the
// lock by a companion file opened without sharing that goes when it closes.
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/windows.h"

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

// The system's text for `code`, without its closing full stop and line feed.
int failed(DWORD code, OsError& error) {
    char text[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 &&
           (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' '))
        text[--n] = '\0';
    if (n == 0)
        std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(code));
    os_fail(error, errno_of(code), "%s", text);
    error.system_code = code;
    return error.code;
}

int last_failed(OsError& error) {
    return failed(GetLastError(), error);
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

// What is there and is no regular file (a device, a folder); a path that
// cannot be looked at is left to the open to tell.
bool not_regular(const char* path) {
    OsError ignored{};
    int kind = os_file_missing;
    uint64_t size = 0;
    return os_file_kind(path, &kind, &size, ignored) == 0 && kind == os_file_other;
}

} // namespace

int files_begin(const char* path, bool replace, int* handle, OsError& error) {
    Replacement r{};
    r.path = path;
    // Without MOVEFILE_REPLACE_EXISTING the move fails where the name is taken.
    r.move_flags =
        replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
    if (replace && not_regular(path)) {
        // Devices (NUL, CON, a port) cannot be renamed over; they take the bytes.
        r.in_place = true;
        r.h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        remove_orphans(path);
        r.h = create_unique(path, &r.temp);
    }
    if (r.h == INVALID_HANDLE_VALUE)
        return last_failed(error);
    r.open = true;
    *handle = files_slot(replacements, r);
    return 0;
}

int files_name_free(const char* path, OsError& error) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? failed(ERROR_FILE_EXISTS, error)
                                                               : 0;
}

void files_pause() {
    Sleep(10);
}

int os_check_replace(const char* path, OsError& error) {
    if (not_regular(path))
        return 0;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return failed(ERROR_ACCESS_DENIED, error);
    std::string temp;
    const HANDLE h = create_unique(path, &temp);
    if (h == INVALID_HANDLE_VALUE)
        return last_failed(error);
    CloseHandle(h);
    DeleteFileA(temp.c_str());
    return 0;
}

int os_write_replace(int handle, const void* data, size_t size, OsError& error) {
    Replacement* r = files_entry(replacements, handle);
    if (!r)
        return failed(ERROR_INVALID_HANDLE, error);
    return write_all(r->h, data, size) ? 0 : last_failed(error);
}

int os_finish_replace(int handle, OsError& error) {
    Replacement* r = files_entry(replacements, handle);
    if (!r)
        return failed(ERROR_INVALID_HANDLE, error);
    r->open = false;
    if (r->in_place) {
        CloseHandle(r->h);
        return 0;
    }
    bool ok = FlushFileBuffers(r->h) != 0;
    DWORD code = GetLastError();
    CloseHandle(r->h);
    if (ok) {
        ok = MoveFileExA(r->temp.c_str(), r->path.c_str(), r->move_flags) != 0;
        code = GetLastError();
    }
    if (ok)
        return 0;
    DeleteFileA(r->temp.c_str());
    return failed(code, error);
}

void os_abandon_replace(int handle) {
    Replacement* r = files_entry(replacements, handle);
    if (!r)
        return;
    r->open = false;
    CloseHandle(r->h);
    if (!r->in_place)
        DeleteFileA(r->temp.c_str());
}

int os_lock_file(const char* path, int* handle, OsError& error) {
    const std::string name = std::string(path) + ".lock";
    // Opened without sharing, so another run's open fails. A file this lock
    // makes goes when it is closed; one that was there before stays.
    for (int tries = 0; tries < 100; ++tries) {
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        DWORD code = GetLastError();
        if (h == INVALID_HANDLE_VALUE && code == ERROR_FILE_EXISTS) {
            h = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            code = GetLastError();
            if (h == INVALID_HANDLE_VALUE && code == ERROR_FILE_NOT_FOUND)
                continue; // its holder just closed it
        }
        if (h == INVALID_HANDLE_VALUE) {
            if (code == ERROR_SHARING_VIOLATION)
                return os_fail(error, os_lock_in_use, "%s is locked by another run", name.c_str());
            return failed(code, error);
        }
        // Kernel handles fit in 32 bits, on 64-bit Windows too.
        *handle = static_cast<int>(reinterpret_cast<intptr_t>(h));
        return 0;
    }
    return failed(ERROR_SHARING_VIOLATION, error);
}

void os_unlock_file(int handle) {
    CloseHandle(handle_of(handle));
}

namespace {

// Opens `path` with no access asked for: only to ask what the file is,
// which needs no rights. 0 with `*h` null where there is no such file.
int open_to_ask(const char* path, HANDLE* h, OsError& error) {
    *h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (*h != INVALID_HANDLE_VALUE)
        return 0;
    *h = nullptr;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return 0;
    return failed(code, error);
}

} // namespace

int os_file_kind(const char* path, int* kind, uint64_t* size, OsError& error) {
    *kind = os_file_missing;
    HANDLE h;
    if (const int failure = open_to_ask(path, &h, error))
        return failure;
    if (!h)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(h);
    *kind = regular ? os_file_regular : os_file_other;
    if (regular)
        *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return 0;
}

int os_file_names(const char* path, uint64_t* names, OsError& error) {
    *names = 0;
    HANDLE h;
    if (const int failure = open_to_ask(path, &h, error))
        return failure;
    if (!h)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!known)
        return failed(code, error);
    *names = info.nNumberOfLinks;
    return 0;
}

int os_open_append(const char* path, int* handle, uint64_t* size, OsError& error) {
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return last_failed(error);
    LARGE_INTEGER bytes{};
    *size = 0;
    if (GetFileType(h) == FILE_TYPE_DISK) {
        if (!GetFileSizeEx(h, &bytes)) {
            const DWORD code = GetLastError();
            CloseHandle(h);
            return failed(code, error);
        }
        *size = static_cast<uint64_t>(bytes.QuadPart);
    }
    *handle = static_cast<int>(reinterpret_cast<intptr_t>(h));
    return 0;
}

int os_append_file(int handle, const void* data, size_t size, OsError& error) {
    const HANDLE h = handle_of(handle);
    if (size > 0x10000000)
        return failed(ERROR_INVALID_PARAMETER, error);
    // Both offsets all ones: at the end of the file, whoever wrote there last.
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    DWORD written = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(size), &written, disk ? &at : nullptr))
        return last_failed(error);
    if (written != size)
        return os_fail(error, EIO, "only %lu of %lu bytes written",
                       static_cast<unsigned long>(written), static_cast<unsigned long>(size));
    // Devices and pipes have nothing to flush.
    if (disk && !FlushFileBuffers(h))
        return last_failed(error);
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
