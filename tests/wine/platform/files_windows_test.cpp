// The Windows file calls against a real Windows file system (Wine in CI):
// what a replacement leaves in the folder, and the lock between runs.
#include "platform/files.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own under the system's temp folder and removes it
// afterwards. The tests act on files through the os_ calls, then compare names() with the exact
// list expected, so a stray temporary or lock file fails them too.
class WindowsFiles : public testing::Test {
  protected:
    std::string dir = (fs::temp_directory_path() / "tarnel-files-test").string();
    void SetUp() override {
        // The folder name is fixed, so a run cut short may have left files here; they must go
        // before names() can be compared.
        fs::remove_all(dir);
        fs::create_directory(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "\\" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(dir))
            all.push_back(entry.path().filename().string());
        // directory_iterator promises no order, and the tests compare whole lists.
        std::sort(all.begin(), all.end());
        return all;
    }
    // Returns only the error code, 0 on success; the details in reason are dropped.
    int replace(const std::string& target, const std::string& bytes) const {
        OsError reason{};
        return os_replace_file(target.c_str(), bytes.data(), bytes.size(), reason);
    }
};

TEST_F(WindowsFiles, ReplacementLeavesOnlyTheNewFile) {
    EXPECT_EQ(replace(path("f"), "first"), 0);
    // A file that already has a likely temporary name must survive the next replacement with its
    // bytes intact.
    write_file(path("f.tmp"), "keep");
    EXPECT_EQ(replace(path("f"), "second"), 0);
    EXPECT_EQ(read_file(path("f")), "second");
    EXPECT_EQ(read_file(path("f.tmp")), "keep");
    EXPECT_EQ(names(), (std::vector<std::string>{"f", "f.tmp"}));

    EXPECT_EQ(replace(path("none\\f"), "x"), ENOENT);
    EXPECT_EQ(replace(dir, "x"), EACCES) << "a folder is no file to write";
    // A device accepts the bytes, but no file may appear in the folder for it.
    EXPECT_EQ(replace("NUL", "into the null device"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"f", "f.tmp"}));
}

// A backup takes its name only where none is, and leaves nothing else.
TEST_F(WindowsFiles, CreationReplacesNothing) {
    OsError reason{};
    EXPECT_EQ(os_create_file(path("f").c_str(), "first", 5, reason), 0) << reason.reason;
    EXPECT_EQ(os_create_file(path("f").c_str(), "second", 6, reason), EEXIST);
    EXPECT_EQ(read_file(path("f")), "first");
    EXPECT_EQ(names(), std::vector<std::string>{"f"});
    // The listing covers this folder only; the count is asked of the file itself, so 1 means f is
    // its sole name.
    uint64_t count = 0;
    EXPECT_EQ(os_file_names(path("f").c_str(), &count, reason), 0);
    EXPECT_EQ(count, 1u);
}

TEST_F(WindowsFiles, KindOfWhatAPathLeadsTo) {
    write_file(path("f"), "12345");
    const struct {
        std::string path;
        int kind;
        uint64_t size;
    } cases[] = {{path("f"), os_file_regular, 5},
                 {path("none"), os_file_missing, 0},
                 {dir, os_file_other, 0},
                 {"NUL", os_file_other, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        OsError error{};
        int kind = -1;
        uint64_t size = 0;
        // A missing path is an answer, not an error: the call still returns 0 and the kind tells
        // the cases apart.
        EXPECT_EQ(os_file_kind(c.path.c_str(), &kind, &size, error), 0) << error.reason;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(size, c.size);
    }
}

TEST_F(WindowsFiles, LockKeepsOthersOutAndOutlivesTheReplacement) {
    write_file(path("f"), "old");
    OsError reason{};
    int held = 0, other = 0;
    ASSERT_EQ(os_lock_file(path("f").c_str(), &held, reason), 0) << reason.reason;
    // The second attempt comes from the same process, so the lock must refuse even its own holder.
    EXPECT_EQ(os_lock_file(path("f").c_str(), &other, reason), os_lock_in_use);
    EXPECT_EQ(std::string(reason.reason), path("f") + ".lock is locked by another run");
    EXPECT_EQ(replace(path("f"), "new"), 0);
    // The lock belongs to f.lock, not to f, so giving f new contents must not release it.
    EXPECT_EQ(os_lock_file(path("f").c_str(), &other, reason), os_lock_in_use);
    os_unlock_file(held);

    EXPECT_EQ(names(), std::vector<std::string>{"f"}) << "the lock file goes with the lock";
    // Locking again shows that the release was complete and that the earlier refusals left nothing
    // held.
    ASSERT_EQ(os_lock_file(path("f").c_str(), &other, reason), 0) << reason.reason;
    os_unlock_file(other);
}

} // namespace
