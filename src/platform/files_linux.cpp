// POSIX files: the replacement by rename within the target's folder, the lock
// by flock on a companion file.
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/interrupts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything up to and with the last slash; empty for a bare name.
std::string folder_prefix(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name a chain of symlinks ends at: the file to replace or lock. A
// dangling link ends at the name it points to, which is then created.
int final_name(const char* path, std::string* name) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 && errno != ENOENT)
            return errno;
        if (!S_ISLNK(st.st_mode)) {
            *name = at;
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), target, sizeof target);
        if (n < 0)
            return errno;
        if (static_cast<size_t>(n) == sizeof target)
            return ENAMETOOLONG;
        const std::string link(target, static_cast<size_t>(n));
        at = link[0] == '/' ? link : folder_prefix(at) + link;
    }
    return ELOOP;
}

int write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// A FIFO's open waits for its reader. A blocking open would miss a Ctrl-C
// that came just before it, so the wait polls and looks at the flag.
int open_for_writing(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode))
        return open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    for (;;) {
        if (os_interrupted()) {
            errno = EINTR;
            return -1;
        }
        const int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            const int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                const int err = errno;
                close(fd);
                errno = err;
                return -1;
            }
            return fd;
        }
        if (errno != ENXIO && errno != EINTR)
            return -1;
        const timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// A new file in `folder` under a name no one else uses; O_EXCL refuses any
// name that exists, a symlink included.
int create_unique(int folder, const std::string& base, mode_t mode, std::string* name) {
    static unsigned serial; // two names made in one clock tick still differ
    for (int tries = 0; tries < 100; ++tries) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.%lx", static_cast<long>(getpid()), ++serial,
                      static_cast<unsigned long>(ts.tv_nsec));
        *name = "." + base + suffix;
        const int fd =
            openat(folder, name->c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The old file's permission bits, and its owner where this user may give
// the file away (root may).
int take_over(int fd, const struct stat& old) {
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        // not allowed: the file stays this user's
    }
    return fchmod(fd, old.st_mode & 0777) == 0 ? 0 : errno;
}

// ".BASE.PID.N.HEX": the name create_unique gives; the PID of its maker.
bool temp_of(const char* entry, const std::string& base, long* pid) {
    const std::string head = "." + base + ".";
    if (std::strncmp(entry, head.c_str(), head.size()) != 0)
        return false;
    const char* p = entry + head.size();
    char* end = nullptr;
    *pid = std::strtol(p, &end, 10);
    if (end == p || *end != '.' || *pid <= 0)
        return false;
    p = end + 1;
    std::strtoul(p, &end, 10);
    if (end == p || *end != '.')
        return false;
    p = end + 1;
    std::strtoul(p, &end, 16);
    return end != p && *end == '\0';
}

// A killed run leaves its new file behind; once its maker is gone no one
// will finish it.
void remove_orphans(int folder, const std::string& base) {
    const int again = dup(folder);
    DIR* dir = again >= 0 ? fdopendir(again) : nullptr;
    if (!dir) {
        if (again >= 0)
            close(again);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        long pid = 0;
        if (temp_of(entry->d_name, base, &pid) && pid != getpid() &&
            kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            unlinkat(folder, entry->d_name, 0);
    }
    closedir(dir);
}

// The new file's name: over the old file, or only where the name is free.
int give_name(int folder, const std::string& temp, const std::string& base, bool replace) {
    if (replace)
        return renameat(folder, temp.c_str(), folder, base.c_str()) == 0 ? 0 : errno;
    if (renameat2(folder, temp.c_str(), folder, base.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Older kernels and some file systems lack the flag; a hard link refuses
    // a taken name as well.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    return linkat(folder, temp.c_str(), folder, base.c_str(), 0) == 0 ? 0 : errno;
}

// A replacement under way: the new file and where it goes, or the path
// itself for one written in place.
struct Replacement {
    bool open;
    bool in_place;
    bool replace; // over the old file; else only where the name is free
    int fd;
    int folder;
    std::string base, temp;
    bool existed;
    struct stat old;
};
std::vector<Replacement> replacements;

// The new file beside `base` in `folder`: 0 with `r` filled, an errno value,
// or minus one where the folder takes no new file.
int start_in(int folder, const std::string& base, Replacement& r) {
    remove_orphans(folder, base);
    r.existed = r.replace && fstatat(folder, base.c_str(), &r.old, AT_SYMLINK_NOFOLLOW) == 0;
    // The rename would replace a file this user may not write; opening it
    // for writing would not.
    if (r.existed && faccessat(folder, base.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    // A new file gets what a plain create would give it: 0666 less the umask.
    r.fd = create_unique(folder, base, r.existed ? 0600 : 0666, &r.temp);
    if (r.fd < 0)
        return -errno; // the folder's fault, not the file's
    r.folder = folder;
    r.base = base;
    return 0;
}

// Syncs the new file and gives it its name.
int finish_in(Replacement& r) {
    int err = r.existed ? take_over(r.fd, r.old) : 0;
    if (err == 0 && fsync(r.fd) != 0)
        err = errno;
    if (close(r.fd) != 0 && err == 0)
        err = errno;
    if (err == 0)
        err = give_name(r.folder, r.temp, r.base, r.replace);
    // After a hard link the new file has two names; the temporary one goes.
    if (err != 0 || !r.replace)
        unlinkat(r.folder, r.temp.c_str(), 0);
    return err;
}

struct HeldLock {
    int fd;
    std::string name;
    bool made; // this lock created the file, so it may remove it
};
// Process-wide because the system's record locks are: closing any descriptor
// of a locked file drops its lock, so every open of one must see this list.
std::vector<HeldLock> held_locks;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder of `path`'s final target, open, and the target's name in it;
// -1 with an errno value in `err`.
int open_folder_of(const char* path, std::string* base, int* err) {
    std::string target;
    if ((*err = final_name(path, &target)) != 0)
        return -1;
    const std::string prefix = folder_prefix(target);
    *base = target.substr(prefix.size());
    if (base->empty()) {
        *err = EISDIR;
        return -1;
    }
    const int folder =
        open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *err = folder < 0 ? errno : 0;
    return folder;
}

// Why a new file cannot go into a folder, in words: the bare EACCES or EROFS
// of a writable file's folder reads as if the file itself were at fault.
int folder_failed(int err, OsError& error) {
    if (err == EACCES || err == EPERM || err == EROFS)
        return os_fail(error, err, "%s (its folder takes no new file)", std::strerror(err));
    return os_fail_errno(error, err);
}

} // namespace

int files_begin(const char* path, bool replace, int* handle, OsError& error) {
    Replacement r{};
    r.replace = replace;
    struct stat st {};
    if (replace && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        // Pipes, terminals and devices cannot be renamed over; they take the bytes.
        r.in_place = true;
        r.folder = -1;
        r.fd = open_for_writing(path);
        if (r.fd < 0)
            return os_fail_errno(error, errno);
    } else {
        std::string base;
        int err = 0;
        const int folder = open_folder_of(path, &base, &err);
        if (folder < 0)
            return os_fail_errno(error, err);
        err = start_in(folder, base, r);
        if (err != 0) {
            close(folder);
            return err < 0 ? folder_failed(-err, error) : os_fail_errno(error, err);
        }
    }
    r.open = true;
    *handle = files_slot(replacements, r);
    return 0;
}

int files_name_free(const char* path, OsError& error) {
    struct stat st {};
    return lstat(path, &st) == 0 ? os_fail_errno(error, EEXIST) : 0;
}

void files_pause() {
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

int os_check_replace(const char* path, OsError& error) {
    struct stat st {};
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
        return 0; // written in place, when the time comes
    std::string base;
    int err = 0;
    const int folder = open_folder_of(path, &base, &err);
    if (folder < 0)
        return os_fail_errno(error, err);
    struct stat old {};
    if (fstatat(folder, base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        faccessat(folder, base.c_str(), W_OK, AT_EACCESS) != 0) {
        err = errno;
        close(folder);
        return os_fail_errno(error, err);
    }
    std::string temp;
    const int fd = create_unique(folder, base, 0600, &temp);
    if (fd < 0) {
        err = errno;
        close(folder);
        return folder_failed(err, error);
    }
    close(fd);
    unlinkat(folder, temp.c_str(), 0);
    close(folder);
    return 0;
}

int os_write_replace(int handle, const void* data, size_t size, OsError& error) {
    Replacement* r = files_entry(replacements, handle);
    if (!r)
        return os_fail_errno(error, EBADF);
    const int err = write_all(r->fd, data, size);
    return err ? os_fail_errno(error, err) : 0;
}

int os_finish_replace(int handle, OsError& error) {
    Replacement* r = files_entry(replacements, handle);
    if (!r)
        return os_fail_errno(error, EBADF);
    r->open = false;
    if (r->in_place)
        return close(r->fd) != 0 ? os_fail_errno(error, errno) : 0;
    int err = finish_in(*r);
    if (err == 0 && fsync(r->folder) != 0 && errno != EINVAL) {
        err = errno;
        os_fail(error, err, "%s (the file is written, its folder not synced)", std::strerror(err));
    } else if (err != 0) {
        os_fail_errno(error, err);
    }
    close(r->folder);
    return err;
}

void os_abandon_replace(int handle) {
    Replacement* r = files_entry(replacements, handle);
    if (!r)
        return;
    r->open = false;
    close(r->fd);
    if (!r->in_place) {
        unlinkat(r->folder, r->temp.c_str(), 0);
        close(r->folder);
    }
}

namespace {

// A new lock file that appears under its name already locked: made and
// locked under a name of its own, then linked. Created in place, another
// run could open and lock it before its maker, and keep it, not having made
// it, for ever. -1 with errno (EEXIST: the name is taken); -2 where the
// folder takes no hard link, for the plain create.
int make_locked(const std::string& name) {
    std::string base;
    int err = 0;
    const int folder = open_folder_of(name.c_str(), &base, &err);
    if (folder < 0) {
        errno = err;
        return -1;
    }
    remove_orphans(folder, base);
    std::string temp;
    int fd = create_unique(folder, base, 0666, &temp);
    if (fd < 0) {
        err = errno;
        close(folder);
        errno = err;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        linkat(folder, temp.c_str(), folder, base.c_str(), 0) != 0) {
        err = errno;
        close(fd);
        fd = err == EEXIST ? -1 : -2;
    }
    unlinkat(folder, temp.c_str(), 0);
    close(folder);
    errno = err;
    return fd;
}

} // namespace

int os_lock_file(const char* path, int* handle, OsError& error) {
    std::string target;
    if (const int err = final_name(path, &target))
        return os_fail_errno(error, err);
    const std::string name = target + ".lock";
    // The holder that made the lock file removes it when done; whoever opened
    // it just before then holds a lock on a file that is gone, and tries again.
    for (int tries = 0; tries < 100; ++tries) {
        bool made = true;
        int fd = make_locked(name);
        if (fd == -2)
            fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                      0666);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            // Not blocking: the name may lead to a pipe or a device.
            fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0 && errno == ENOENT)
                continue; // its holder just removed it
        }
        if (fd < 0) {
            const int err = errno;
            return os_fail(error, err, "cannot %s %s: %s", made ? "create" : "open", name.c_str(),
                           std::strerror(err));
        }
        struct stat mine {
        }, now{};
        if (!made && fstat(fd, &mine) == 0 && !S_ISREG(mine.st_mode)) {
            close(fd);
            return os_fail(error, EEXIST, "%s is not a regular file", name.c_str());
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(fd);
            if (err == EWOULDBLOCK)
                return os_fail(error, os_lock_in_use, "%s is locked by another run", name.c_str());
            return os_fail_errno(error, err);
        }
        if (fstat(fd, &mine) == 0 && stat(name.c_str(), &now) == 0 && same_file(mine, now)) {
            held_locks.push_back({fd, name, made});
            *handle = fd;
            return 0;
        }
        close(fd);
    }
    return os_fail_errno(error, EAGAIN);
}

void os_unlock_file(int handle) {
    for (size_t i = 0; i < held_locks.size(); ++i) {
        if (held_locks[i].fd != handle)
            continue;
        // Made by this run and still ours at that name, so no other run is
        // using it.
        struct stat mine {
        }, now{};
        if (held_locks[i].made && fstat(handle, &mine) == 0 &&
            stat(held_locks[i].name.c_str(), &now) == 0 && same_file(mine, now))
            unlink(held_locks[i].name.c_str());
        held_locks.erase(held_locks.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    close(handle);
}

int os_file_kind(const char* path, int* kind, uint64_t* size, OsError& error) {
    struct stat st {};
    *kind = os_file_missing;
    if (stat(path, &st) != 0)
        return errno == ENOENT ? 0 : os_fail_errno(error, errno);
    *kind = S_ISREG(st.st_mode) ? os_file_regular : os_file_other;
    if (*kind == os_file_regular)
        *size = static_cast<uint64_t>(st.st_size);
    return 0;
}

int os_file_names(const char* path, uint64_t* names, OsError& error) {
    struct stat st {};
    *names = 0;
    if (stat(path, &st) != 0)
        return errno == ENOENT ? 0 : os_fail_errno(error, errno);
    *names = static_cast<uint64_t>(st.st_nlink);
    return 0;
}

int os_open_append(const char* path, int* handle, uint64_t* size, OsError& error) {
    // Not blocking on a pipe that has no reader yet; blocking again for the writes.
    const int fd =
        open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        const int err = errno;
        if (err == ENXIO)
            return os_fail(error, err, "a pipe that nothing reads");
        return os_fail_errno(error, err);
    }
    struct stat st {};
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return os_fail_errno(error, err);
    }
    *size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    *handle = fd;
    return 0;
}

int os_append_file(int handle, const void* data, size_t size, OsError& error) {
    // The room first, so that a full disk refuses the whole record rather
    // than take a torn part of it. Where a file system cannot reserve, the
    // write alone tells.
    struct stat st {};
    if (fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && size > 0 &&
        fallocate(handle, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return os_fail_errno(error, errno);
    ssize_t n;
    do
        n = write(handle, data, size);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return os_fail_errno(error, errno);
    if (static_cast<size_t>(n) != size)
        return os_fail(error, EIO, "only %zd of %zu bytes written", n, size);
    // Pipes and terminals have nothing to sync.
    if (fsync(handle) != 0 && errno != EINVAL)
        return os_fail_errno(error, errno);
    return 0;
}

void os_close_append(int handle) {
    close(handle);
}

void os_fix_standard_streams() {
    // open() takes the lowest free descriptor, so each lands where it is missing.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}
