// FFTW's planner is one for the process: lines' spectra planned on several
// workers at once, beside the pipeline's own plans, once crashed a run of
// --lowpass auto on 8 threads (a heap corrupted inside the planner).
#include "Fft.h"
#include "analysis/LinePower.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brisandel
