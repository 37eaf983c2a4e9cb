#include "analysis/Poisson.h"

#include "HostMath.h"
#include "KernelCall.h"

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

std::vector<PoissonFit> fitPoissonWindows(const std::vector<double>& distance, const std::vector<double>& magnetic,
                                          const std::vector<double>& pseudoMagnetic, const std::vector<double>& centres,
                                          double window)
{
    const WindowSums<2> sums({&magnetic, &pseudoMagnetic}, distance.size());
    return eachWindow(distance, centres, window, 3, [&](std::size_t first, std::size_t end) {
        PoissonFit fit;
        if (!sums.usable(first, end)) return fit;
        std::array<double, 2> mean;
        std::array<std::array<double, 2>, 2> cov;
        sums.moments(first, end, mean, cov);
        const double yy = cov[0][0], xx = cov[1][1], xy = cov[0][1];
        if (!(xx > 0.0) || !(yy > 0.0)) return fit;
        fit.ratio = xy / xx;
        fit.intercept = mean[0] - fit.ratio * mean[1];
        fit.correlation = std::clamp(xy / std::sqrt(xx * yy), -1.0, 1.0);
        return fit;
    });
}

std::vector<PoissonFit> fitPoissonWindowsWithDirection(const std::vector<double>& distance,
                                                       const std::vector<double>& magnetic,
                                                       const std::vector<double>& alongLine,
                                                       const std::vector<double>& down,
                                                       const std::vector<double>& centres, double window)
{
    const WindowSums<3> sums({&magnetic, &alongLine, &down}, distance.size());
    return eachWindow(distance, centres, window, 4, [&](std::size_t first, std::size_t end) {
        PoissonFit fit;
        if (!sums.usable(first, end)) return fit;
        std::array<double, 3> mean;
        std::array<std::array<double, 3>, 3> cov;
        sums.moments(first, end, mean, cov);
        const double yy = cov[0][0], uy = cov[0][1], vy = cov[0][2];
        const double uu = cov[1][1], uv = cov[1][2], vv = cov[2][2];
        const double det = uu * vv - uv * uv;
        // Proportional anomalies leave the direction open; the threshold is
        // far above the rounding of the sums and far below any real pair.
        if (!(yy > 0.0) || !(uu > 0.0) || !(vv > 0.0) || !(det > 1e-12 * uu * vv)) return fit;
        const double p = (vv * uy - uv * vy) / det;
        const double q = (uu * vy - uv * uy) / det;
        // The explained part of the magnetic values' variance.
        const double explained = p * uy + q * vy;
        fit.ratio = std::hypot(p, q);
        fit.intercept = mean[0] - p * mean[1] - q * mean[2];
        fit.correlation = std::sqrt(std::clamp(explained / yy, 0.0, 1.0));
        double direction = std::atan2(q, p) * kDegreesPerRadian;
        if (direction <= -180.0) direction += 360.0;
        fit.direction = direction;
        return fit;
    });
}

}  // namespace brisandel
