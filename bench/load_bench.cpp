// Loading image files: a full 8 KB image as binary and as Intel HEX, and a
// 100 MB HEX file (records that keep rewriting the 8 KB), which the loader
// must get through without holding it in memory. Files are made in a
// temporary directory and removed afterwards.
#include "cli/cli.h"
#include "image/image.h"
#include "report.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::string bench_dir;

enum Loader { binary_loader, hex_loader };

struct Case {
    const char* name;
    Loader loader;
    std::string path;
    long bytes; // of the file
    LoadStatus expected;
};
// Filled in main before the benchmarks are registered and only read after that. A benchmark
// carries just an index into it, and the same index picks its entry in `results`.
std::vector<Case> cases;

struct LoadResult {
    // False until bm_load stores a result, since main's resize zeroes the entries; a case filtered
    // out on the command line stays that way and gets no row.
    bool measured;
    double ms; // median per load
    LoadStatus status;
    int length;
};
std::vector<LoadResult> results;

std::vector<uint8_t> image_bytes() {
    std::vector<uint8_t> bytes(file_image_size);
    // The fixed seed gives the same bytes on each run, so the figures of two runs compare like
    // with like.
    std::mt19937 generator(1);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(generator());
    return bytes;
}

// Data records of 16 bytes over the whole image, `rounds` times, then the
// end-of-file record.
long write_hex(const std::string& path, const std::vector<uint8_t>& bytes, long rounds) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (long r = 0; r < rounds; ++r) {
        // Steps by whole records, so the size of `bytes` must be a multiple of 16; with a shorter
        // tail the inner loop would read past the end.
        for (size_t at = 0; at < bytes.size(); at += 16) {
            // The checksum covers the length, both address bytes and the data; the record type is
            // 00 and adds nothing. Address 0x1230 starts it at 0x10 + 0x12 + 0x30 = 0x52.
            size_t sum = 16 + (at >> 8) + (at & 0xFF);
            std::fprintf(f, ":10%04X00", static_cast<unsigned>(at));
            for (size_t k = 0; k < 16; ++k) {
                std::fprintf(f, "%02X", bytes[at + k]);
                sum += bytes[at + k];
            }
            // Two's complement of the sum's low byte, so that all bytes of a record add up to 0
            // modulo 256: a sum of 0x152 gives 0xAE.
            std::fprintf(f, "%02X\n", static_cast<unsigned>(-sum & 0xFF));
        }
    }
    std::fprintf(f, ":00000001FF\n");
    // The position at the end of a binary stream is the file's size: one round of 8 KB gives 512 *
    // 44 + 12 = 22540.
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

long write_binary(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

void bm_load(benchmark::State& state, size_t index) {
    const Case& c = cases[index];
    std::FILE* file = std::fopen(c.path.c_str(), "rb");
    std::vector<double> ms;
    // One image serves all the cases, so after a refused load its length may be left from an
    // earlier one; the summary prints it only for ok.
    static FileImage image;
    LoadStatus status = LoadStatus::ok;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The file is opened once for all iterations, so each load has to go back to the start or
        // it would find the end of the file.
        std::rewind(file);
        LoadError error;
        status = c.loader == binary_loader ? load_binary(image, file_image_size, file, error)
                                           : load_hex(image, file_image_size, file, error);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Checked after the clock has been read, so it costs the figure nothing. SkipWithError
        // does not leave the loop by itself, hence the break.
        if (status != c.expected || (status == LoadStatus::ok && image.length != file_image_size)) {
            state.SkipWithError("the loader gave another result");
            break;
        }
    }
    std::fclose(file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.bytes);
    results[index] = {!ms.empty(), median(ms), status, image.length};
}

void print_summary() {
    Table t{"Loading image files into an 8 KB file image",
            {"file", "file bytes", "result", "ms per load (median)", "MB/s"},
            {}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const LoadResult& r = results[i];
        if (!r.measured)
            continue;
        // Bytes per millisecond over 1000 is MB/s in decimal megabytes: 8192 bytes in 0.004 ms
        // give 2048.
        t.rows.push_back({cases[i].name, text("%ld", cases[i].bytes),
                          r.status == LoadStatus::ok ? text("%d bytes", r.length) : "too big",
                          text("%.3f", r.ms),
                          r.status != LoadStatus::ok
                              ? "-" // refused from its size alone
                              : text("%.0f", static_cast<double>(cases[i].bytes) / 1e3 / r.ms)});
    }
    print_table(t);
}

} // namespace

int main(int argc, char** argv) {
    bench_dir = make_bench_dir();
    const std::vector<uint8_t> bytes = image_bytes();
    const std::string bin = bench_dir + "/image.bin";
    const std::string hex = bench_dir + "/image.hex";
    const std::string big = bench_dir + "/big.hex";
    const std::string too_big = bench_dir + "/too-big.bin";
    const long bin_size = write_binary(bin, bytes);
    const long hex_size = write_hex(hex, bytes, 1);
    // A round of the image is 512 records of 44 bytes.
    const long big_size = write_hex(big, bytes, 100000000 / (44 * 512) + 1);
    // A binary file the loader must refuse from its size alone.
    std::FILE* f = std::fopen(too_big.c_str(), "wb");
    // Seeking to 99,999,999 and writing one byte makes a file of exactly 100,000,000 bytes without
    // writing the rest.
    std::fseek(f, 100000000 - 1, SEEK_SET);
    std::fputc(0, f);
    std::fclose(f);

    cases = {
        {"load_binary, 8 KB", binary_loader, bin, bin_size, LoadStatus::ok},
        {"load_hex, 8 KB", hex_loader, hex, hex_size, LoadStatus::ok},
        {"load_hex, 100 MB", hex_loader, big, big_size, LoadStatus::ok},
        {"load_binary, 100 MB (too big)", binary_loader, too_big, 100000000, LoadStatus::too_big}};
    results.resize(cases.size());
    // Matches `cases` by position, so both must change together. The counts are fixed, with just 3
    // for the 100 MB HEX file, which is parsed in full each time.
    const int64_t iterations[] = {10000, 2000, 3, 10000};
    for (size_t i = 0; i < cases.size(); ++i)
        benchmark::RegisterBenchmark(cases[i].name, bm_load, i)
            ->Iterations(iterations[i])
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    // The files must exist until this returns, because bm_load opens them during the run.
    const int status = run_benchmarks(argc, argv, print_summary);
    remove_bench_dir(bench_dir);
    return status;
}
