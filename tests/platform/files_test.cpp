// The file layer on a real file system: what a replacement leaves behind in
// each kind of place a user may point the tool at, the lock that keeps two
// runs off one file, and a run started with its standard streams closed.
#include "platform/files.h"
#include "platform/interrupts.h"
#include "scratch_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

// What `body` returned in a child process.
int in_child(const std::function<int()>& body) {
    return run_in_child(body).status;
}

// A user who may not write what this one made: nobody when running as root
// (whom no permission bits stop), this same user otherwise.
void become_unprivileged() {
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
        _exit(99);
}

// A folder's entries, one line each: "f 0644 bytes", "l -> target", "d/",
// "p fifo". build() makes a folder from the same lines.
std::vector<std::string> describe(const std::string& dir) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        if (S_ISLNK(st.st_mode))
            lines.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        else if (S_ISDIR(st.st_mode))
            lines.push_back(name + "/");
        else if (S_ISFIFO(st.st_mode))
            lines.push_back(name + " fifo");
        else
            lines.push_back(name + " " + mode + " " + read_file(entry.path().string()));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void build(const std::string& dir, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const size_t arrow = line.find(" -> ");
        const size_t space = line.find(' ');
        const std::string name = line.substr(0, std::min(arrow, space));
        const fs::path path = fs::path(dir) / name;
        fs::create_directories(path.parent_path());
        if (arrow != std::string::npos) {
            fs::create_symlink(line.substr(arrow + 4), path);
        } else if (line.back() == '/') {
            fs::create_directories(path);
        } else if (line.compare(space, std::string::npos, " fifo") == 0) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            const size_t bytes = line.find(' ', space + 1);
            write_file(path.string(), bytes == std::string::npos ? "" : line.substr(bytes + 1));
            chmod(path.c_str(),
                  static_cast<mode_t>(std::stoul(line.substr(space + 1, 4), nullptr, 8)));
        }
    }
}

class Files : public ScratchTest {
  protected:
    int replace(const std::string& name, const std::string& bytes, std::string* why = nullptr) {
        OsError reason{};
        const int err = os_replace_file(path(name).c_str(), bytes.data(), bytes.size(), reason);
        if (why)
            *why = reason.reason;
        return err;
    }
};

struct ReplaceCase {
    const char* what;
    std::vector<std::string> before;
    const char* target;
    int error;
    std::vector<std::string> after;
};

// Every case writes "new"; a new file gets 0666 less the umask, 027 here.
const ReplaceCase replace_cases[] = {
    {"a new file", {}, "f", 0, {"f 0640 new"}},
    {"an empty new file in a subfolder", {"d/"}, "d/f", 0, {"d/", "d/f 0640 new"}},
    {"a private file stays private", {"f 0600 old"}, "f", 0, {"f 0600 new"}},
    {"an executable keeps its bits", {"f 0751 old"}, "f", 0, {"f 0751 new"}},
    {"a link stays a link", {"f 0600 old", "l -> f"}, "l", 0, {"f 0600 new", "l -> f"}},
    {"a chain of relative links into another folder",
     {"a/l -> ../b/m", "b/f 0600 old", "b/m -> f"},
     "a/l",
     0,
     {"a/", "a/l -> ../b/m", "b/", "b/f 0600 new", "b/m -> f"}},
    {"a link to an absolute path",
     {"d/f 0644 old", "l -> DIR/d/f"},
     "l",
     0,
     {"d/", "d/f 0644 new", "l -> DIR/d/f"}},
    {"a dangling link gets its target", {"l -> f"}, "l", 0, {"f 0640 new", "l -> f"}},
    {"FILE.tmp is left alone",
     {"f 0644 old", "f.tmp 0644 keep"},
     "f",
     0,
     {"f 0644 new", "f.tmp 0644 keep"}},
    {"FILE.tmp as a link leads nowhere",
     {"f 0644 old", "f.tmp -> victim", "victim 0644 keep"},
     "f",
     0,
     {"f 0644 new", "f.tmp -> victim", "victim 0644 keep"}},
    {"a folder", {"d/"}, "d", EISDIR, {"d/"}},
    {"a path ending in a slash", {}, "f/", EISDIR, {}},
    {"a missing folder", {}, "none/f", ENOENT, {}},
    {"a path through a file", {"f 0644 old"}, "f/g", ENOTDIR, {"f 0644 old"}},
    {"a link to itself", {"l -> l"}, "l", ELOOP, {"l -> l"}},
};

// The absolute links of a case point into the test's own folder.
std::vector<std::string> in_dir(std::vector<std::string> lines, const std::string& dir) {
    for (std::string& line : lines)
        if (const size_t at = line.find("DIR"); at != std::string::npos)
            line.replace(at, 3, dir);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(Files, ReplacementLeavesOnlyTheNewFileBehind) {
    const mode_t old_umask = umask(027);
    for (const ReplaceCase& c : replace_cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        build(dir, in_dir(c.before, dir));
        std::string reason;
        EXPECT_EQ(replace(c.target, "new", &reason), c.error) << reason;
        EXPECT_EQ(reason.empty(), c.error == 0) << reason;
        EXPECT_EQ(describe(dir), in_dir(c.after, dir));
    }
    umask(old_umask);
}

// A batch's backup takes a name only where none is: nothing is replaced,
// not even through a link, and nothing but the new file is left.
TEST_F(Files, CreationReplacesNothing) {
    const ReplaceCase cases[] = {
        {"a new file", {}, "f", 0, {"f 0640 new"}},
        {"a new file in a subfolder", {"d/"}, "d/f", 0, {"d/", "d/f 0640 new"}},
        {"a name taken", {"f 0600 old"}, "f", EEXIST, {"f 0600 old"}},
        {"a link to a file", {"f 0600 old", "l -> f"}, "l", EEXIST, {"f 0600 old", "l -> f"}},
        {"a dangling link", {"l -> f"}, "l", EEXIST, {"l -> f"}},
        {"a folder", {"d/"}, "d", EEXIST, {"d/"}},
        {"a missing folder", {}, "none/f", ENOENT, {}},
    };
    const mode_t old_umask = umask(027);
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        build(dir, c.before);
        OsError reason{};
        EXPECT_EQ(os_create_file(path(c.target).c_str(), "new", 3, reason), c.error)
            << reason.reason;
        EXPECT_EQ(describe(dir), in_dir(c.after, dir));
    }
    umask(old_umask);
}

TEST_F(Files, NamesOfAFile) {
    write_file(path("f"), "x");
    OsError reason{};
    uint64_t names = 9;
    EXPECT_EQ(os_file_names(path("none").c_str(), &names, reason), 0);
    EXPECT_EQ(names, 0u);
    EXPECT_EQ(os_file_names(path("f").c_str(), &names, reason), 0);
    EXPECT_EQ(names, 1u);
    ASSERT_EQ(link(path("f").c_str(), path("g").c_str()), 0);
    fs::create_symlink("g", path("l"));
    EXPECT_EQ(os_file_names(path("l").c_str(), &names, reason), 0);
    EXPECT_EQ(names, 2u) << "a symlink counts the names of its target";
}

TEST_F(Files, PipesTerminalsAndDevicesTakeTheBytesInPlace) {
    build(dir, {"p fifo", "l -> /dev/null", "full -> /dev/full"});
    const int reader = open(path("p").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(replace("p", "through the pipe"), 0);
    char got[64] = "";
    EXPECT_EQ(read(reader, got, sizeof got), 16);
    EXPECT_STREQ(got, "through the pipe");
    close(reader);

    EXPECT_EQ(replace("l", "gone"), 0);
    std::string reason;
    EXPECT_EQ(replace("full", "no room", &reason), ENOSPC);
    EXPECT_EQ(reason, std::strerror(ENOSPC));
    EXPECT_EQ(describe(dir), in_dir({"full -> /dev/full", "l -> /dev/null", "p fifo"}, dir));

    // /dev/stdout leads to "pipe:[...]", no file name at all.
    const RunResult r = run_in_child([] {
        OsError why{};
        return os_replace_file("/dev/stdout", "to stdout", 9, why);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "to stdout");
}

// A FIFO without a reader waits; Ctrl-C ends the wait, whether it came
// during the wait or just before it began.
TEST_F(Files, InterruptionEndsTheWaitForAFifosReader) {
    build(dir, {"p fifo"});
    const std::string fifo = path("p");
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "Ctrl-C before the open" : "Ctrl-C during the wait");
        const auto wait_for_reader = [&] {
            alarm(10); // a lost Ctrl-C would wait for ever
            // A background job of a script starts with SIGINT ignored.
            std::signal(SIGINT, SIG_DFL);
            os_watch_interrupts();
            if (before)
                raise(SIGINT);
            OsError why{};
            return os_replace_file(fifo.c_str(), "x", 1, why) == EINTR ? 0 : 1;
        };
        const RunResult r = run_in_child([&] {
            if (before)
                return wait_for_reader();
            // Ctrl-C once the waiter sits in its open, however long it took
            // to get there.
            const pid_t waiter = fork();
            if (waiter == 0)
                _exit(wait_for_reader());
            const auto gone = [waiter] {
                siginfo_t info{};
                return waitid(P_PID, static_cast<id_t>(waiter), &info,
                              WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == waiter;
            };
            while (!waiting(waiter) && !gone())
                usleep(1000);
            kill(waiter, SIGINT);
            int status = 0;
            waitpid(waiter, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        });
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(describe(dir), in_dir({"p fifo"}, dir));
}

// What this user may not write stays as it was, with nothing added.
TEST_F(Files, ReplacementRefusedWhereTheUserMayNotWrite) {
    build(dir, {"ro/f 0644 old", "rw/f 0444 old"});
    chmod(dir.c_str(), 0755);
    chmod(path("ro").c_str(), 0555);
    chmod(path("rw").c_str(), 0777);
    const auto before = describe(dir);
    for (const char* name : {"ro/f", "ro/new", "rw/f"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(in_child([&] {
                      become_unprivileged();
                      return replace(name, "new");
                  }),
                  EACCES);
        EXPECT_EQ(describe(dir), before);
    }
}

// A write that fails half way (here at the file size limit, as on a full
// disk) leaves the old file and no part of the new one.
TEST_F(Files, FailedWriteLeavesTheOldFile) {
    build(dir, {"f 0600 old"});
    const int err = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        return replace("f", std::string(1000, 'x'));
    });
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(describe(dir), std::vector<std::string>{"f 0600 old"});
}

struct KindCase {
    const char* name;
    int kind;
    uint64_t size;
    int code; // the call's own: 0, or why it could not look
};

TEST_F(Files, KindOfWhatAPathLeadsTo) {
    build(dir, {"f 0644 12345", "empty 0000", "d/", "p fifo", "l -> f", "dangling -> none",
                "zero -> /dev/zero"});
    const KindCase cases[] = {{"f", os_file_regular, 5, 0},        {"empty", os_file_regular, 0, 0},
                              {"l", os_file_regular, 5, 0},        {"none", os_file_missing, 0, 0},
                              {"dangling", os_file_missing, 0, 0}, {"d", os_file_other, 0, 0},
                              {"p", os_file_other, 0, 0},          {"zero", os_file_other, 0, 0},
                              {"f/x", os_file_missing, 0, ENOTDIR}};
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t size = 0;
        int kind = -1;
        OsError error{};
        EXPECT_EQ(os_file_kind(path(c.name).c_str(), &kind, &size, error), c.code);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(size, c.size);
        EXPECT_STREQ(error.reason, c.code ? std::strerror(c.code) : "");
    }
}

// 0 when `name` could be locked (and is released again), else the code.
int lock_once(const std::string& name) {
    OsError reason{};
    int handle = -1;
    const int err = os_lock_file(name.c_str(), &handle, reason);
    if (err == 0)
        os_unlock_file(handle);
    return err;
}

TEST_F(Files, LockKeepsOtherRunsOutUntilReleased) {
    build(dir, {"f 0644 old", "l -> f"});
    OsError reason{};
    int handle = -1;
    ASSERT_EQ(os_lock_file(path("f").c_str(), &handle, reason), 0) << reason.reason;
    EXPECT_EQ(in_child([&] { return lock_once(path("f")); }), os_lock_in_use);
    EXPECT_EQ(in_child([&] { return lock_once(path("l")); }), os_lock_in_use) << "through a link";
    // The lock belongs to the file, not its name: it holds over a replacement.
    ASSERT_EQ(replace("f", "new"), 0);
    EXPECT_EQ(in_child([&] { return lock_once(path("f")); }), os_lock_in_use);
    os_unlock_file(handle);

    EXPECT_EQ(in_child([&] { return lock_once(path("l")); }), 0);
    EXPECT_EQ(lock_once(path("f")), 0);
    EXPECT_EQ(describe(dir), (std::vector<std::string>{"f 0644 new", "l -> f"}))
        << "the lock file is gone";
}

TEST_F(Files, LockRefusedMessage) {
    build(dir, {"f 0644 old"});
    OsError reason{};
    int handle = -1;
    ASSERT_EQ(os_lock_file(path("f").c_str(), &handle, reason), 0);
    const int err = in_child([&] {
        OsError why{};
        int h = -1;
        const int code = os_lock_file(path("f").c_str(), &h, why);
        return code == os_lock_in_use && why.reason == path("f") + ".lock is locked by another run";
    });
    EXPECT_EQ(err, 1);
    os_unlock_file(handle);
}

TEST_F(Files, LockFileThatIsALinkIsRefused) {
    build(dir, {"f 0644 old", "f.lock -> victim", "victim 0644 keep"});
    EXPECT_EQ(lock_once(path("f")), ELOOP);
    EXPECT_EQ(describe(dir),
              (std::vector<std::string>{"f 0644 old", "f.lock -> victim", "victim 0644 keep"}));
}

TEST_F(Files, LockInAFolderTheUserMayNotWrite) {
    build(dir, {"ro/f 0644 old"});
    chmod(dir.c_str(), 0755);
    chmod(path("ro").c_str(), 0555);
    EXPECT_EQ(in_child([&] {
                  become_unprivileged();
                  return lock_once(path("ro/f"));
              }),
              EACCES);
}

// A lock file someone else made is theirs: the lock takes it as it is and
// leaves it there, bytes and bits unchanged, when it is released.
TEST_F(Files, LockLeavesALockFileItDidNotMake) {
    build(dir, {"f 0644 old", "f.lock 0640 someone's notes"});
    int handle = -1;
    OsError reason{};
    ASSERT_EQ(os_lock_file(path("f").c_str(), &handle, reason), 0) << reason.reason;
    EXPECT_EQ(in_child([&] { return lock_once(path("f")); }), os_lock_in_use);
    os_unlock_file(handle);
    EXPECT_EQ(describe(dir),
              (std::vector<std::string>{"f 0644 old", "f.lock 0640 someone's notes"}));

    // Nor is a pipe at that name opened for a lock, or waited on.
    fs::remove(path("f.lock"));
    build(dir, {"f.lock fifo"});
    EXPECT_EQ(lock_once(path("f")), EEXIST);
    EXPECT_EQ(describe(dir), (std::vector<std::string>{"f 0644 old", "f.lock fifo"}));
}

int append(int handle, const std::string& bytes, std::string* why = nullptr) {
    OsError reason{};
    const int err = os_append_file(handle, bytes.data(), bytes.size(), reason);
    if (why)
        *why = reason.reason;
    return err;
}

// Two runs appending to one log: each line lands whole after the ones before,
// whoever wrote them; the size at the open tells a new or empty file.
TEST_F(Files, AppendsLandAtTheEndWhole) {
    build(dir, {"log 0600 old\r\n", "empty 0644"});
    struct OpenCase {
        const char* name;
        uint64_t size;
    };
    for (const OpenCase& c : {OpenCase{"log", 5}, OpenCase{"empty", 0}, OpenCase{"new", 0}}) {
        SCOPED_TRACE(c.name);
        OsError reason{};
        int first = -1, second = -1;
        uint64_t size = 99;
        ASSERT_EQ(os_open_append(path(c.name).c_str(), &first, &size, reason), 0) << reason.reason;
        EXPECT_EQ(size, c.size);
        ASSERT_EQ(os_open_append(path(c.name).c_str(), &second, &size, reason), 0);
        EXPECT_EQ(append(first, "one\r\n"), 0);
        EXPECT_EQ(append(second, "two\r\n"), 0);
        EXPECT_EQ(append(first, "three\r\n"), 0);
        os_close_append(first);
        os_close_append(second);
        EXPECT_EQ(read_file(path(c.name)),
                  std::string(c.size ? "old\r\n" : "") + "one\r\ntwo\r\nthree\r\n");
    }
}

struct AppendFailCase {
    const char* what;
    std::vector<std::string> before;
    const char* target;
    int open_error; // 0: the open works and the write fails
    int append_error;
    const char* reason;
};

TEST_F(Files, AppendFailuresLeaveTheFolderAsItWas) {
    const AppendFailCase cases[] = {
        {"a folder", {"d/"}, "d", EISDIR, 0, nullptr},
        {"a missing folder", {}, "none/log", ENOENT, 0, nullptr},
        {"a path through a file", {"f 0644 x"}, "f/log", ENOTDIR, 0, nullptr},
        {"a pipe nothing reads", {"p fifo"}, "p", ENXIO, 0, "a pipe that nothing reads"},
        {"a full disk", {"full -> /dev/full"}, "full", 0, ENOSPC, nullptr},
    };
    for (const AppendFailCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        build(dir, c.before);
        const auto before = describe(dir);
        OsError reason{};
        int handle = -1;
        uint64_t size = 0;
        const int err = os_open_append(path(c.target).c_str(), &handle, &size, reason);
        EXPECT_EQ(err, c.open_error);
        std::string why = reason.reason;
        if (err == 0) {
            EXPECT_EQ(append(handle, "line\r\n", &why), c.append_error);
            os_close_append(handle);
        }
        EXPECT_EQ(why, c.reason ? c.reason
                                : std::strerror(c.open_error ? c.open_error : c.append_error));
        EXPECT_EQ(describe(dir), before);
    }
}

TEST_F(Files, AppendRefusedWhereTheUserMayNotWrite) {
    build(dir, {"ro/", "rw/log 0444 old"});
    chmod(dir.c_str(), 0755);
    chmod(path("ro").c_str(), 0555);
    chmod(path("rw").c_str(), 0777);
    const auto before = describe(dir);
    for (const char* name : {"ro/log", "rw/log"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(in_child([&] {
                      become_unprivileged();
                      OsError reason{};
                      int handle = -1;
                      uint64_t size = 0;
                      return os_open_append(path(name).c_str(), &handle, &size, reason);
                  }),
                  EACCES);
        EXPECT_EQ(describe(dir), before);
    }
}

// A write cut short (here at the file size limit, as on a nearly full disk)
// is an error, not a line taken as written.
TEST_F(Files, ShortAppendIsAnError) {
    build(dir, {"log 0600 " + std::string(90, 'x')});
    const RunResult r = run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        OsError reason{};
        int handle = -1;
        uint64_t size = 0;
        if (os_open_append(path("log").c_str(), &handle, &size, reason) != 0)
            return 98;
        std::string why;
        const int err = append(handle, std::string(20, 'y'), &why);
        std::printf("%s", why.c_str());
        return err;
    });
    EXPECT_EQ(r.status, EIO);
    EXPECT_EQ(r.out, "only 10 of 20 bytes written");
}

// Runs with `closed` shut at the start: after the fix each is the null
// device and a file opened next gets a descriptor of its own.
TEST(StandardStreams, ClosedOnesOpenOnTheNullDevice) {
    struct stat dev_null {};
    ASSERT_EQ(stat("/dev/null", &dev_null), 0);
    const std::vector<std::vector<int>> cases = {{1}, {2}, {0}, {0, 1, 2}, {0, 2}};
    for (const auto& closed : cases) {
        std::string which = "closed:";
        for (int fd : closed)
            which += " " + std::to_string(fd);
        SCOPED_TRACE(which);
        const int status = in_child([&] {
            for (int fd : closed)
                close(fd);
            os_fix_standard_streams();
            int failures = 0;
            for (int fd : closed) {
                struct stat st {};
                if (fstat(fd, &st) != 0 || st.st_rdev != dev_null.st_rdev)
                    failures |= 1 << fd;
            }
            const int next = open("/dev/zero", O_RDONLY);
            return next > 2 ? failures : failures | 8;
        });
        EXPECT_EQ(status, 0);
    }
}

} // namespace
