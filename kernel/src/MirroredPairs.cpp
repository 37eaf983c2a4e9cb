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

// The one optional path: on x86 with AVX, four pairs per step in 256-bit
// vectors. A 256-bit divide takes about as long as a scalar one, so four
// quotients per divide is what keeps code 62 beside a plain multiply; the
// compilers do not find this arrangement in the plain loop (the interleaved
// parts and the reversed half defeat them), hence the vector types. Lane
// arithmetic is IEEE arithmetic element by element and AVX brings no FMA, so
// every bit is the plain loop's. The conjugate factor's products are
// written with the sign folded in (a - b (-c) as a + b c, the same value).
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

// Two vectors of two bins each, (a, b) and (c, d), unpack into the real
// parts and the imaginary parts of a, c, b, d; and back.
[[gnu::target("avx")]] inline Lanes Low(const Lanes& u, const Lanes& v)
{
    return __builtin_shufflevector(u, v, 0, 4, 2, 6);
}

[[gnu::target("avx")]] inline Lanes High(const Lanes& u, const Lanes& v)
{
    return __builtin_shufflevector(u, v, 1, 5, 3, 7);
}

[[gnu::target("avx")]] inline Lanes SwapHalves(const Lanes& v) { return __builtin_shufflevector(v, v, 2, 3, 0, 1); }

}  // namespace

bool WidePairsAvailable() { return __builtin_cpu_supports("avx"); }

[[gnu::target("avx")]] std::int32_t MirroredPairsWide(const ComplexValue& theta, double scale, double step,
                                                      const SpectrumBin* spectrumIn, SpectrumBin* spectrumOut,
                                                      std::int32_t n, std::int32_t pairs)
{
    const Lanes x = {theta.re, theta.re, theta.re, theta.re};
    const Lanes y = {theta.im, theta.im, theta.im, theta.im};
    const Lanes scaleLanes = {scale, scale, scale, scale};
    const Lanes stepLanes = {step, step, step, step};
    // The pairs K to K + 3 in the order the unpacking leaves them; exact
    // below 2^53.
    Lanes index = {1.0, 3.0, 2.0, 4.0};
    std::int64_t K = 1;  // 64 bits, so that n - K needs no widening in the loop
    for (; K + 3 <= pairs; K += 4, index += Lanes{4.0, 4.0, 4.0, 4.0}) {
        const Lanes absK = index * stepLanes;
        const Lanes fRe = (x * absK) / scaleLanes;
        const Lanes fIm = (y * absK) / scaleLanes;

        // The bins K to K + 3, factors f.
        const Lanes p0 = Load(spectrumIn + K);
        const Lanes p1 = Load(spectrumIn + K + 2);
        const Lanes pRe = Low(p0, p1);
        const Lanes pIm = High(p0, p1);
        const Lanes outRe = pRe * fRe - pIm * fIm;
        const Lanes outIm = pIm * fRe + pRe * fIm;
        Store(Low(outRe, outIm), spectrumOut + K);
        Store(High(outRe, outIm), spectrumOut + K + 2);

        // The bins -(K + 3) to -K at n - K - 3 to n - K, conjugate factors;
        // unpacked from the upper pair down, they come in the order K + 1,
        // K + 3, K, K + 2, the factors' order with its halves swapped.
        const Lanes q0 = Load(spectrumIn + (n - K - 3));
        const Lanes q1 = Load(spectrumIn + (n - K - 1));
        const Lanes qRe = Low(q1, q0);
        const Lanes qIm = High(q1, q0);
        const Lanes gRe = SwapHalves(fRe);
        const Lanes gIm = SwapHalves(fIm);
        const Lanes mirroredRe = qRe * gRe + qIm * gIm;
        const Lanes mirroredIm = qIm * gRe - qRe * gIm;
        Store(Low(mirroredRe, mirroredIm), spectrumOut + (n - K - 1));
        Store(High(mirroredRe, mirroredIm), spectrumOut + (n - K - 3));
    }
    return static_cast<std::int32_t>(K - 1);
}

#else

bool WidePairsAvailable() { return false; }

std::int32_t MirroredPairsWide(const ComplexValue&, double, double, const SpectrumBin*, SpectrumBin*, std::int32_t,
                               std::int32_t)
{
    return 0;
}

#endif
