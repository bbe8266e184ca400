#include "test_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define test_process_id _getpid
#else
#include <unistd.h>
#define test_process_id getpid
#endif

namespace fs = std::filesystem;

namespace {

// The scratch folders go when the test program ends, but only in the process
// that made them: a forked child that exits must not take its parent's.
struct ScratchFolders {
    std::vector<std::pair<long, fs::path>> made;
    ~ScratchFolders() {
        for (const auto& [pid, dir] : made) {
            if (pid != static_cast<long>(test_process_id()))
                continue;
            std::error_code ec;
            fs::permissions(dir, fs::perms::owner_all, ec);
            fs::remove_all(dir, ec);
        }
    }
};
ScratchFolders scratch;

} // namespace

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    // A test whose set-up failed must not go on to judge the tool.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string make_temp_dir() {
    static std::mt19937 names{std::random_device{}()};
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        char name[32];
        std::snprintf(name, sizeof name, "tarnel-test-%08lx",
                      static_cast<unsigned long>(names() & 0xFFFFFFFFu));
        const fs::path dir = base / name;
        // Creation is the test for a name nobody else holds.
        if (fs::create_directory(dir)) {
            fs::permissions(dir, fs::perms::owner_all);
            scratch.made.emplace_back(static_cast<long>(test_process_id()), dir);
            return dir.string();
        }
    }
}
