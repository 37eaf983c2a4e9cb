#include "KernelCall.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace brisandel {

namespace {

void runKernel(const KernelSettings& k, const SpectrumBin* in, SpectrumBin* out, std::int32_t n, double sampleInterval,
               double lineAzimuth)
{
    // Directions only for the magnetization and the auxiliary field.
    const GeoVector field{k.fieldIntensity, k.fieldDeclination, k.fieldInclination};
    const GeoVector mag{0.0, k.magDeclination, k.magInclination};
    const GeoVector aux{0.0, k.auxDeclination, k.auxInclination};
    const std::int32_t code = k.code;
    FilterSpectrum(field, mag, code, in, n, aux, k.magMode, out, sampleInterval, lineAzimuth, k.continuationBase,
                   k.derivativeOrder, k.butterworthOrder, k.butterworthCutoff, k.depthTop, k.depthBottom, k.density,
                   k.magnetization);
}

// The factors of the continuation, the vertical derivative and the
// Butterworth filters are real and depend on |k| alone (not on the line's
// direction), and cost an exp or a pow per bin, while a survey's lines
// mostly share their length and interval: each thread keeps the factors of
// the last few (settings, n, interval) it met, bins 0 to n/2 (bin n - j has
// the same |k| as bin j, to the bit). They are the kernel's own, from a
// spectrum of ones (1 x f = f exactly), and applied by the kernel's own
// product, so the bits are the kernel's; factors that are not all finite
// (where the kernel's product makes NaN of inf x 0) are left to the kernel.
bool realFactorOfAbsK(TransformType code)
{
    return code == Continuation || code == VerticalDerivative || code == ButterworthLowPass ||
           code == ButterworthHighPass;
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The settings such a factor may read, bit for bit.
bool sameFactor(const KernelSettings& a, const KernelSettings& b)
{
    return a.code == b.code && same(a.continuationBase, b.continuationBase) && same(a.depthTop, b.depthTop) &&
           same(a.derivativeOrder, b.derivativeOrder) && same(a.butterworthOrder, b.butterworthOrder) &&
           same(a.butterworthCutoff, b.butterworthCutoff);
}

struct RealFactors {
    KernelSettings settings;
    std::int32_t n = 0;
    double interval = 0;
    bool finite = false;
    std::vector<double> factor;  // per bin 0 .. n/2
};

// Above this many bins a line is long enough that the factors' pass is a
// small part of its work, and their copy would be a large part of its memory.
constexpr std::int32_t kMostCachedBins = 1 << 18;
// A chain of a few such steps (a continuation and a low-pass) keeps all.
constexpr std::size_t kCachedFactors = 4;

const RealFactors& realFactors(const KernelSettings& k, std::int32_t n, double interval, double lineAzimuth)
{
    thread_local std::vector<RealFactors> cache;
    thread_local std::size_t next = 0;  // the entry to replace
    for (const RealFactors& f : cache)
        if (f.n == n && same(f.interval, interval) && sameFactor(f.settings, k)) return f;
    if (cache.size() < kCachedFactors) {
        cache.emplace_back();
        next = cache.size() - 1;
    }
    RealFactors& f = cache[next];
    next = (next + 1) % kCachedFactors;
    std::vector<SpectrumBin> ones(static_cast<std::size_t>(n), SpectrumBin{1.0, 0.0});
    runKernel(k, ones.data(), ones.data(), n, interval, lineAzimuth);
    f.factor.resize(static_cast<std::size_t>(n / 2 + 1));
    f.finite = true;
    for (std::size_t j = 0; j < f.factor.size(); ++j) {
        f.factor[j] = ones[j].re;
        f.finite = f.finite && std::isfinite(ones[j].re) && same(ones[j].im, 0.0);
    }
    f.settings = k;
    f.n = n;
    f.interval = interval;
    return f;
}

// out = in (f + j0), each part as the kernel's ComplexProduct writes it.
inline void timesRealFactor(double f, const SpectrumBin& in, SpectrumBin& out)
{
    const double re = in.re * f - in.im * 0.0;
    const double im = in.im * f + in.re * 0.0;
    out.re = re;
    out.im = im;
}

}  // namespace

void callKernel(const KernelSettings& k, const SpectrumBin* in, SpectrumBin* out, std::int32_t n, double sampleInterval,
                double lineAzimuth)
{
    if (realFactorOfAbsK(k.code) && n >= 2 && n <= kMostCachedBins) {
        const RealFactors& f = realFactors(k, n, sampleInterval, lineAzimuth);
        if (f.finite) {
            const double* factor = f.factor.data();
            const std::int32_t half = n / 2;
            for (std::int32_t j = 0; j <= half; ++j) timesRealFactor(factor[j], in[j], out[j]);
            for (std::int32_t j = half + 1; j < n; ++j) timesRealFactor(factor[n - j], in[j], out[j]);
            return;
        }
    }
    runKernel(k, in, out, n, sampleInterval, lineAzimuth);
}

SpectrumBin zeroWavenumberFactor(const KernelSettings& settings)
{
    // A one-bin spectrum: its only bin is the zero wavenumber.
    SpectrumBin zero{1.0, 0.0};
    callKernel(settings, &zero, &zero, 1, 1.0, 0.0);
    return zero;
}

}  // namespace brisandel
