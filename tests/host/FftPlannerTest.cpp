// FFTW's planner is one for the process: lines' spectra planned on several
// workers at once, beside the pipeline's own plans, once crashed a run of
// --lowpass auto on 8 threads (a heap corrupted inside the planner).
#include "core/Fft.h"
#include "analysis/LinePower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace brisandel {
namespace {

std::vector<double> samples(std::size_t n)
{
    std::vector<double> v(n);
    for (std::size_t j = 0; j < n; ++j)
        v[j] = std::sin(0.37 * static_cast<double>(j)) + 1e-3 * static_cast<double>(j % 7);
    return v;
}

TEST(FftPlanner, SpectraPlannedOnManyThreadsAtOnceAreTheSerialOnes)
{
    constexpr unsigned kThreads = 8;
    constexpr std::size_t kLengths = 60;
    // Every thread plans lengths of its own (each plan new to FFTW), and
    // sets of plans are made and destroyed all the while.
    std::vector<std::vector<double>> serial(kThreads * kLengths);
    for (std::size_t k = 0; k < serial.size(); ++k) serial[k] = powerSpectrum(samples(64 + k), 1.0).power;
    std::vector<std::vector<double>> parallel(serial.size());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < kThreads; ++t)
        pool.emplace_back([t, &parallel] {
            for (std::size_t i = 0; i < kLengths; ++i) {
                const std::size_t k = i * kThreads + t;
                FftPlans plans;
                plans.get(1000 + k);
                parallel[k] = powerSpectrum(samples(64 + k), 1.0).power;
            }
        });
    for (std::thread& t : pool) t.join();
    for (std::size_t k = 0; k < serial.size(); ++k) EXPECT_EQ(parallel[k], serial[k]) << k;
}

TEST(FftPlanner, RecentPlansServeRepeatedLengthsAndGiveFreshPlansBits)
{
    // A length past what is kept of plans and window weights.
    constexpr std::size_t kLongLength = kMostRecentLength + 5;
    // The same plan while the length repeats, another once it has been
    // pushed out by kRecentPlans other lengths.
    FftPlans own;
    const FftPlan* first = &recentPlan(4096, own);
    EXPECT_EQ(&recentPlan(4096, own), first);
    for (std::size_t k = 1; k < kRecentPlans; ++k) recentPlan(4096 + k, own);
    EXPECT_EQ(&recentPlan(4096, own), first);
    // A long length is planned in the caller's own store.
    EXPECT_FALSE(own.has(kMostRecentLength + 2));
    recentPlan(kMostRecentLength + 2, own);
    EXPECT_TRUE(own.has(kMostRecentLength + 2));
    // Spectra of lines whose lengths cycle through more lengths than are
    // kept (plans and window weights made again and again) are the bits of
    // the first time each length was met.
    const std::size_t lengths[] = {300, 301, 4096, 300, 512, 777, kLongLength, 1000, 301, 300};
    std::vector<std::vector<double>> once;
    for (std::size_t n : lengths) once.push_back(powerSpectrum(samples(n), 2.0).power);
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < std::size(lengths); ++i)
            EXPECT_EQ(powerSpectrum(samples(lengths[i]), 2.0).power, once[i]) << lengths[i];
    FftPlans fresh;
    const FftPlan& plan = fresh.get(777);
    RealBuffer in = makeRealBuffer(777);
    ComplexBuffer a = makeComplexBuffer(777), b = makeComplexBuffer(777);
    const std::vector<double> v = samples(777);
    std::copy(v.begin(), v.end(), in.get());
    forwardSpectrum(plan, in.get(), a.get());
    std::copy(v.begin(), v.end(), in.get());
    forwardSpectrum(recentPlan(777, own), in.get(), b.get());
    for (std::size_t k = 0; k < 777; ++k) {
        EXPECT_EQ(a[k][0], b[k][0]) << k;
        EXPECT_EQ(a[k][1], b[k][1]) << k;
    }
}

}  // namespace
}  // namespace brisandel
