#include "scratch_test.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

void ScratchTest::TearDown() {
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    // A folder is opened to be listed only after its entry is seen, so its
    // permissions are back by then.
    std::error_code walk;
    for (fs::recursive_directory_iterator it(dir, walk), end; !walk && it != end;
         it.increment(walk))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec || fs::exists(dir, ignored))
        ADD_FAILURE() << "cannot remove " << dir << ": " << ec.message();
}
