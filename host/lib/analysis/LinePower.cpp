#include "LinePower.h"

#include "core/Fft.h"
#include "core/HostMath.h"
#include "core/Precondition.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace brisandel {

namespace {

// Smoothed power this many times the floor is taken for signal.
constexpr double kSignalLevel = 4.0;
// The Butterworth cut-off goes where the fitted signal power falls to this
// fraction of the floor: Wiener's S = N point (1) gave results 20% to 40%
// too smooth on noisy lines over buried cylinders, since a Butterworth of
// order 4 already takes a tenth off at 0.6 of its cut-off, and what a
// derivative-like transform loses at the anomaly's peak counts more than
// the noise it lets through (the peak error is coherent, the noise is not).
constexpr double kCutoffLevel = 0.1;

// The Hann-windowed spectrum of the detrended line: bins 0 .. n/2.
struct Windowed {
    std::vector<double> re, im;
    double scale = 0.0;  // times |X|^2 is the one-sided density (off the Nyquist bin)
};

// The Hann weights over n samples and the sum of their squares, kept per
// thread for the next line of the same length (up to kMostKeptWeights).
struct HannWindow {
    std::vector<double> weight;
    double sumSquares = 0.0;
};

void makeHannWindow(std::size_t n, HannWindow& hann)
{
    hann.weight.resize(n);
    hann.sumSquares = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double s = std::sin(std::numbers::pi * static_cast<double>(j) / static_cast<double>(n - 1));
        const double w = s * s;
        hann.sumSquares += w * w;
        hann.weight[j] = w;
    }
}

// A long line's weights are made for it alone, not kept.
constexpr std::size_t kMostKeptWeights = std::size_t(1) << 16;

const HannWindow& hannWindow(std::size_t n, HannWindow& own)
{
    thread_local HannWindow kept;
    HannWindow& hann = n <= kMostKeptWeights ? kept : own;
    if (hann.weight.size() != n) makeHannWindow(n, hann);
    return hann;
}

Windowed windowedSpectrum(std::span<const double> v, double interval)
{
    const std::size_t n = v.size();
    if (n < 4) throw std::invalid_argument("a spectrum needs at least 4 samples");
    double mean = 0.0, slope = 0.0;
    linearTrend(v.data(), n, mean, slope);
    const double centre = 0.5 * static_cast<double>(n - 1);
    FftPlans ownPlan;
    const FftPlan& plan = recentPlan(n, ownPlan);
    RealBuffer in = makeRealBuffer(n);
    ComplexBuffer out = makeComplexBuffer(n);
    HannWindow ownWindow;
    const HannWindow& hann = hannWindow(n, ownWindow);
    const double sumSquares = hann.sumSquares;
    for (std::size_t j = 0; j < n; ++j)
        in[j] = hann.weight[j] * (v[j] - (mean + slope * (static_cast<double>(j) - centre)));
    forwardSpectrum(plan, in.get(), out.get());
    Windowed r;
    const std::size_t half = n / 2;
    r.re.resize(half + 1);
    r.im.resize(half + 1);
    for (std::size_t m = 0; m <= half; ++m) {
        r.re[m] = out[m][0];
        r.im[m] = out[m][1];
    }
    // 2 |X|^2 ds / (2 pi n U) with n U the sum of the squared weights.
    r.scale = 2.0 * interval / (kTwoPi * sumSquares);
    return r;
}

// Sum of the power correlations between the bins of a band of m
// neighbouring Hann bins: m + 2 (m - 1) 4/9 + 2 (m - 2) / 36.
double correlationSum(std::size_t m)
{
    const double b = static_cast<double>(m);
    return b + 2.0 * std::max(0.0, b - 1.0) * (4.0 / 9.0) + 2.0 * std::max(0.0, b - 2.0) / 36.0;
}

// Bands of `band` bins from bin 1; the Nyquist bin of an even n counts once.
template <class Value>
void eachBand(std::size_t n, std::size_t band, Value value)
{
    const std::size_t half = n / 2;
    for (std::size_t first = 1; first + band - 1 <= half; first += band) value(first, first + band);
}

PowerSpectrum bandedPower(const Windowed& w, std::size_t n, double interval, std::size_t band)
{
    PowerSpectrum p;
    p.interval = interval;
    p.samples = n;
    p.band = band;
    p.degreesOfFreedom = 2.0 * static_cast<double>(band * band) / correlationSum(band);
    const double step = kTwoPi / (static_cast<double>(n) * interval);
    eachBand(n, band, [&](std::size_t first, std::size_t end) {
        double sum = 0.0;
        for (std::size_t m = first; m < end; ++m) {
            const double nyquist = 2 * m == n ? 0.5 : 1.0;
            sum += nyquist * w.scale * (w.re[m] * w.re[m] + w.im[m] * w.im[m]);
        }
        const double power = sum / static_cast<double>(band);
        p.wavenumber.push_back(step * 0.5 * static_cast<double>(first + end - 1));
        p.power.push_back(power);
        p.powerError.push_back(power / std::sqrt(0.5 * p.degreesOfFreedom));
    });
    return p;
}

}  // namespace

PowerSpectrum powerSpectrum(std::span<const double> samples, double interval, std::size_t band)
{
    band = std::max<std::size_t>(band, 1);
    return bandedPower(windowedSpectrum(samples, interval), samples.size(), interval, band);
}

CrossSpectrum crossSpectrum(std::span<const double> a, std::span<const double> b, double interval, std::size_t band)
{
    if (a.size() != b.size()) throw std::invalid_argument("a cross-spectrum needs two columns of the same length");
    band = std::max<std::size_t>(band, 1);
    const std::size_t n = a.size();
    const Windowed wa = windowedSpectrum(a, interval), wb = windowedSpectrum(b, interval);
    CrossSpectrum c;
    c.a = bandedPower(wa, n, interval, band);
    c.b = bandedPower(wb, n, interval, band);
    // Averages of independent estimates: about dof / 2 of them.
    const double averages = 0.5 * c.a.degreesOfFreedom;
    std::size_t i = 0;
    eachBand(n, band, [&](std::size_t first, std::size_t end) {
        // G_ab = conj(A) B, so that Z = G_ab / G_aa takes A to B.
        double re = 0.0, im = 0.0;
        for (std::size_t m = first; m < end; ++m) {
            const double nyquist = 2 * m == n ? 0.5 : 1.0;
            re += nyquist * wa.scale * (wa.re[m] * wb.re[m] + wa.im[m] * wb.im[m]);
            im += nyquist * wa.scale * (wa.re[m] * wb.im[m] - wa.im[m] * wb.re[m]);
        }
        re /= static_cast<double>(band);
        im /= static_cast<double>(band);
        const double gaa = c.a.power[i], gbb = c.b.power[i];
        const double cross = std::hypot(re, im);
        const double coherence = gaa > 0.0 && gbb > 0.0 ? std::min(1.0, cross * cross / (gaa * gbb)) : 0.0;
        const double gamma = std::sqrt(coherence);
        const double gain = gaa > 0.0 ? cross / gaa : 0.0;
        c.coherence.push_back(coherence);
        c.coherenceError.push_back(gamma > 0.0 ? std::sqrt(2.0) * (1.0 - coherence) / (gamma * std::sqrt(averages))
                                               : INFINITY);
        c.admittance.push_back(gain);
        c.admittanceError.push_back(
            gamma > 0.0 ? gain * std::sqrt(1.0 - coherence) / (gamma * std::sqrt(2.0 * averages)) : INFINITY);
        c.phaseDegrees.push_back(std::atan2(im, re) * kDegreesPerRadian);
        ++i;
    });
    return c;
}

NoiseCutoff estimateCutoff(const PowerSpectrum& s)
{
    NoiseCutoff r;
    const std::size_t count = s.power.size();
    if (count < 8) {
        r.reason = "the line is too short to show a noise floor";
        return r;
    }
    // The floor: the mean over the highest quarter, if that quarter is flat
    // (its two halves agree to a factor 2; a spectrum still falling there
    // holds signal up to the Nyquist wavenumber).
    const std::size_t q = count - count / 4, mid = count - count / 8;
    auto mean = [&](std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t m = from; m < to; ++m) sum += s.power[m];
        return sum / static_cast<double>(to - from);
    };
    const double lower = mean(q, mid), upper = mean(mid, count);
    r.noiseFloor = mean(q, count);
    if (!(r.noiseFloor > 0.0) || !std::isfinite(r.noiseFloor)) {
        r.reason = "the line has no power at high wavenumbers";
        return r;
    }
    if (lower > 2.0 * upper) {
        r.reason = "the power still falls at the Nyquist wavenumber: no flat noise floor, no low-pass needed";
        return r;
    }
    // The power smoothed over +-10% in wavenumber, or +-8 bins where that
    // is wider (enough to tell signal from a noise estimate's scatter).
    std::vector<double> prefix(count + 1, 0.0);
    for (std::size_t m = 0; m < count; ++m) prefix[m + 1] = prefix[m] + s.power[m];
    auto smoothed = [&](std::size_t m) {
        const double k = s.wavenumber[m], width = std::max(0.1 * k, 8.0 * (s.wavenumber[1] - s.wavenumber[0]));
        const auto lo = static_cast<std::size_t>(std::lower_bound(s.wavenumber.begin(), s.wavenumber.end(), k - width) -
                                                 s.wavenumber.begin());
        const auto hi = static_cast<std::size_t>(std::upper_bound(s.wavenumber.begin(), s.wavenumber.end(), k + width) -
                                                 s.wavenumber.begin());
        return (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
    };
    // The highest wavenumber where the smoothed power is clearly signal
    // (four times the floor: noise alone reaches it rarely), then a
    // straight line through log(P - N) over the octave below it, the
    // decay of the shallowest sources, followed down to the floor: the
    // crossing comes from the fit, not from one noisy estimate.
    std::optional<std::size_t> top;
    for (std::size_t m = count; m-- > 0;)
        if (smoothed(m) >= kSignalLevel * r.noiseFloor) {
            top = m;
            break;
        }
    if (top) {
        const double kTop = s.wavenumber[*top];
        double sk = 0.0, sy = 0.0, skk = 0.0, sky = 0.0, weight = 0.0;
        for (std::size_t m = 0; m <= *top; ++m) {
            const double k = s.wavenumber[m];
            if (k < 0.5 * kTop) continue;
            const double excess = smoothed(m) - r.noiseFloor;
            if (!(excess > r.noiseFloor)) continue;
            const double y = std::log(excess);
            sk += k;
            sy += y;
            skk += k * k;
            sky += k * y;
            weight += 1.0;
        }
        const double det = weight * skk - sk * sk;
        double k = kTop;
        if (weight >= 3.0 && det > 0.0) {
            const double slope = (weight * sky - sk * sy) / det;
            const double intercept = (sy - slope * sk) / weight;
            // Signal equals noise where the line reaches log N.
            if (slope < 0.0) k = (std::log(kCutoffLevel * r.noiseFloor) - intercept) / slope;
        }
        k = std::clamp(k, kTop, std::min(1.5 * kTop, s.wavenumber.back()));
        r.wavenumber = k;
        r.wavelength = kTwoPi / k;
        return r;
    }
    // Nothing stands out of the noise: keep only the longest wavelength.
    r.wavenumber = s.wavenumber.front();
    r.wavelength = kTwoPi / s.wavenumber.front();
    r.reason = "no wavenumber rises to twice the noise floor";
    return r;
}

std::optional<double> surveyCutoff(std::span<const NoiseCutoff> lines)
{
    std::vector<double> w;
    for (const NoiseCutoff& c : lines)
        if (c.wavelength) w.push_back(*c.wavelength);
    if (w.empty()) return std::nullopt;
    std::sort(w.begin(), w.end());
    const std::size_t h = w.size() / 2;
    return w.size() % 2 ? w[h] : 0.5 * (w[h - 1] + w[h]);
}

}  // namespace brisandel
