#include "Poisson.h"

#include "core/HostMath.h"
#include "core/KernelCall.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brisandel {

KernelSettings unitPseudoMagneticSettings(const PoissonDirections& directions, UnitMagnetization magnetization,
                                          double lineAzimuth)
{
    KernelSettings k;
    k.code = PseudoMagnetic;
    k.fieldDeclination = directions.fieldDeclination;
    k.fieldInclination = directions.fieldInclination;
    k.magMode = directions.arbitrary ? 2 : 1;
    k.magDeclination = directions.magDeclination;
    k.magInclination = directions.magInclination;
    switch (magnetization) {
    case UnitMagnetization::Given: break;
    case UnitMagnetization::AlongLine:
        // Declination on the line, inclination 0: projects to exactly (1, 0).
        k.magMode = 2;
        k.magDeclination = lineAzimuth;
        k.magInclination = 0.0;
        break;
    case UnitMagnetization::Down:
        // Across the line, so that only the vertical part remains.
        k.magMode = 2;
        k.magDeclination = lineAzimuth + 90.0;
        k.magInclination = 90.0;
        break;
    }
    // RunFilter2's other arguments: derivative order 1, no continuation,
    // layer or Butterworth filter.
    k.derivativeOrder = 1.0;
    k.density = 1.0;
    k.magnetization = 1.0;
    return k;
}

void applyUnitPseudoMagnetic(const PoissonDirections& directions, UnitMagnetization magnetization, SpectrumBin* bins,
                             std::int32_t n, double sampleInterval, double lineAzimuth)
{
    callKernel(unitPseudoMagneticSettings(directions, magnetization, lineAzimuth), bins, bins, n, sampleInterval,
               lineAzimuth);
    // Divided, not multiplied by 1 / n, as RunFilter2 does.
    const double count = static_cast<double>(n);
    for (std::int32_t j = 0; j < n; ++j) {
        bins[j].re = bins[j].re / count;
        bins[j].im = bins[j].im / count;
    }
}

double largestUnitGain(const PoissonDirections& directions, UnitMagnetization magnetization, std::int32_t n,
                       double sampleInterval, double lineAzimuth, const KernelSettings* after)
{
    if (n < 2) return 0.0;
    std::vector<SpectrumBin> bins(static_cast<std::size_t>(n), SpectrumBin{1.0, 0.0});
    callKernel(unitPseudoMagneticSettings(directions, magnetization, lineAzimuth), bins.data(), bins.data(), n,
               sampleInterval, lineAzimuth);
    if (after) callKernel(*after, bins.data(), bins.data(), n, sampleInterval, lineAzimuth);
    double largest = 0.0;
    for (const SpectrumBin& b : bins) largest = std::max(largest, std::hypot(b.re, b.im));
    return largest;
}

std::vector<double> windowCentres(double length, double step)
{
    std::vector<double> centres;
    if (!(step > 0.0) || !(length >= 0.0) || !std::isfinite(length)) return centres;
    const double last = length + 1e-9 * step;
    for (std::size_t k = 0;; ++k) {
        double c = step * static_cast<double>(k);
        if (c > last) break;
        centres.push_back(std::min(c, length));
    }
    return centres;
}

namespace {

// Prefix sums over a line of the series (magnetic first, then the
// regressors), each taken about its mean over the line so that the sums
// stay at the anomalies' scale and differences of them keep their digits.
template <std::size_t Series>
class WindowSums {
public:
    static constexpr std::size_t kProducts = Series * (Series + 1) / 2;
    static constexpr std::size_t kWidth = Series + kProducts;

    WindowSums(const std::array<const std::vector<double>*, Series>& series, std::size_t n)
        : sums_((n + 1) * kWidth, 0.0), bad_(n + 1, 0), changes_((n + 1) * Series, 0)
    {
        std::size_t valid = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (!finiteAt(series, j)) continue;
            ++valid;
            for (std::size_t s = 0; s < Series; ++s) mean_[s] += (*series[s])[j];
        }
        for (std::size_t s = 0; s < Series; ++s) mean_[s] = valid ? mean_[s] / static_cast<double>(valid) : 0.0;

        for (std::size_t j = 0; j < n; ++j) {
            const double* before = &sums_[j * kWidth];
            double* after = &sums_[(j + 1) * kWidth];
            const bool ok = finiteAt(series, j);
            bad_[j + 1] = bad_[j] + (ok ? 0 : 1);
            std::array<double, Series> v{};
            for (std::size_t s = 0; s < Series; ++s) {
                v[s] = ok ? (*series[s])[j] - mean_[s] : 0.0;
                // A NaN differs from everything, which is harmless: a
                // window holding one is empty anyway.
                const bool changed = j > 0 && !((*series[s])[j] == (*series[s])[j - 1]);
                changes_[(j + 1) * Series + s] = changes_[j * Series + s] + (changed ? 1 : 0);
            }
            std::size_t k = 0;
            for (std::size_t s = 0; s < Series; ++s, ++k) after[k] = before[k] + v[s];
            for (std::size_t a = 0; a < Series; ++a)
                for (std::size_t b = a; b < Series; ++b, ++k) after[k] = before[k] + v[a] * v[b];
        }
    }

    // Samples [first, end): false when a value is missing or a series does
    // not change there.
    bool usable(std::size_t first, std::size_t end) const
    {
        if (bad_[end] != bad_[first]) return false;
        for (std::size_t s = 0; s < Series; ++s)
            if (changes_[end * Series + s] == changes_[(first + 1) * Series + s]) return false;
        return true;
    }

    // Means and centred cross-products of the window [first, end):
    // cov[a][b] = sum over the window of (x_a - mean_a)(x_b - mean_b).
    void moments(std::size_t first, std::size_t end, std::array<double, Series>& mean,
                 std::array<std::array<double, Series>, Series>& cov) const
    {
        const double m = static_cast<double>(end - first);
        const double* lo = &sums_[first * kWidth];
        const double* hi = &sums_[end * kWidth];
        std::array<double, Series> sum{};
        for (std::size_t s = 0; s < Series; ++s) {
            sum[s] = hi[s] - lo[s];
            mean[s] = mean_[s] + sum[s] / m;
        }
        std::size_t k = Series;
        for (std::size_t a = 0; a < Series; ++a)
            for (std::size_t b = a; b < Series; ++b, ++k) {
                cov[a][b] = (hi[k] - lo[k]) - sum[a] * sum[b] / m;
                cov[b][a] = cov[a][b];
            }
    }

private:
    static bool finiteAt(const std::array<const std::vector<double>*, Series>& series, std::size_t j)
    {
        for (const auto* s : series)
            if (!std::isfinite((*s)[j])) return false;
        return true;
    }

    std::array<double, Series> mean_{};
    std::vector<double> sums_;
    std::vector<std::uint32_t> bad_;
    std::vector<std::uint32_t> changes_;
};

// Calls fit(first, end) for each centre whose window lies on the line, with
// the samples [first, end) inside it; the centres ascend, so both ends of
// the window only move forward.
template <class Fit>
std::vector<PoissonFit> eachWindow(const std::vector<double>& distance, const std::vector<double>& centres,
                                   double window, std::size_t minimumSamples, const Fit& fit)
{
    std::vector<PoissonFit> fits(centres.size());
    const std::size_t n = distance.size();
    if (n == 0 || !(window > 0.0)) return fits;
    const double half = 0.5 * window;
    const double tolerance = 1e-9 * (window + std::fabs(distance.back() - distance.front()));
    std::size_t first = 0, end = 0;
    for (std::size_t c = 0; c < centres.size(); ++c) {
        const double from = centres[c] - half, to = centres[c] + half;
        if (from < distance.front() - tolerance || to > distance.back() + tolerance) continue;
        while (first < n && distance[first] < from - tolerance) ++first;
        end = std::max(end, first);
        while (end < n && distance[end] <= to + tolerance) ++end;
        if (end - first < minimumSamples) continue;
        fits[c] = fit(first, end);
    }
    return fits;
}

}  // namespace

namespace {

// Removes the last series (the distance) from the others' cross-products:
// what is left is the cross-products of their residuals from straight lines
// in distance, so that the fit on them is the fit with the trend
// (Frisch-Waugh).
template <std::size_t Series>
void withoutTrend(std::array<std::array<double, Series>, Series>& cov)
{
    constexpr std::size_t d = Series - 1;
    for (std::size_t a = 0; a < d; ++a)
        for (std::size_t b = 0; b < d; ++b) cov[a][b] -= cov[a][d] * cov[b][d] / cov[d][d];
}

// Largest minus smallest of values(j) over [first, end).
template <class Value>
double rangeOf(std::size_t first, std::size_t end, const Value& value)
{
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t j = first; j < end; ++j) {
        const double v = value(j);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return hi - lo;
}

// The fit's parts that both fits share: the trend, the intercept, the
// residuals' rms and the ranges. coefficients[i] multiplies series i + 1;
// explained is the part of the (reduced) magnetic sum of squares they take.
template <std::size_t Series>
void finishFit(PoissonFit& fit, const std::array<double, Series>& mean,
               const std::array<std::array<double, Series>, Series>& cov,
               const std::array<double, Series>& coefficients, std::size_t regressors, bool trend, double residual,
               std::size_t first, std::size_t end, const std::vector<double>& magnetic,
               const std::array<const std::vector<double>*, 2>& series)
{
    double intercept = mean[0];
    for (std::size_t i = 0; i < regressors; ++i) intercept -= coefficients[i] * mean[i + 1];
    if (trend) {
        constexpr std::size_t d = Series - 1;
        double towardDistance = cov[0][d];
        for (std::size_t i = 0; i < regressors; ++i) towardDistance -= coefficients[i] * cov[i + 1][d];
        fit.trend = towardDistance / cov[d][d];
        intercept -= fit.trend * mean[d];
    }
    fit.intercept = intercept;
    fit.samples = end - first;
    fit.misfit = std::sqrt(std::max(residual, 0.0) / static_cast<double>(end - first));
    fit.magneticRange = rangeOf(first, end, [&](std::size_t j) { return magnetic[j]; });
    fit.pseudoRange = rangeOf(first, end, [&](std::size_t j) {
        double v = 0.0;
        for (std::size_t i = 0; i < regressors; ++i) v += coefficients[i] * (*series[i])[j];
        return v;
    });
}

// Degrees of freedom left to the residuals: samples less the intercept,
// the regressors and the trend.
double freedom(std::size_t first, std::size_t end, std::size_t regressors, bool trend)
{
    return static_cast<double>(end - first) - 1.0 - static_cast<double>(regressors) - (trend ? 1.0 : 0.0);
}

template <std::size_t Series>
std::vector<PoissonFit> fitOne(const std::vector<double>& distance, const std::vector<double>& magnetic,
                               const std::vector<double>& pseudoMagnetic, const std::vector<double>& centres,
                               double window, bool trend)
{
    static_assert(Series == 2 || Series == 3);
    std::array<const std::vector<double>*, Series> in{};
    in[0] = &magnetic;
    in[1] = &pseudoMagnetic;
    if constexpr (Series == 3) in[2] = &distance;
    const WindowSums<Series> sums(in, distance.size());
    return eachWindow(distance, centres, window, trend ? 4 : 3, [&](std::size_t first, std::size_t end) {
        PoissonFit fit;
        if (!sums.usable(first, end)) return fit;
        std::array<double, Series> mean;
        std::array<std::array<double, Series>, Series> cov;
        sums.moments(first, end, mean, cov);
        const auto full = cov;
        if (trend) withoutTrend(cov);
        const double yy = cov[0][0], xx = cov[1][1], xy = cov[0][1];
        // With the trend, a pseudo-magnetic anomaly that is a straight line
        // in the window leaves nothing to fit.
        if (!(xx > (trend ? 1e-12 * full[1][1] : 0.0)) || !(yy > 0.0)) return fit;
        fit.ratio = xy / xx;
        fit.correlation = std::clamp(xy / std::sqrt(xx * yy), -1.0, 1.0);
        const double residual = yy - fit.ratio * xy;
        fit.ratioError = std::sqrt(std::max(residual, 0.0) / freedom(first, end, 1, trend) / xx);
        std::array<double, Series> coefficients{};
        coefficients[0] = fit.ratio;
        finishFit(fit, mean, full, coefficients, 1, trend, residual, first, end, magnetic, {&pseudoMagnetic, nullptr});
        return fit;
    });
}

template <std::size_t Series>
std::vector<PoissonFit> fitTwo(const std::vector<double>& distance, const std::vector<double>& magnetic,
                               const std::vector<double>& alongLine, const std::vector<double>& down,
                               const std::vector<double>& centres, double window, bool trend)
{
    static_assert(Series == 3 || Series == 4);
    std::array<const std::vector<double>*, Series> in{};
    in[0] = &magnetic;
    in[1] = &alongLine;
    in[2] = &down;
    if constexpr (Series == 4) in[3] = &distance;
    const WindowSums<Series> sums(in, distance.size());
    return eachWindow(distance, centres, window, trend ? 5 : 4, [&](std::size_t first, std::size_t end) {
        PoissonFit fit;
        if (!sums.usable(first, end)) return fit;
        std::array<double, Series> mean;
        std::array<std::array<double, Series>, Series> cov;
        sums.moments(first, end, mean, cov);
        const auto full = cov;
        if (trend) withoutTrend(cov);
        const double yy = cov[0][0], uy = cov[0][1], vy = cov[0][2];
        const double uu = cov[1][1], uv = cov[1][2], vv = cov[2][2];
        const double det = uu * vv - uv * uv;
        // Proportional anomalies leave the direction open; the threshold is
        // far above the rounding of the sums and far below any real pair.
        const double floor = trend ? 1e-12 : 0.0;
        if (!(yy > 0.0) || !(uu > floor * full[1][1]) || !(vv > floor * full[2][2]) || !(det > 1e-12 * uu * vv))
            return fit;
        const double p = (vv * uy - uv * vy) / det;
        const double q = (uu * vy - uv * uy) / det;
        // The explained part of the magnetic values' variance.
        const double explained = p * uy + q * vy;
        fit.ratio = std::hypot(p, q);
        fit.correlation = std::sqrt(std::clamp(explained / yy, 0.0, 1.0));
        double direction = std::atan2(q, p) * kDegreesPerRadian;
        if (direction <= -180.0) direction += 360.0;
        fit.direction = direction;
        // The covariance of (p, q) is s^2 times the inverse of the
        // regressors' cross-products; the ratio's and the angle's errors
        // follow to first order.
        const double residual = yy - explained;
        const double s2 = std::max(residual, 0.0) / freedom(first, end, 2, trend);
        const double varP = s2 * vv / det, varQ = s2 * uu / det, covPQ = -s2 * uv / det;
        const double r2 = fit.ratio * fit.ratio;
        if (r2 > 0.0) {
            fit.ratioError = std::sqrt(std::max(p * p * varP + q * q * varQ + 2.0 * p * q * covPQ, 0.0) / r2);
            fit.directionError =
                std::sqrt(std::max(q * q * varP + p * p * varQ - 2.0 * p * q * covPQ, 0.0)) / r2 * kDegreesPerRadian;
        }
        std::array<double, Series> coefficients{};
        coefficients[0] = p;
        coefficients[1] = q;
        finishFit(fit, mean, full, coefficients, 2, trend, residual, first, end, magnetic, {&alongLine, &down});
        return fit;
    });
}

}  // namespace

std::vector<PoissonFit> fitPoissonWindows(const std::vector<double>& distance, const std::vector<double>& magnetic,
                                          const std::vector<double>& pseudoMagnetic, const std::vector<double>& centres,
                                          double window, bool trend)
{
    return trend ? fitOne<3>(distance, magnetic, pseudoMagnetic, centres, window, true)
                 : fitOne<2>(distance, magnetic, pseudoMagnetic, centres, window, false);
}

std::vector<PoissonFit> fitPoissonWindowsWithDirection(const std::vector<double>& distance,
                                                       const std::vector<double>& magnetic,
                                                       const std::vector<double>& alongLine,
                                                       const std::vector<double>& down,
                                                       const std::vector<double>& centres, double window, bool trend)
{
    return trend ? fitTwo<4>(distance, magnetic, alongLine, down, centres, window, true)
                 : fitTwo<3>(distance, magnetic, alongLine, down, centres, window, false);
}

double noiseLevel(const std::vector<double>& values)
{
    std::vector<double> sizes;
    for (std::size_t j = 1; j + 1 < values.size(); ++j) {
        const double d = values[j - 1] - 2.0 * values[j] + values[j + 1];
        if (std::isfinite(d)) sizes.push_back(std::fabs(d));
    }
    if (sizes.empty()) return 0.0;
    const auto middle = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
    std::nth_element(sizes.begin(), middle, sizes.end());
    // The median of |N(0, 1)| is 0.6745 (1 / 1.4826).
    return 1.4826 * *middle / std::sqrt(6.0);
}

double smallestAmplitude(const PoissonFit& fit, const WindowCriteria& criteria)
{
    if (!std::isnan(criteria.minAmplitude)) return criteria.minAmplitude;
    return kAmplitudeOverMisfit * std::max(fit.misfit, criteria.noise);
}

WindowStatus windowStatus(const PoissonFit& fit, const WindowCriteria& criteria)
{
    if (!fit.fitted()) return WindowStatus::Empty;
    if (!(std::fabs(fit.correlation) >= criteria.minCorrelation)) return WindowStatus::LowCorrelation;
    if (!(fit.pseudoRange >= smallestAmplitude(fit, criteria))) return WindowStatus::LowAmplitude;
    return WindowStatus::Fit;
}

const char* statusName(WindowStatus status)
{
    switch (status) {
    case WindowStatus::Empty: return "";
    case WindowStatus::Fit: return "fit";
    case WindowStatus::LowCorrelation: return "low_correlation";
    case WindowStatus::LowAmplitude: return "low_amplitude";
    }
    return "";
}

std::vector<double> gravityHalfWidths(const std::vector<double>& distance, const std::vector<double>& gravity,
                                      const std::vector<double>& centres, double window)
{
    const std::size_t n = distance.size();
    std::vector<double> widths(centres.size(), NAN);
    if (n < 3 || gravity.size() != n) return widths;
    // The ends' levels, each over a few samples so that one noisy value
    // does not tilt the line.
    const std::size_t few = std::max<std::size_t>(1, std::min<std::size_t>(n / 20, 10));
    auto endMean = [&](std::size_t from) {
        double sum = 0.0, count = 0.0;
        for (std::size_t j = from; j < from + few; ++j)
            if (std::isfinite(gravity[j])) sum += gravity[j], count += 1.0;
        return count > 0.0 ? sum / count : NAN;
    };
    const double g0 = endMean(0), g1 = endMean(n - few);
    const double d0 = 0.5 * (distance[0] + distance[few - 1]), d1 = 0.5 * (distance[n - few] + distance[n - 1]);
    if (!std::isfinite(g0) || !std::isfinite(g1) || !(d1 > d0)) return widths;
    std::vector<double> raw(n);
    for (std::size_t j = 0; j < n; ++j) raw[j] = gravity[j] - (g0 + (g1 - g0) * (distance[j] - d0) / (d1 - d0));
    // A running mean a fortieth of the window wide on either side: the
    // noise would otherwise lift the peak and cut the flanks short, and an
    // anomaly that the window could call short is far wider than that.
    const double spacing = (distance[n - 1] - distance[0]) / static_cast<double>(n - 1);
    const std::size_t reach =
        spacing > 0.0 ? std::max<std::size_t>(1, static_cast<std::size_t>(0.025 * window / spacing)) : 1;
    std::vector<double> a(n, NAN);
    for (std::size_t j = 0; j < n; ++j) {
        if (!std::isfinite(raw[j])) continue;
        double sum = 0.0, count = 0.0;
        for (std::size_t k = j > reach ? j - reach : 0; k < std::min(n, j + reach + 1); ++k)
            if (std::isfinite(raw[k])) sum += raw[k], count += 1.0;
        a[j] = sum / count;
    }

    // The half-width about a peak, once per peak.
    std::vector<double> known(n, NAN);
    auto halfWidth = [&](std::size_t peak) {
        if (!std::isnan(known[peak])) return known[peak];
        const double sign = a[peak] < 0.0 ? -1.0 : 1.0;
        const double half = 0.5 * sign * a[peak];
        double sum = 0.0, sides = 0.0;
        // Where sign * a falls through half, between samples j and k.
        auto crossing = [&](std::size_t j, std::size_t k) {
            const double vj = sign * a[j], vk = sign * a[k];
            const double t = (vj - half) / (vj - vk);
            return distance[j] + t * (distance[k] - distance[j]);
        };
        for (std::size_t j = peak; j > 0; --j) {
            if (!std::isfinite(a[j - 1])) break;
            if (sign * a[j - 1] <= half) {
                sum += distance[peak] - crossing(j, j - 1);
                sides += 1.0;
                break;
            }
        }
        for (std::size_t j = peak; j + 1 < n; ++j) {
            if (!std::isfinite(a[j + 1])) break;
            if (sign * a[j + 1] <= half) {
                sum += crossing(j, j + 1) - distance[peak];
                sides += 1.0;
                break;
            }
        }
        known[peak] = sides > 0.0 ? sum / sides : INFINITY;
        return known[peak];
    };

    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> climbedUp(n, kNone), climbedDown(n, kNone);
    const std::vector<PoissonFit> spans =
        eachWindow(distance, centres, window, 3, [&](std::size_t first, std::size_t end) {
            PoissonFit span;
            std::size_t peak = first;
            for (std::size_t j = first; j < end; ++j) {
                if (!std::isfinite(a[j])) return span;
                if (std::fabs(a[j]) > std::fabs(a[peak])) peak = j;
            }
            if (!(a[peak] != 0.0)) return span;
            // Beyond the window while the departure grows (the window may hold
            // only a flank).
            const double sign = a[peak] < 0.0 ? -1.0 : 1.0;
            // Left while it grows, else right (having come from the left,
            // the left is lower); every station passed climbs to the same
            // peak, kept so that the windows along one flank climb it once.
            std::vector<std::size_t>& memo = sign > 0.0 ? climbedUp : climbedDown;
            std::vector<std::size_t> passed;
            while (memo[peak] == kNone) {
                passed.push_back(peak);
                if (peak > 0 && std::isfinite(a[peak - 1]) && sign * a[peak - 1] > sign * a[peak])
                    --peak;
                else if (peak + 1 < n && std::isfinite(a[peak + 1]) && sign * a[peak + 1] > sign * a[peak])
                    ++peak;
                else
                    break;
            }
            if (memo[peak] != kNone) peak = memo[peak];
            for (std::size_t k : passed) memo[k] = peak;
            span.ratio = halfWidth(peak);
            return span;
        });
    for (std::size_t c = 0; c < centres.size(); ++c) widths[c] = spans[c].ratio;
    return widths;
}

double frameDirection(double direction, double lineAzimuth, double frameAzimuth)
{
    if (std::isnan(direction)) return direction;
    const double apart = (lineAzimuth - frameAzimuth) / kDegreesPerRadian;
    if (std::cos(apart) >= 0.0) return direction;
    // Flown away from the frame: the horizontal turns round, the vertical stays.
    double seen = 180.0 - direction;
    if (seen > 180.0) seen -= 360.0;
    if (seen <= -180.0) seen += 360.0;
    return seen;
}

double principalAzimuth(const std::vector<double>& azimuths)
{
    double c = 0.0, s = 0.0;
    for (double a : azimuths) {
        c += std::cos(2.0 * a / kDegreesPerRadian);
        s += std::sin(2.0 * a / kDegreesPerRadian);
    }
    if (c == 0.0 && s == 0.0) return 0.0;
    double axis = 0.5 * std::atan2(s, c) * kDegreesPerRadian;
    if (axis < 0.0) axis += 180.0;
    if (axis >= 180.0) axis -= 180.0;
    return axis;
}

}  // namespace brisandel
