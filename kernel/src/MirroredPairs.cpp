#include "MirroredPairs.h"

#include <cstring>

void MirroredPairs(const ComplexValue& theta, double scale, double step, const SpectrumBin* spectrumIn,
                   SpectrumBin* spectrumOut, std::int32_t n, std::int32_t first, std::int32_t last)
{
    // K < n - K for every pair, so no iteration touches another's bins, in
    // place or not; the directive tells the compiler so.
#pragma omp simd
    for (std::int32_t K = first; K <= last; ++K) {
        const double absK = static_cast<double>(K) * step;  // |K dk| = K |dk|: rounding is symmetric
        const ComplexValue f{(theta.re * absK) / scale, (theta.im * absK) / scale};
        const SpectrumBin positive = spectrumIn[K];
        const SpectrumBin negative = spectrumIn[n - K];
        spectrumOut[K] = Product(positive, f);
        spectrumOut[n - K] = Product(negative, Conjugate(f));
    }
}

// The one optional path: on x86 with AVX, the same products four lanes at a
// time. A 256-bit divide takes about as long as a 128-bit or a scalar one, so
// two pairs per divide is what keeps code 62 beside a plain multiply. The
// compilers do not find this arrangement in the plain loop (the interleaved
// parts and the reversed half defeat them), hence the vector types. Lane
// arithmetic is IEEE arithmetic element by element, and AVX brings no FMA,
// so every bit is the plain loop's: a - b c is formed as a + b (-c), the same
// value.
#if defined(__x86_64__) || defined(__i386__)

namespace {

typedef double Lanes __attribute__((vector_size(32)));

[[gnu::target("avx")]] inline Lanes Load(const SpectrumBin* bins)
{
    Lanes v;
    std::memcpy(&v, bins, sizeof v);
    return v;
}

[[gnu::target("avx")]] inline void Store(const Lanes& v, SpectrumBin* bins) { std::memcpy(bins, &v, sizeof v); }

// (re, im) of each bin swapped to (im, re).
[[gnu::target("avx")]] inline Lanes Swapped(const Lanes& v) { return __builtin_shufflevector(v, v, 1, 0, 3, 2); }

}  // namespace

bool WidePairsAvailable() { return __builtin_cpu_supports("avx"); }

[[gnu::target("avx")]] std::int32_t MirroredPairsWide(const ComplexValue& theta, double scale, double step,
                                                      const SpectrumBin* spectrumIn, SpectrumBin* spectrumOut,
                                                      std::int32_t n, std::int32_t pairs)
{
    const Lanes thetaLanes = {theta.re, theta.im, theta.re, theta.im};
    const Lanes scaleLanes = {scale, scale, scale, scale};
    const Lanes stepLanes = {step, step, step, step};
    const Lanes signs = {-1.0, 1.0, -1.0, 1.0};
    Lanes index = {1.0, 1.0, 2.0, 2.0};  // K and K + 1, exact below 2^53
    std::int32_t K = 1;
    for (; K < pairs; K += 2, index += Lanes{2.0, 2.0, 2.0, 2.0}) {
        // The factors of the bins K and K + 1: (re, im, re, im).
        const Lanes f = (thetaLanes * (index * stepLanes)) / scaleLanes;
        const Lanes fRe = __builtin_shufflevector(f, f, 0, 0, 2, 2);
        const Lanes fIm = __builtin_shufflevector(f, f, 1, 1, 3, 3) * signs;
        // The bins -(K + 1) and -K lie in that order at n - K - 1 and n - K,
        // and take the conjugate factors.
        const Lanes mirroredRe = __builtin_shufflevector(fRe, fRe, 2, 3, 0, 1);
        const Lanes mirroredIm = __builtin_shufflevector(fIm, fIm, 3, 2, 1, 0);
        const Lanes positive = Load(spectrumIn + K);
        const Lanes negative = Load(spectrumIn + (n - K - 1));
        Store(positive * fRe + Swapped(positive) * fIm, spectrumOut + K);
        Store(negative * mirroredRe + Swapped(negative) * mirroredIm, spectrumOut + (n - K - 1));
    }
    return K - 1;
}

#else

bool WidePairsAvailable() { return false; }

std::int32_t MirroredPairsWide(const ComplexValue&, double, double, const SpectrumBin*, SpectrumBin*, std::int32_t,
                               std::int32_t)
{
    return 0;
}

#endif
