// Shared helpers of the kernel unit tests: bit comparison and a run of
// FilterSpectrum inside guard bins.
#pragma once

#include "FilterSpectrum.h"
#include "KernelArguments.h"
#include "KernelMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace kerneltest {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Same bit pattern, except that any NaN matches any NaN.
inline bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b); }

inline ::testing::AssertionResult sameComplex(double re, double im, double expectedRe, double expectedIm)
{
    if (sameDouble(re, expectedRe) && sameDouble(im, expectedIm)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "got (" << re << ", " << im << "), expected ("
                                         << expectedRe << ", " << expectedIm << ")";
}

inline constexpr SpectrumBin kGuard{-12345.0, 54321.0};

// n bins with one guard bin on each side; FilterSpectrum must leave the
// guards alone.
struct GuardedSpectrum {
    std::vector<SpectrumBin> storage;
    explicit GuardedSpectrum(std::int32_t n, SpectrumBin fill = {0.0, 0.0})
        : storage(static_cast<std::size_t>(n > 0 ? n : 0) + 2, fill)
    {
        storage.front() = kGuard;
        storage.back() = kGuard;
    }
    SpectrumBin* bins() { return storage.data() + 1; }
    SpectrumBin& operator[](std::size_t i) { return storage[i + 1]; }
    bool GuardsIntact() const
    {
        const auto same = [](const SpectrumBin& b) {
            return bits(b.re) == bits(kGuard.re) && bits(b.im) == bits(kGuard.im);
        };
        return same(storage.front()) && same(storage.back());
    }
};

// Runs the kernel on n bins of input and returns the n output bins.
inline std::vector<SpectrumBin> filter(std::int32_t code, const KernelArguments& a,
                                       const std::vector<SpectrumBin>& input)
{
    const auto n = static_cast<std::int32_t>(input.size());
    GuardedSpectrum out(n);
    runKernel(code, a, input.data(), n, out.bins());
    EXPECT_TRUE(out.GuardsIntact());
    return {out.storage.begin() + 1, out.storage.end() - 1};
}

// With a real unit input bin the output is the bin's factor R = f (1 + j0).
inline std::vector<SpectrumBin> factorsOf(std::int32_t code, const KernelArguments& a, std::int32_t n)
{
    return filter(code, a, std::vector<SpectrumBin>(static_cast<std::size_t>(n), SpectrumBin{1.0, 0.0}));
}

// A small spectrum with distinct, non-symmetric bins.
inline std::vector<SpectrumBin> sampleInput(std::int32_t n)
{
    std::vector<SpectrumBin> in;
    for (std::int32_t i = 0; i < n; ++i) in.push_back({0.75 - 0.3 * i, 0.2 + 0.11 * i * i});
    return in;
}

inline const std::int32_t kListedCodes[] = {11, 21, 22, 31, 32, 41, 42, 51, 52, 61, 62, 71, 72, 81, 82};

}  // namespace kerneltest
