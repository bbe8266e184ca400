// Delay accuracy on the real clock: delay_us against the two ways of
// sleeping a tool could use instead, in the same run, and the two figures
// that bound a busy-wait: the counter's resolution and the cost of a read.
#include "platform/clock.h"
#include "port/port.h"
#include "programmer/programmer.h"
#include "report.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// The values index method_names and the first dimension of `errors`, and main casts its loop
// counter to this type, so they must stay contiguous from 0.
enum Method { by_delay_us, by_usleep, by_nanosleep, method_count };
const char* const method_names[] = {"delay_us", "usleep", "nanosleep"};

constexpr int length_count = 5;
// Paired by index with `samples`: 10000 us with 200 samples makes 2 s of waiting for each method.
const uint32_t lengths_us[length_count] = {1, 10, 100, 1000, 10000};
// About a second of waiting per case; enough samples for a 99th percentile.
const int64_t samples[length_count] = {20000, 20000, 5000, 1000, 200};

struct Errors {
    bool measured;
    // Negative if a wait returned before the requested time was over.
    double median, p99, worst; // ns past the requested time
};
Errors errors[method_count][length_count];

struct CounterFigures {
    bool measured;
    double read_ns;    // one read, averaged over many
    int64_t step_ns;   // smallest advance seen between two reads
    int64_t getres_ns; // what the system says its resolution is
} counter;

// Callers take the difference of two readings as nanoseconds without scaling, so the counter has
// to count in that unit.
int64_t now_ns() {
    int64_t t = 0;
    os_perf_counter(&t);
    return t;
}

// The delays on the real clock, as a run on the direct port times them.
Programmer& real_clock_programmer() {
    static Port port;
    // Constant 0, so the programmer never sees a request to stop during a delay. It is static
    // because the programmer is given its address.
    static const std::atomic<int> never{0};
    // Built once, on the first call, after the port and flag declared above it.
    static Programmer p = [] {
        port_use_direct(port, 0x378);
        return programmer_on(port, &never);
    }();
    return p;
}

void wait_by(Method method, uint32_t n) {
    switch (method) {
    case by_delay_us:
        delay_us(real_clock_programmer(), n);
        break;
    case by_usleep:
        usleep(n);
        break;
    default: {
        // tv_nsec must stay below 1000000000, so whole seconds are split off: 1500000 us becomes 1
        // s and 500000000 ns.
        const timespec length{static_cast<time_t>(n / 1000000),
                              static_cast<long>(n % 1000000) * 1000};
        nanosleep(&length, nullptr);
        break;
    }
    }
}

// Each iteration times one wait and keeps how far it ran past the request; the quantiles are taken
// after the loop, outside the measurement.
void bm_delay(benchmark::State& state, Method method, int length) {
    const uint32_t n = lengths_us[length];
    // Widened before the multiplication, as 32 bits overflow above about 4.29 s in nanoseconds.
    const int64_t requested = int64_t{n} * 1000;
    std::vector<double> late;
    // Main registers exactly this many iterations, so push_back does not have to reallocate
    // between waits.
    late.reserve(static_cast<size_t>(samples[length]));
    for (auto _ : state) {
        const int64_t t0 = now_ns();
        wait_by(method, n);
        const int64_t t1 = now_ns();
        late.push_back(static_cast<double>(t1 - t0 - requested));
    }
    Errors& e = errors[method][length];
    e.measured = true;
    e.median = quantile(late, 0.5);
    e.p99 = quantile(late, 0.99);
    // The last element is the largest only with the samples in ascending order, so this has to
    // stay after the quantile calls.
    e.worst = late.back();
    state.counters["median_late_ns"] = e.median;
    state.counters["p99_late_ns"] = e.p99;
    state.counters["worst_late_ns"] = e.worst;
}

// `smallest` is carried across all iterations, while the cost per read comes from the last one.
void bm_counter_read(benchmark::State& state) {
    constexpr int reads = 1000000;
    int64_t smallest = INT64_MAX;
    double per_read = 0;
    for (auto _ : state) {
        int64_t previous = 0;
        os_perf_counter(&previous);
        const int64_t start = previous;
        for (int i = 0; i < reads; ++i) {
            int64_t t = 0;
            os_perf_counter(&t);
            // Two reads within the same tick show no advance and are passed over; readings of 100,
            // 100 and 142 give a step of 42, not 0.
            if (t > previous && t - previous < smallest)
                smallest = t - previous;
            previous = t;
        }
        // From the first reading to the last lie exactly `reads` calls, so their average includes
        // the loop's own small overhead.
        per_read = static_cast<double>(previous - start) / reads;
    }
    timespec resolution{};
    clock_getres(CLOCK_MONOTONIC, &resolution);
    counter = {true, per_read, smallest,
               static_cast<int64_t>(resolution.tv_sec) * 1000000000 + resolution.tv_nsec};
    state.counters["read_ns"] = per_read;
    state.counters["smallest_step_ns"] = static_cast<double>(smallest);
}

std::string us(double ns) {
    return text("%.3f", ns / 1000);
}

// The two tables are independent: each is left out when none of its cases ran.
void print_summary() {
    bool any = false;
    for (const auto& row : errors)
        for (const Errors& e : row)
            any = any || e.measured;
    Table t{"Delay accuracy on the real clock: time past the requested length, in us "
            "(median / 99th percentile / worst)",
            {"requested"},
            {}};
    for (int m = 0; m < method_count; ++m)
        t.header.push_back(method_names[m]);
    for (int l = 0; l < length_count; ++l) {
        std::vector<std::string> row{text("%u us", lengths_us[l])};
        for (int m = 0; m < method_count; ++m) {
            const Errors& e = errors[m][l];
            // A dash keeps the columns aligned when a method was not measured at this length.
            row.push_back(e.measured ? us(e.median) + " / " + us(e.p99) + " / " + us(e.worst)
                                     : "-");
        }
        t.rows.push_back(row);
    }
    if (any)
        print_table(t);
    if (!counter.measured)
        return;
    Table c{"The counter delay_us spins on (CLOCK_MONOTONIC)",
            {"resolution (clock_getres)", "smallest step seen", "one read",
             "delay_us median past the request, in reads"},
            {}};
    std::vector<double> medians;
    for (int l = 0; l < length_count; ++l)
        if (errors[by_delay_us][l].measured)
            medians.push_back(errors[by_delay_us][l].median);
    // Quantiles 0 and 1 are the smallest and largest median over the lengths. Medians from 40 to
    // 100 ns with a read of 20 ns print as 2.0 to 5.0.
    c.rows.push_back({text("%lld ns", static_cast<long long>(counter.getres_ns)),
                      text("%lld ns", static_cast<long long>(counter.step_ns)),
                      text("%.1f ns", counter.read_ns),
                      medians.empty() ? "-"
                                      : text("%.1f to %.1f", quantile(medians, 0) / counter.read_ns,
                                             quantile(medians, 1) / counter.read_ns)});
    print_table(c);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("counter_read", bm_counter_read)->Iterations(3);
    // The length is the outer loop, so the three methods are registered side by side for each
    // length.
    for (int l = 0; l < length_count; ++l)
        for (int m = 0; m < method_count; ++m)
            benchmark::RegisterBenchmark(text("%s/%u", method_names[m], lengths_us[l]).c_str(),
                                         bm_delay, static_cast<Method>(m), l)
                ->Iterations(samples[l])
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
    return run_benchmarks(argc, argv, print_summary);
}
