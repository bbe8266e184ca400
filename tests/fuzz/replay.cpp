// Stands in for libFuzzer where it is not linked: runs the target once on
// every file named on the command line or found in a named folder, so CTest
// replays the seeds and every input that once found a fault.
#include "test_files.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run_file(const std::filesystem::path& path) {
    const std::string bytes = read_file(path.string());
    // A copy of exactly the input's size, as libFuzzer passes it, so reading
    // past the end is caught by the sanitizers here too.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
}

} // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) {
                    run_file(entry.path());
                    ++count;
                }
        } else {
            run_file(arg);
            ++count;
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", count);
    // No input at all means a wrong path, not a clean run.
    return count > 0 ? 0 : 1;
}
