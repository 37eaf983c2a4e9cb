// The kernel called through callKernel gives the kernel's own bits, where
// the real factors of |k| (continuation, vertical derivative, Butterworth)
// come from a per-thread store as well.
#include "core/KernelCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace brisandel;

namespace {

std::vector<SpectrumBin> spectrum(std::int32_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    std::vector<SpectrumBin> s(static_cast<std::size_t>(n));
    for (SpectrumBin& b : s) b = {normal(random), normal(random)};
    // Zeros of both signs, an infinity and a NaN: the product's exact
    // sequence shows in them (inf * 0 is NaN, -0 - 0 is -0).
    if (n > 4) {
        s[1] = {-0.0, 0.0};
        s[2] = {0.0, -0.0};
        s[3] = {INFINITY, 1.0};
        s[4] = {1.0, std::nan("")};
    }
    return s;
}

// One number of the settings, by code: the cut-off of a Butterworth filter
// (its order second), the height of a continuation (negative: downward),
// the order of a vertical derivative.
KernelSettings settings(TransformType code, double value, double order)
{
    KernelSettings k;
    k.code = code;
    if (code == Continuation) {
        k.continuationBase = value;
    } else if (code == VerticalDerivative) {
        k.derivativeOrder = value;
    } else {
        k.butterworthCutoff = value;
        k.butterworthOrder = order;
    }
    return k;
}

std::vector<SpectrumBin> direct(const KernelSettings& k, std::vector<SpectrumBin> s, double interval)
{
    const GeoVector field{k.fieldIntensity, k.fieldDeclination, k.fieldInclination};
    const GeoVector mag{0.0, k.magDeclination, k.magInclination};
    const GeoVector aux{0.0, k.auxDeclination, k.auxInclination};
    FilterSpectrum(field, mag, k.code, s.data(), static_cast<std::int32_t>(s.size()), aux, k.magMode, s.data(),
                   interval, 0.0, k.continuationBase, k.derivativeOrder, k.butterworthOrder, k.butterworthCutoff,
                   k.depthTop, k.depthBottom, k.density, k.magnetization);
    return s;
}

void expectSameBits(const std::vector<SpectrumBin>& a, const std::vector<SpectrumBin>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t j = 0; j < a.size(); ++j) {
        EXPECT_EQ(std::memcmp(&a[j].re, &b[j].re, sizeof(double)), 0) << what << " bin " << j << " of " << a.size();
        EXPECT_EQ(std::memcmp(&a[j].im, &b[j].im, sizeof(double)), 0) << what << " bin " << j << " of " << a.size();
    }
}

struct Case {
    TransformType code;
    std::int32_t n;
    double interval, value, order;
};

TEST(KernelCall, RealFactorsAreTheKernelsToTheBitOverChangingLinesAndSettings)
{
    // Consecutive calls change one thing at a time, so that a factor kept
    // from a call before would show; even and odd lengths, every code kept,
    // chains of codes that alternate line by line, more settings than are
    // kept at once, a downward continuation whose factor overflows.
    const Case cases[] = {
        {Continuation, 24576, 25.0, 100.0, 0},           {ButterworthLowPass, 24576, 25.0, 0.01256, 4.0},
        {Continuation, 24576, 25.0, 100.0, 0},           {ButterworthLowPass, 24576, 25.0, 0.01256, 4.0},
        {Continuation, 24576, 25.0, 120.0, 0},           {Continuation, 24576, 20.0, 120.0, 0},
        {Continuation, 4097, 20.0, -500.0, 0},           {Continuation, 24576, 25.0, -20000.0, 0},
        {VerticalDerivative, 24576, 25.0, 1.0, 0},       {VerticalDerivative, 24576, 25.0, 2.0, 0},
        {VerticalDerivative, 24576, 25.0, 0.0, 0},       {VerticalDerivative, 24576, 25.0, -1.0, 0},
        {Continuation, 24576, 25.0, 100.0, 0},           {ButterworthLowPass, 24576, 25.0, 0.01256, 4.0},
        {ButterworthLowPass, 24576, 25.0, 0.01256, 4.0}, {ButterworthLowPass, 24576, 25.0, 0.02, 4.0},
        {ButterworthLowPass, 24576, 20.0, 0.02, 4.0},    {ButterworthLowPass, 24576, 20.0, 0.02, 2.5},
        {ButterworthHighPass, 24576, 20.0, 0.02, 2.5},   {ButterworthLowPass, 24575, 20.0, 0.02, 2.5},
        {ButterworthLowPass, 7, 5.0, 0.3, 4.0},          {ButterworthLowPass, 2, 5.0, 0.3, 4.0},
        {ButterworthLowPass, 1, 5.0, 0.3, 4.0},          {ButterworthLowPass, 6, 5.0, 0.0, 4.0},
        {ButterworthLowPass, 24576, 25.0, 0.01256, 4.0},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        const KernelSettings k = settings(c.code, c.value, c.order);
        const std::vector<SpectrumBin> in = spectrum(c.n, seed++);
        std::vector<SpectrumBin> got = in;
        callKernel(k, got.data(), got.data(), c.n, c.interval, 0.0);
        expectSameBits(got, direct(k, in, c.interval), "in place");
        std::vector<SpectrumBin> apart(in.size());
        callKernel(k, in.data(), apart.data(), c.n, c.interval, 0.0);
        expectSameBits(apart, got, "out of place");
    }
}

}  // namespace
