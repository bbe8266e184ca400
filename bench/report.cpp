/*
 * Turns the measurements of a benchmark program into Markdown tables and looks after its
 * surroundings. A program makes its directory, registers its benchmarks and hands over a summary
 * callback, which is called once the benchmarks have run and builds its rows with the formatting
 * and median helpers. Muting keeps the real standard output in a file-scope descriptor, so mute
 * and unmute must come in pairs and cannot nest.
 */
#include "report.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

std::string text(const char* format, ...) {
    // Longer results are cut to 255 characters, as vsnprintf keeps room for the terminating zero.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void print_table(const Table& table) {
    if (table.rows.empty())
        return; // nothing of it was run
    // At least 3 wide, since Markdown renderers may want three dashes under a heading.
    std::vector<size_t> width(table.header.size(), 3);
    auto widen = [&](const std::vector<std::string>& row) {
        for (size_t c = 0; c < row.size() && c < width.size(); ++c)
            width[c] = std::max(width[c], row[c].size());
    };
    widen(table.header);
    for (const auto& row : table.rows)
        widen(row);
    auto line = [&](const std::vector<std::string>& row) {
        std::printf("|");
        for (size_t c = 0; c < width.size(); ++c) {
            const std::string cell = c < row.size() ? row[c] : "";
            // Numbers to the right, words to the left.
            const bool number =
                !cell.empty() &&
                (std::isdigit(static_cast<unsigned char>(cell[0])) || cell[0] == '-');
            std::printf(number ? " %*s |" : " %-*s |", static_cast<int>(width[c]), cell.c_str());
        }
        std::printf("\n");
    };
    std::printf("\n### %s\n\n", table.title.c_str());
    line(table.header);
    std::printf("|");
    for (size_t w : width)
        std::printf("%s|", std::string(w + 2, '-').c_str());
    std::printf("\n");
    for (const auto& row : table.rows)
        line(row);
    std::fflush(stdout);
}

double quantile(std::vector<double>& values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t last = values.size() - 1;
    // Rounds to the nearest rank without interpolating: the median of 4 values is at 0.5 * 3 + 0.5
    // = 2, the upper of the middle two.
    return values[static_cast<size_t>(q * static_cast<double>(last) + 0.5)];
}

double median(std::vector<double> values) {
    return quantile(values, 0.5);
}

namespace {
int saved_stdout = -1;
}

void mute_stdout() {
    // Text still buffered belongs to the old target, so it has to go out before the descriptor is
    // switched.
    std::fflush(stdout);
    saved_stdout = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
}

void unmute_stdout() {
    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    saved_stdout = -1;
}

std::string make_bench_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnel-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

void remove_bench_dir(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                unlink((dir + "/" + name).c_str());
        }
        closedir(d);
    }
    // Works on an empty directory only, so a subdirectory, which unlink leaves alone, would keep
    // it in place.
    rmdir(dir.c_str());
}

int run_benchmarks(int argc, char** argv, void (*print_summary)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
