/*
 * Fits the magnetic grid to the pseudo-magnetic anomaly of the gravity grid in a window around
 * each cell. gridPoisson first transforms the gravity with unit density and magnetization, once
 * for a given direction or three times for a free one. It takes each series' mean off and builds
 * summed-area tables of the series and their products. Every window's means and centred sums then
 * come from look-ups in those tables, and a straight-line fit or a 3 x 3 system gives the results.
 * Cells whose window cannot be fitted keep NaN.
 */
#include "grid/GridPoisson.h"

#include "Errors.h"
#include "KernelCall.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace brisandel {

namespace {

// Summed-area table with a zero row and column in front: the sum over rows
// [r0, r1) and columns [c0, c1) in four look-ups.
class AreaSums {
public:
    AreaSums(std::size_t nx, std::size_t ny) : nx_(nx), t_((nx + 1) * (ny + 1), 0.0) {}
    // Each entry is the entry above plus the running sum of its row. The values must be finite:
    // one NaN would spread to every entry below and to the right of it.
    template <class Value>
    void fill(std::size_t ny, const Value& value)
    {
        for (std::size_t r = 0; r < ny; ++r) {
            double row = 0;
            for (std::size_t c = 0; c < nx_; ++c) {
                row += value(r * nx_ + c);
                t_[(r + 1) * (nx_ + 1) + c + 1] = t_[r * (nx_ + 1) + c + 1] + row;
            }
        }
    }
    // The block above and the block to the left are taken off, and their shared corner, removed
    // twice, is added back. The ends are exclusive and may equal the grid's size.
    double sum(std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1) const
    {
        const std::size_t w = nx_ + 1;
        return t_[r1 * w + c1] - t_[r0 * w + c1] - t_[r1 * w + c0] + t_[r0 * w + c0];
    }

private:
    std::size_t nx_;
    std::vector<double> t_;
};

// Unit density and magnetization make the fitted slope the magnetization over the density itself.
// With own false the magnetization follows the field and the last two arguments go unused.
KernelSettings unitSettings(const GridPoissonSettings& s, bool own, double declination, double inclination)
{
    KernelSettings k;
    k.code = PseudoMagnetic;
    k.fieldDeclination = s.fieldDeclination;
    k.fieldInclination = s.fieldInclination;
    k.magMode = own ? 2 : 1;
    k.magDeclination = own ? declination : s.fieldDeclination;
    k.magInclination = own ? inclination : s.fieldInclination;
    k.density = 1.0;
    k.magnetization = 1.0;
    return k;
}

// Solves the symmetric 3 x 3 system a x = b by Cramer's rule; false when
// it is singular to working precision.
bool solve3(const std::array<double, 9>& a, const std::array<double, 3>& b, std::array<double, 3>& x)
{
    auto det = [](const std::array<double, 9>& m) {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    };
    const double d = det(a);
    // For a matrix of centred products the determinant is at most the product of the diagonal, so
    // the ratio of the two measures independence whatever the units. Writing the test as a
    // negation also refuses NaN and a zero diagonal.
    const double scale = std::fabs(a[0] * a[4] * a[8]);
    if (!(std::fabs(d) > 1e-12 * scale) || !std::isfinite(d)) return false;
    for (int i = 0; i < 3; ++i) {
        std::array<double, 9> m = a;
        for (int r = 0; r < 3; ++r) m[r * 3 + i] = b[r];
        x[i] = det(m) / d;
    }
    return true;
}

}  // namespace

GridPoissonResult gridPoisson(const GridValues& gravity, const GridValues& magnetic,
                              const GridPoissonSettings& settings)
{
    const std::size_t nx = gravity.nx, ny = gravity.ny, n = nx * ny;
    if (magnetic.nx != nx || magnetic.ny != ny)
        throw InputError("the gravity and magnetic grids differ in size (" + std::to_string(nx) + " x " +
                         std::to_string(ny) + " and " + std::to_string(magnetic.nx) + " x " +
                         std::to_string(magnetic.ny) + ")");
    if (std::fabs(gravity.dx - magnetic.dx) > 1e-6 * gravity.dx ||
        std::fabs(gravity.dy - magnetic.dy) > 1e-6 * gravity.dy)
        throw InputError("the gravity and magnetic grids have different cell sizes");
    GridPoissonResult out;
    // The window is rounded to an odd number of cells: 500 m on 100 m cells gives 2.5, rounded to
    // 3, so 7 cells across; 200 m gives 1, so 3 cells.
    out.halfX = static_cast<std::size_t>(std::llround(0.5 * settings.window / gravity.dx));
    out.halfY = static_cast<std::size_t>(std::llround(0.5 * settings.window / gravity.dy));
    if (out.halfX < 1 || out.halfY < 1) throw InputError("`window`: the window must span at least 3 cells each way");
    if (2 * out.halfX + 1 > nx || 2 * out.halfY + 1 > ny)
        throw InputError("`window`: the window is larger than the grid");

    // The unit anomalies: one for the given direction, or three for
    // magnetizations east, north and down.
    std::vector<std::vector<double>> unit;
    if (settings.solveDirection) {
        // The order east, north, down fixes the meaning of x[0], x[1] and x[2] in the fit, and the
        // angles at the end rely on it.
        for (const auto& [d, i] : {std::pair{90.0, 0.0}, std::pair{0.0, 0.0}, std::pair{0.0, 90.0}})
            unit.push_back(transformGrid(gravity, std::vector<KernelSettings>{unitSettings(settings, true, d, i)},
                                         settings.transform));
    } else {
        unit.push_back(
            transformGrid(gravity,
                          std::vector<KernelSettings>{unitSettings(settings, settings.arbitrary,
                                                                   settings.magDeclination, settings.magInclination)},
                          settings.transform));
    }
    const std::size_t k = unit.size();
    const std::vector<double>& t = magnetic.z;
    // A cell counts only when all series have a value there. transformGrid returns NaN at the
    // holes of the gravity, so those are caught through unit.
    auto valid = [&](std::size_t i) {
        if (!std::isfinite(t[i])) return false;
        for (const auto& u : unit)
            if (!std::isfinite(u[i])) return false;
        return true;
    };
    // Each series less its mean over the grid, so that the window sums keep
    // their digits under a large base level.
    std::vector<double> level(k + 1, 0.0);
    {
        double used = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (valid(i)) {
                used += 1;
                for (std::size_t a = 0; a < k; ++a) level[a] += unit[a][i];
                level[k] += t[i];
            }
        for (double& l : level) l = used > 0 ? l / used : 0.0;
    }
    // Index k stands for the magnetic series, lower ones for the unit anomalies. The level taken
    // off here is added back for the intercept.
    auto value = [&](std::size_t i, std::size_t which) { return (which < k ? unit[which][i] : t[i]) - level[which]; };
    // Tables of the count, of each series (k unit anomalies, then the
    // magnetic) and of each product of two.
    const std::size_t series = k + 1;
    AreaSums count(nx, ny);
    // Invalid cells enter the tables as zeros to keep NaN out of the sums; this count then tells
    // which windows hold one.
    count.fill(ny, [&](std::size_t i) { return valid(i) ? 1.0 : 0.0; });
    std::vector<AreaSums> first(series, AreaSums(nx, ny));
    for (std::size_t a = 0; a < series; ++a)
        first[a].fill(ny, [&](std::size_t i) { return valid(i) ? value(i, a) : 0.0; });
    std::vector<AreaSums> second;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t a = 0; a < series; ++a)
        for (std::size_t b = a; b < series; ++b) {
            pairs.emplace_back(a, b);
            second.emplace_back(nx, ny);
            second.back().fill(ny, [&](std::size_t i) { return valid(i) ? value(i, a) * value(i, b) : 0.0; });
        }
    // Place of a pair in the order the loop above filled, a <= b. With four series the pairs run
    // 00, 01, 02, 03, 11, 12, and (1, 2) gives 4 - 1 + 2 = 5.
    auto pairIndex = [&](std::size_t a, std::size_t b) {
        if (a > b) std::swap(a, b);
        return a * series - a * (a + 1) / 2 + b;
    };

    out.ratio.assign(n, NAN);
    out.intercept.assign(n, NAN);
    out.correlation.assign(n, NAN);
    if (settings.solveDirection) {
        out.declination.assign(n, NAN);
        out.inclination.assign(n, NAN);
    }
    const std::size_t hx = out.halfX, hy = out.halfY;
    const double cells = static_cast<double>((2 * hx + 1) * (2 * hy + 1));
    // Adding hy on the left avoids ny - hy, and starting at hy keeps r - hy from wrapping below
    // zero.
    for (std::size_t r = hy; r + hy < ny; ++r)
        for (std::size_t c = hx; c + hx < nx; ++c) {
            const std::size_t r0 = r - hy, r1 = r + hy + 1, c0 = c - hx, c1 = c + hx + 1;
            // The sums are of whole numbers, which doubles hold exactly, so this comparison needs
            // no tolerance.
            if (count.sum(r0, r1, c0, c1) != cells) continue;
            std::vector<double> mean(series);
            for (std::size_t a = 0; a < series; ++a) mean[a] = first[a].sum(r0, r1, c0, c1) / cells;
            // Centred sums of products.
            auto cov = [&](std::size_t a, std::size_t b) {
                // Not divided by the number of cells, since that factor cancels in the slopes and
                // correlations.
                return second[pairIndex(a, b)].sum(r0, r1, c0, c1) - cells * mean[a] * mean[b];
            };
            const std::size_t i = r * nx + c;
            const double stt = cov(k, k);
            // A flat magnetic window has no correlation, and the division by stt would fail.
            if (!(stt > 0.0)) continue;
            if (k == 1) {
                const double suu = cov(0, 0), sut = cov(0, 1);
                if (!(suu > 0.0)) continue;
                out.ratio[i] = sut / suu;
                // The means are of the levelled series, so the levels go back in to give the
                // intercept of the original values.
                out.intercept[i] = (mean[1] + level[1]) - out.ratio[i] * (mean[0] + level[0]);
                out.correlation[i] = sut / std::sqrt(suu * stt);
                continue;
            }
            std::array<double, 9> a{};
            std::array<double, 3> b{}, x{};
            // The normal equations of the three-way fit: products among the unit anomalies on the
            // left, with the magnetic on the right.
            for (std::size_t p = 0; p < 3; ++p) {
                b[p] = cov(p, k);
                for (std::size_t q = 0; q < 3; ++q) a[p * 3 + q] = cov(p, q);
            }
            if (!solve3(a, b, x)) continue;
            const double explained = x[0] * b[0] + x[1] * b[1] + x[2] * b[2];
            out.ratio[i] = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            out.intercept[i] = (mean[k] + level[k]) - (x[0] * (mean[0] + level[0]) + x[1] * (mean[1] + level[1]) +
                                                       x[2] * (mean[2] + level[2]));
            // Square root of the share of the magnetic variation that the fit explains. Rounding
            // can push that share slightly outside 0 to 1, hence the clamp.
            out.correlation[i] = std::sqrt(std::clamp(explained / stt, 0.0, 1.0));
            // East comes first, so the angle runs clockwise from north: x = (1, 1, 0) gives
            // declination 45 and inclination 0, and (0, 0, 1) gives inclination 90.
            out.declination[i] = std::atan2(x[0], x[1]) * 180.0 / std::numbers::pi;
            out.inclination[i] = std::atan2(x[2], std::hypot(x[0], x[1])) * 180.0 / std::numbers::pi;
        }
    return out;
}

}  // namespace brisandel
