// Bins per second of every transform code at n = 2^10, 2^16 and 2^22, beside
// a baseline loop that reads the same input and writes the same output with
// one complex multiply per bin. After the table comes the ratio of code 62's
// time to the baseline's at each size: the fastest of the repetitions and,
// when run with --benchmark_repetitions, their medians.
//
// Every benchmark reports "allocations": operator new calls per run of the
// measured loop, counted by the replacement operators below.
#include "FilterSpectrum.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<long long> g_allocations{0};
}

// GCC pairs these malloc and free calls across the replaced operators and
// warns; they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::int32_t kCodes[] = {11, 21, 22, 31, 32, 41, 42, 51, 52, 61, 62, 71, 72, 81, 82};
const std::int64_t kSizes[] = {1 << 10, 1 << 16, 1 << 22};

std::vector<SpectrumBin> makeSpectrum(std::int64_t n)
{
    std::vector<SpectrumBin> s(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        s[static_cast<std::size_t>(i)] = {1.0 / static_cast<double>(i + 1), 0.5 - 1.0 / static_cast<double>(i + 2)};
    return s;
}

__attribute__((noinline)) void BaselineLoop(const SpectrumBin* in, SpectrumBin* out, std::int32_t n, double fRe,
                                            double fIm)
{
    for (std::int32_t i = 0; i < n; ++i) {
        const double inRe = in[i].re;
        const double inIm = in[i].im;
        out[i].re = inRe * fRe - fIm * inIm;
        out[i].im = fRe * inIm + inRe * fIm;
    }
}

void BM_Baseline(benchmark::State& state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::vector<SpectrumBin> in = makeSpectrum(n);
    std::vector<SpectrumBin> out(in.size());
    double fRe = 0.75;
    double fIm = -0.25;
    const long long before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fRe);
        BaselineLoop(in.data(), out.data(), n, fRe, fIm);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_FilterSpectrum(benchmark::State& state)
{
    const auto code = static_cast<std::int32_t>(state.range(0));
    const auto n = static_cast<std::int32_t>(state.range(1));
    const std::vector<SpectrumBin> in = makeSpectrum(n);
    std::vector<SpectrumBin> out(in.size());
    const GeoVector field{50000.0, 10.0, 60.0};
    const GeoVector mag{1.0, -20.0, 45.0};
    const GeoVector aux{1.0, 100.0, 0.0};
    const long long before = g_allocations.load();
    for (auto _ : state) {
        FilterSpectrum(field, mag, code, in.data(), n, aux, 2, out.data(), 10.0, 30.0, 0.0, 1.5, 4.0, 0.05, -5.0, 50.0,
                       2700.0, 75.39822368615496);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * n);
}

// The console table, then code 62's time per bin over the baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The fastest repetition counts first: the machine may be shared, and
        // interference only ever adds time. With
        // --benchmark_report_aggregates_only the repetitions themselves never
        // arrive here, hence the "min" statistic.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double t = run.GetAdjustedRealTime();
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "min") {
                const auto [it, inserted] = fastest_.emplace(name, t);
                if (!inserted && t < it->second) it->second = t;
            } else if (run.aggregate_name == "median") {
                median_[name] = t;
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        PrintRatios("fastest", fastest_);
        PrintRatios("median", median_);
    }

private:
    static void PrintRatios(const char* which, const std::map<std::string, double>& seconds)
    {
        if (seconds.empty()) return;
        std::printf("\ncode 62 time / baseline time (%s)\n", which);
        for (std::int64_t n : kSizes) {
            const std::string size = std::to_string(n);
            const auto code = seconds.find("BM_FilterSpectrum/62/" + size);
            const auto base = seconds.find("BM_Baseline/" + size);
            if (code != seconds.end() && base != seconds.end())
                std::printf("  n = %-8s %.3f\n", size.c_str(), code->second / base->second);
        }
    }

    std::map<std::string, double> fastest_;
    std::map<std::string, double> median_;
};

double fastestOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_Baseline)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->ComputeStatistics("min", fastestOf);
BENCHMARK(BM_FilterSpectrum)->ComputeStatistics("min", fastestOf)->Apply([](benchmark::internal::Benchmark* b) {
    for (std::int32_t code : kCodes)
        for (std::int64_t n : kSizes) b->Args({code, n});
});

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
