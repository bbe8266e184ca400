// Whole erase-program-verify runs of every chip type on the simulated board,
// held to digests of their output and of their trace, byte for byte. A
// faster board model or a tidier driver must leave both alone; a change that
// alters a run's port accesses on purpose blesses the new digests in the same
// commit, and its message says why the accesses changed.
#include "scratch_test.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3u;
    }
    return h;
}

// The same bytes for every size, so that a larger chip's image begins as a
// smaller one's.
std::string image(int size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 37 + (i >> 8) * 11 + 5) & 0xFF);
    return bytes;
}

struct DigestCase {
    const char* sim;
    int size;
    uint64_t output;
    uint64_t trace;
};
void PrintTo(const DigestCase& c, std::ostream* os) {
    *os << c.sim;
}

class RunDigest : public ScratchTest, public testing::WithParamInterface<DigestCase> {};

TEST_P(RunDigest, EraseProgramVerifyAsBlessed) {
    const DigestCase& c = GetParam();
    write_file(path("image.bin"), image(c.size));
    const RunResult r = run({"-sim", c.sim, "-simstate", "chip.state", "-simtrace", "trace.vcd",
                             "-e", "-p", "image.bin", "-v", "image.bin"});
    ASSERT_EQ(r.status, 0) << r.out;
    const uint64_t output = fnv1a(r.out);
    const uint64_t trace = fnv1a(read_file(path("trace.vcd")));
    char now[80];
    std::snprintf(now, sizeof now, "0x%016" PRIx64 ", 0x%016" PRIx64, output, trace);
    EXPECT_EQ(output, c.output) << "this run's digests: " << now << "\n" << r.out;
    EXPECT_EQ(trace, c.trace) << "this run's digests: " << now;
}

INSTANTIATE_TEST_SUITE_P(
    Chips, RunDigest,
    testing::Values(
        DigestCase{"AT89C1051", 1024, 0x902bae296c0fca58, 0x75bddb251f8fafd4},
        DigestCase{"AT89C1051-5", 1024, 0xbe9682c347118eaf, 0x07716ae07553dba3},
        DigestCase{"AT89C2051", 2048, 0xa232d74537102290, 0xbc2dc9578f0e96d2},
        DigestCase{"AT89C2051-5", 2048, 0xd31a4f5f72e1a4c9, 0x848ea62e547cc349},
        DigestCase{"AT89C4051", 4096, 0x59ab20f1c8cf41ac, 0x1a28ed39957f558e},
        DigestCase{"AT89C4051-5", 4096, 0x3139302b2de924d5, 0xf2fd81ac19fcbf6d},
        DigestCase{"AT89C51", 4096, 0x86b3044882c7afb9, 0x22ebb55c96fe54e7},
        DigestCase{"AT89C51-5", 4096, 0xf2745c3bc3eb6264, 0x5a0c805d95ba3946},
        DigestCase{"AT89C52", 8192, 0xa0d326ca0da66f79, 0xe8f5b6fc1b6c6c14},
        DigestCase{"AT89C52-5", 8192, 0xcd70c777c1491f2a, 0x6dedb6fdd066f241}),
    [](const testing::TestParamInfo<DigestCase>& param_info) {
        std::string name = param_info.param.sim;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

} // namespace
