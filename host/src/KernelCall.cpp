#include "KernelCall.h"

#include <cstring>
#include <vector>

namespace brisandel {

namespace {

// The Butterworth factor is real, depends on |k| alone and costs a pow per
// bin, while a survey's lines mostly share their length and interval: each
// thread keeps the factors of the last (n, interval, cut-off, order) it met,
// bins 0 to n/2 (bin n - j has the same |k| as bin j, to the bit). They are
// the kernel's own, taken from a spectrum of ones (1 x f = f exactly), and
// applied by the kernel's own product, so the bits are the kernel's.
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

struct ButterworthFactors {
    std::int32_t n = 0;
    double interval = 0, cutoff = 0, order = 0;
    TransformType code = ButterworthLowPass;
    std::vector<double> low;  // per bin 0 .. n/2
};

// Above this many bins a line is long enough that the factors' pass is a
// small part of its work, and their copy would be a large part of its memory.
constexpr std::int32_t kMostCachedBins = 1 << 20;

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const ButterworthFactors& butterworthFactors(const KernelSettings& k, std::int32_t n, double interval,
                                             double lineAzimuth)
{
    thread_local ButterworthFactors cached;
    if (cached.n == n && cached.code == k.code && same(cached.interval, interval) &&
        same(cached.cutoff, k.butterworthCutoff) && same(cached.order, k.butterworthOrder))
        return cached;
    std::vector<SpectrumBin> ones(static_cast<std::size_t>(n), SpectrumBin{1.0, 0.0});
    runKernel(k, ones.data(), ones.data(), n, interval, lineAzimuth);
    cached.low.resize(static_cast<std::size_t>(n / 2 + 1));
    for (std::size_t j = 0; j < cached.low.size(); ++j) cached.low[j] = ones[j].re;
    cached.n = n;
    cached.code = k.code;
    cached.interval = interval;
    cached.cutoff = k.butterworthCutoff;
    cached.order = k.butterworthOrder;
    return cached;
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
    if ((k.code == ButterworthLowPass || k.code == ButterworthHighPass) && n >= 2 && n <= kMostCachedBins) {
        const std::vector<double>& low = butterworthFactors(k, n, sampleInterval, lineAzimuth).low;
        const std::int32_t half = n / 2;
        for (std::int32_t j = 0; j <= half; ++j) timesRealFactor(low[static_cast<std::size_t>(j)], in[j], out[j]);
        for (std::int32_t j = half + 1; j < n; ++j) timesRealFactor(low[static_cast<std::size_t>(n - j)], in[j], out[j]);
        return;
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
