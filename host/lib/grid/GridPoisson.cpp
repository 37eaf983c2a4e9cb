/*
 * Regresses the magnetic grid, window by window, on the anomaly the gravity grid's sources would
 * give at unit density and unit magnetization. transformGrid turns gravity into one such anomaly
 * for a given direction, or three (east, north, down) when the direction is solved too.
 * Summed-area tables then give each window's sums in a fixed number of look-ups, however wide the
 * window. A NaN ratio marks a cell without a fit, and the later steps (ranges, depth scales,
 * status) read that mark, so the fits must come first. Grids here are flat arrays, cell r * nx +
 * c.
 */
#include "GridPoisson.h"

#include "core/Errors.h"
#include "core/KernelCall.h"
#include "core/Threads.h"
#include "analysis/Poisson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <tuple>

namespace brisandel {

namespace {

// Summed-area table with a zero row and column in front: the sum over rows
// [r0, r1) and columns [c0, c1) in four look-ups.
class AreaSums {
public:
    // The zeros matter: fill never writes the first row and column, and sum reads them for windows
    // that touch row 0 or column 0.
    AreaSums(std::size_t nx, std::size_t ny) : nx_(nx), t_((nx + 1) * (ny + 1), 0.0) {}
    // One pass: each entry is the entry above it plus the running sum of its own row. value
    // receives the flat cell index and ny must be the constructor's. A NaN would spread to every
    // entry below and to the right of its cell, so callers hand in 0 for invalid cells.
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
    // The two strips above and left of the window are subtracted, and their common corner, taken
    // off twice, is added back. Rows 1 to 2 and columns 1 to 2 are sum(1, 3, 1, 3).
    double sum(std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1) const
    {
        const std::size_t w = nx_ + 1;
        return t_[r1 * w + c1] - t_[r0 * w + c1] - t_[r1 * w + c0] + t_[r0 * w + c0];
    }

private:
    // Columns of the grid; the table's rows are one longer.
    std::size_t nx_;
    std::vector<double> t_;
};

// With own false the direction arguments are ignored and the magnetization takes the field's
// direction. Density and magnetization are both 1, so that a coefficient fitted to the resulting
// anomaly is itself the ratio.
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
    // The determinant is judged against the product of the diagonal, which makes the test
    // independent of units. Two regressors correlated at 0.9 and a third independent of both give
    // 1 - 0.81 = 0.19 of that product; two proportional ones give 0. The negated comparison also
    // turns away NaN. x is left untouched on failure.
    const double d = det(a);
    const double scale = std::fabs(a[0] * a[4] * a[8]);
    if (!(std::fabs(d) > 1e-12 * scale) || !std::isfinite(d)) return false;
    for (int i = 0; i < 3; ++i) {
        // Column i replaced by the right-hand side, as the rule asks.
        std::array<double, 9> m = a;
        for (int r = 0; r < 3; ++r) m[r * 3 + i] = b[r];
        x[i] = det(m) / d;
    }
    return true;
}

// The largest (sign 1) or smallest (sign -1) of v over [i - h, i + h] of a
// series of n values `step` apart, into out (same layout); the window is
// cut at the series' ends.
void slidingExtreme(const double* v, double* out, std::size_t n, std::size_t step, std::size_t h, double sign)
{
    std::deque<std::size_t> best;  // indices whose values fall along the deque
    // next only moves forward, so each index enters and leaves the deque once and the cost does
    // not grow with h. For 3, 1, 2 with h = 1 and sign 1 the results are 3, 3, 2: the 2 drives out
    // the 1, and the 3 leaves by age at the last position.
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (; next < n && next <= i + h; ++next) {
            while (!best.empty() && sign * v[best.back() * step] <= sign * v[next * step]) best.pop_back();
            best.push_back(next);
        }
        while (best.front() + h < i) best.pop_front();
        // The front is the window's extreme. The deque is not empty here, since the newest index
        // is at least i. out must not be v: values behind i are still read.
        out[i * step] = v[best.front() * step];
    }
}

// Each window's range (largest less smallest) of value(i) over the valid
// cells, the window (2 hx + 1) x (2 hy + 1) centred on each cell; invalid
// cells count as neither.
template <class Value, class Valid>
std::vector<double> windowRanges(std::size_t nx, std::size_t ny, std::size_t hx, std::size_t hy, const Value& value,
                                 const Valid& valid)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> range(nx * ny), low(nx * ny), rows(nx * ny);
    // Sign 1 leaves the maxima in range, sign -1 the minima in low. Invalid cells start at the
    // infinity that loses every comparison in that pass.
    for (const double sign : {1.0, -1.0}) {
        std::vector<double>& out = sign > 0 ? range : low;
        for (std::size_t i = 0; i < nx * ny; ++i) out[i] = valid(i) ? value(i) : -sign * inf;
        // A rectangle's extreme is the extreme over its rows' extremes, so two one-dimensional
        // passes replace a search of the whole window. The second pass reads rows and overwrites
        // out, which by then has served as input.
        for (std::size_t r = 0; r < ny; ++r) slidingExtreme(out.data() + r * nx, rows.data() + r * nx, nx, 1, hx, sign);
        for (std::size_t c = 0; c < nx; ++c) slidingExtreme(rows.data() + c, out.data() + c, ny, nx, hy, sign);
    }
    // Windows cut by the grid's edge get a range as well, and one without any valid cell gets
    // minus infinity; the caller blanks those without a fit.
    for (std::size_t i = 0; i < nx * ny; ++i) range[i] -= low[i];
    return range;
}

// The noise level of a grid's values from the second differences along its
// rows and its columns, each row and column apart.
double gridNoise(const std::vector<double>& z, std::size_t nx, std::size_t ny)
{
    std::vector<double> series;
    // Each cell enters twice, plus one separator per row and per column: a 3 x 2 grid gives 12 + 2
    // + 3 = 17 entries.
    series.reserve(2 * nx * ny + nx + ny);
    for (std::size_t r = 0; r < ny; ++r) {
        series.insert(series.end(), z.begin() + static_cast<std::ptrdiff_t>(r * nx),
                      z.begin() + static_cast<std::ptrdiff_t>((r + 1) * nx));
        // The NaN parts the end of one row from the start of the next: a difference taken across
        // it is NaN, not a false jump.
        series.push_back(NAN);
    }
    for (std::size_t c = 0; c < nx; ++c) {
        for (std::size_t r = 0; r < ny; ++r) series.push_back(z[r * nx + c]);
        series.push_back(NAN);
    }
    return noiseLevel(series);
}

// Each fitted window's depth scale as on lines (analysis/Poisson.h): the
// half-width at half its height of the gravity anomaly, about the plane
// along the grid's edges, whose peak the window holds. From the window's
// largest departure the peak is followed beyond the window, cell to
// neighbour, while the departure grows; from there each of the four axis
// directions is walked to where it falls to half (between cells by linear
// interpolation), and the sides that get there before an edge or a hole are
// averaged; INFINITY where none does. NaN where the window has no fit.
std::vector<double> depthScales(const GridValues& g, const GridRunInfo& plane, const std::vector<double>& fitted,
                                std::size_t hx, std::size_t hy)
{
    const std::size_t nx = g.nx, ny = g.ny, n = nx * ny;
    // raw is the departure from the plane, a the same smoothed, and size the absolute value of a,
    // or -1 at holes.
    std::vector<double> raw(n), a(n), size(n);
    // The plane's coordinates start at the grid's centre: with 5 columns cx is 2, and column 0
    // lies at -2 dx.
    const double cx = 0.5 * static_cast<double>(nx - 1), cy = 0.5 * static_cast<double>(ny - 1);
    for (std::size_t r = 0; r < ny; ++r)
        for (std::size_t c = 0; c < nx; ++c) {
            const std::size_t i = r * nx + c;
            const double x = (static_cast<double>(c) - cx) * g.dx, y = (static_cast<double>(r) - cy) * g.dy;
            raw[i] = g.z[i] - (plane.trendMean + plane.gradientX * x + plane.gradientY * y);
        }
    // A running mean a fortieth of the window wide on either side, as on
    // lines: the noise would otherwise stop the climb to the peak and cut
    // the flanks short. Box sums by rows, then by columns; holes left out.
    {
        // Half-width of the mean in cells, rounded down but at least 1: hx = 50 gives 2, hx = 10
        // gives 1.
        const std::size_t reachX = std::max<std::size_t>(1, static_cast<std::size_t>(0.05 * static_cast<double>(hx))),
                          reachY = std::max<std::size_t>(1, static_cast<std::size_t>(0.05 * static_cast<double>(hy)));
        std::vector<double> sum(n), count(n), sum2(n), count2(n);
        // Running sums of values (s) and weights (k) over reach cells on either side. With reach 1
        // the sum starts with cell 0; position 0 adds cell 1, position 1 adds cell 2, and position
        // 2 adds cell 3 and drops cell 0. Near the ends fewer cells enter, and k counts only
        // those.
        auto box = [](const double* v, const double* w, double* out, double* outCount, std::size_t m, std::size_t step,
                      std::size_t reach) {
            double s = 0, k = 0;
            for (std::size_t j = 0; j < std::min(m, reach); ++j) s += v[j * step], k += w[j * step];
            for (std::size_t j = 0; j < m; ++j) {
                if (j + reach < m) s += v[(j + reach) * step], k += w[(j + reach) * step];
                if (j > reach) s -= v[(j - reach - 1) * step], k -= w[(j - reach - 1) * step];
                out[j * step] = s, outCount[j * step] = k;
            }
        };
        std::vector<double> value(n), weight(n);
        for (std::size_t i = 0; i < n; ++i) {
            const bool ok = std::isfinite(raw[i]);
            // A NaN would never leave a running sum again, so a hole enters as 0 with weight 0.
            value[i] = ok ? raw[i] : 0.0;
            weight[i] = ok ? 1.0 : 0.0;
        }
        for (std::size_t r = 0; r < ny; ++r)
            box(value.data() + r * nx, weight.data() + r * nx, sum.data() + r * nx, count.data() + r * nx, nx, 1,
                reachX);
        for (std::size_t c = 0; c < nx; ++c)
            box(sum.data() + c, count.data() + c, sum2.data() + c, count2.data() + c, ny, nx, reachY);
        for (std::size_t i = 0; i < n; ++i) {
            // Dividing by the count of cells present keeps holes and edges from pulling the mean
            // towards 0. A hole stays a hole even if its neighbours could fill it.
            a[i] = std::isfinite(raw[i]) && count2[i] > 0 ? sum2[i] / count2[i] : NAN;
            // -1 is below any real departure, so a hole is chosen as a window's largest only where
            // the window holds nothing else.
            size[i] = std::isfinite(a[i]) ? std::fabs(a[i]) : -1.0;
        }
    }
    // Each window's largest departure, by rows then by columns.
    std::vector<std::size_t> alongRows(n), peaks(n);
    // The same sliding window as slidingExtreme, but it carries cell indices instead of values,
    // because the climb needs to know where the largest departure lies. Among equals the later
    // cell wins.
    auto largest = [&](const std::size_t* from, std::size_t* into, std::size_t count, std::size_t step, std::size_t h) {
        std::deque<std::size_t> best;
        std::size_t next = 0;
        for (std::size_t j = 0; j < count; ++j) {
            for (; next < count && next <= j + h; ++next) {
                while (!best.empty() && size[from[best.back() * step]] <= size[from[next * step]]) best.pop_back();
                best.push_back(next);
            }
            while (best.front() + h < j) best.pop_front();
            into[j * step] = from[best.front() * step];
        }
    };
    std::vector<std::size_t> index(n);
    for (std::size_t i = 0; i < n; ++i) index[i] = i;
    for (std::size_t r = 0; r < ny; ++r) largest(index.data() + r * nx, alongRows.data() + r * nx, nx, 1, hx);
    // The column pass compares the row pass's winners, so peaks[i] is the largest of the whole
    // window around i.
    for (std::size_t c = 0; c < nx; ++c) largest(alongRows.data() + c, peaks.data() + c, ny, nx, hy);

    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Answers are kept for reuse, since neighbouring windows mostly lead to the same peak: summit
    // per cell passed on a climb, known per peak. In known, NaN means not yet worked out, while
    // INFINITY is a finished answer.
    std::vector<std::size_t> summit(n, kNone);
    std::vector<double> known(n, NAN);
    // Steps to the neighbour with the greatest departure of the same sign until none is greater.
    // The departure grows strictly at each step, so no cell comes up twice and the climb ends. It
    // also stops on a cell whose summit an earlier climb has found. The start must be finite.
    auto climb = [&](std::size_t start) {
        std::vector<std::size_t> path;
        std::size_t at = start;
        while (summit[at] == kNone) {
            path.push_back(at);
            const std::size_t r = at / nx, c = at % nx;
            std::size_t up = at;
            // The sign makes a low climb downwards: for a gravity minimum the peak is its most
            // negative cell.
            const double sign = a[at] < 0.0 ? -1.0 : 1.0;
            auto consider = [&](std::size_t j) {
                if (std::isfinite(a[j]) && sign * a[j] > sign * a[up]) up = j;
            };
            if (c > 0) consider(at - 1);
            if (c + 1 < nx) consider(at + 1);
            if (r > 0) consider(at - nx);
            if (r + 1 < ny) consider(at + nx);
            if (up == at) {
                summit[at] = at;
                break;
            }
            at = up;
        }
        // Both ways out of the loop leave summit[at] set; the whole path then shares it.
        const std::size_t top = summit[at];
        for (std::size_t p : path) summit[p] = top;
        return top;
    };
    auto halfWidth = [&](std::size_t peak) {
        if (!std::isnan(known[peak])) return known[peak];
        // With the sign applied, highs and lows are both walked as positive anomalies.
        const double sign = a[peak] < 0.0 ? -1.0 : 1.0, half = 0.5 * sign * a[peak];
        // Signed indices, so that a step off the first row or column gives -1 and meets the border
        // test instead of wrapping round.
        const long r0 = static_cast<long>(peak / nx), c0 = static_cast<long>(peak % nx);
        double sum = 0.0, sides = 0.0;
        for (const auto& [dr, dc, cell] : {std::tuple{0L, 1L, g.dx}, std::tuple{0L, -1L, g.dx},
                                           std::tuple{1L, 0L, g.dy}, std::tuple{-1L, 0L, g.dy}}) {
            double previous = sign * a[peak];
            for (long step = 1;; ++step) {
                const long r = r0 + dr * step, c = c0 + dc * step;
                if (r < 0 || c < 0 || r >= static_cast<long>(ny) || c >= static_cast<long>(nx)) break;
                const double v = sign * a[static_cast<std::size_t>(r) * nx + static_cast<std::size_t>(c)];
                if (!std::isfinite(v)) break;
                if (v <= half) {
                    // With a peak of 10 followed by 8, 6 and 4, half is 5 and is passed at step 3:
                    // t = (6 - 5) / (6 - 4) = 0.5, a distance of 2.5 cells.
                    const double t = (previous - half) / (previous - v);
                    sum += (static_cast<double>(step - 1) + t) * cell;
                    sides += 1.0;
                    break;
                }
                previous = v;
            }
        }
        known[peak] = sides > 0.0 ? sum / sides : INFINITY;
        return known[peak];
    };
    std::vector<double> out(n, NAN);
    // Only centres whose window lies wholly inside the grid, as in the fit.
    for (std::size_t r = hy; r + hy < ny; ++r)
        for (std::size_t c = hx; c + hx < nx; ++c) {
            const std::size_t i = r * nx + c;
            if (std::isnan(fitted[i]) || !std::isfinite(a[peaks[i]])) continue;
            out[i] = halfWidth(climb(peaks[i]));
        }
    return out;
}

}  // namespace

// Both grids are paired cell by cell through the index alone, so they must cover the same ground;
// only their sizes and cell sizes are compared here. Results have one value per cell, NaN where a
// window crosses the edge, holds an invalid cell or cannot be fitted. Input that does not match,
// or a window that does not suit the grid, throws InputError before any transform is run.
GridPoissonResult gridPoisson(const GridValues& gravity, const GridValues& magnetic,
                              const GridPoissonSettings& settings)
{
    const std::size_t nx = gravity.nx, ny = gravity.ny, n = nx * ny;
    if (magnetic.nx != nx || magnetic.ny != ny)
        throw InputError("the gravity and magnetic grids differ in size (" + std::to_string(nx) + " x " +
                         std::to_string(ny) + " and " + std::to_string(magnetic.nx) + " x " +
                         std::to_string(magnetic.ny) + ")");
    // The tolerance is relative: cells of 100 may differ by 0.0001.
    if (std::fabs(gravity.dx - magnetic.dx) > 1e-6 * gravity.dx ||
        std::fabs(gravity.dy - magnetic.dy) > 1e-6 * gravity.dy)
        throw InputError("the gravity and magnetic grids have different cell sizes");
    GridPoissonResult out;
    // The window is rounded to an odd number of cells. A window of 1000 on cells of 90 gives 5.56,
    // so 6 on either side and 13 cells, 1170 across.
    out.halfX = static_cast<std::size_t>(std::llround(0.5 * settings.window / gravity.dx));
    out.halfY = static_cast<std::size_t>(std::llround(0.5 * settings.window / gravity.dy));
    if (out.halfX < 1 || out.halfY < 1) throw InputError("`window`: the window must span at least 3 cells each way");
    if (2 * out.halfX + 1 > nx || 2 * out.halfY + 1 > ny)
        throw InputError("`window`: the window is larger than the grid");

    // The unit anomalies: one for the given direction, or three for
    // magnetizations east, north and down.
    std::vector<std::vector<double>> unit;
    GridRunInfo plane;  // the gravity's plane along the edges, for the depth scales
    if (settings.solveDirection) {
        // This order, east, north, down, fixes what x[0], x[1] and x[2] mean in the fit; the
        // formulas for the angles depend on it.
        for (const auto& [d, i] : {std::pair{90.0, 0.0}, std::pair{0.0, 0.0}, std::pair{0.0, 90.0}})
            unit.push_back(transformGrid(gravity, std::vector<KernelSettings>{unitSettings(settings, true, d, i)},
                                         settings.transform, &plane));
    } else {
        unit.push_back(
            transformGrid(gravity,
                          std::vector<KernelSettings>{unitSettings(settings, settings.arbitrary,
                                                                   settings.magDeclination, settings.magInclination)},
                          settings.transform, &plane));
    }
    // 1 or 3. Index k itself stands for the magnetic series in level, first and second.
    const std::size_t k = unit.size();
    const std::vector<double>& t = magnetic.z;
    // A cell counts only if every series has a finite value there, so that all sums run over the
    // same cells.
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
    // A series' value less its level. On a base of 50000 with departures of 10 the squares summed
    // are near 100 instead of 2.5e9. The intercepts add the levels back.
    auto value = [&](std::size_t i, std::size_t which) { return (which < k ? unit[which][i] : t[i]) - level[which]; };
    // Tables of the count, of each series (k unit anomalies, then the
    // magnetic) and of each product of two.
    const std::size_t series = k + 1;
    AreaSums count(nx, ny);
    count.fill(ny, [&](std::size_t i) { return valid(i) ? 1.0 : 0.0; });
    std::vector<AreaSums> first(series, AreaSums(nx, ny));
    for (std::size_t a = 0; a < series; ++a)
        first[a].fill(ny, [&](std::size_t i) { return valid(i) ? value(i, a) : 0.0; });
    std::vector<AreaSums> second;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Only pairs with a <= b, row after row; pairIndex counts on this order.
    for (std::size_t a = 0; a < series; ++a)
        for (std::size_t b = a; b < series; ++b) {
            pairs.emplace_back(a, b);
            second.emplace_back(nx, ny);
            second.back().fill(ny, [&](std::size_t i) { return valid(i) ? value(i, a) * value(i, b) : 0.0; });
        }
    // Position in the upper triangle, in either order of a and b. With 4 series (0, 3) is 3, (1,
    // 1) is 4 - 1 + 1 = 4 and (3, 3) is 12 - 6 + 3 = 9, the last of ten tables.
    auto pairIndex = [&](std::size_t a, std::size_t b) {
        if (a > b) std::swap(a, b);
        return a * series - a * (a + 1) / 2 + b;
    };

    // NaN everywhere first, so that a window skipped below needs no further handling.
    for (std::vector<double>* v : {&out.ratio, &out.intercept, &out.correlation, &out.ratioError, &out.misfit,
                                   &out.magneticRange, &out.pseudoRange, &out.status})
        v->assign(n, NAN);
    if (settings.solveDirection)
        for (std::vector<double>* v :
             {&out.declination, &out.inclination, &out.declinationError, &out.inclinationError})
            v->assign(n, NAN);
    // Coefficients of the fitted part per window, for its range.
    std::vector<std::array<double, 3>> coefficients(settings.solveDirection ? n : 0);
    const std::size_t hx = out.halfX, hy = out.halfY;
    const double cells = static_cast<double>((2 * hx + 1) * (2 * hy + 1));
    for (std::size_t r = hy; r + hy < ny; ++r)
        for (std::size_t c = hx; c + hx < nx; ++c) {
            const std::size_t r0 = r - hy, r1 = r + hy + 1, c0 = c - hx, c1 = c + hx + 1;
            // One invalid cell rules the window out. The exact comparison holds because sums of
            // ones are whole numbers in a double.
            if (count.sum(r0, r1, c0, c1) != cells) continue;
            std::vector<double> mean(series);
            for (std::size_t a = 0; a < series; ++a) mean[a] = first[a].sum(r0, r1, c0, c1) / cells;
            // Centred sums of products.
            auto cov = [&](std::size_t a, std::size_t b) {
                // The sum of products less cells times both means. It is not divided by the count,
                // so it is a sum of squares, not a variance.
                return second[pairIndex(a, b)].sum(r0, r1, c0, c1) - cells * mean[a] * mean[b];
            };
            const std::size_t i = r * nx + c;
            const double stt = cov(k, k);
            // A window with constant magnetic values has nothing to fit; the negated test catches
            // NaN as well.
            if (!(stt > 0.0)) continue;
            if (k == 1) {
                // Straight-line fit. With suu = 4, sut = 6, stt = 10 and 9 cells: ratio 1.5,
                // correlation 6 / sqrt(40) = 0.95, residual 10 - 9 = 1, misfit sqrt(1/9) = 0.33
                // and ratio error sqrt(1 / 7 / 4) = 0.19.
                const double suu = cov(0, 0), sut = cov(0, 1);
                if (!(suu > 0.0)) continue;
                out.ratio[i] = sut / suu;
                out.intercept[i] = (mean[1] + level[1]) - out.ratio[i] * (mean[0] + level[0]);
                out.correlation[i] = sut / std::sqrt(suu * stt);
                // Rounding can take a near-perfect fit slightly below 0, which the square roots
                // would turn into NaN.
                const double residual = std::max(stt - out.ratio[i] * sut, 0.0);
                // Two degrees of freedom go to slope and intercept; a window has at least 9 cells.
                out.ratioError[i] = std::sqrt(residual / (cells - 2.0) / suu);
                out.misfit[i] = std::sqrt(residual / cells);
                continue;
            }
            std::array<double, 9> a{};
            std::array<double, 3> b{}, x{};
            // Normal equations: a holds the unit anomalies' products with each other, b those with
            // the magnetic series.
            for (std::size_t p = 0; p < 3; ++p) {
                b[p] = cov(p, k);
                for (std::size_t q = 0; q < 3; ++q) a[p * 3 + q] = cov(p, q);
            }
            if (!solve3(a, b, x)) continue;
            const double explained = x[0] * b[0] + x[1] * b[1] + x[2] * b[2];
            // The ratio is the length of the fitted vector, so it cannot be negative here, unlike
            // with a given direction. x = (3, 4, 5) gives ratio 7.07, declination atan2(3, 4) =
            // 36.9 degrees and, the horizontal part being 5, inclination 45 degrees, positive
            // downwards.
            out.ratio[i] = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            out.intercept[i] = (mean[k] + level[k]) - (x[0] * (mean[0] + level[0]) + x[1] * (mean[1] + level[1]) +
                                                       x[2] * (mean[2] + level[2]));
            out.correlation[i] = std::sqrt(std::clamp(explained / stt, 0.0, 1.0));
            out.declination[i] = std::atan2(x[0], x[1]) * 180.0 / std::numbers::pi;
            out.inclination[i] = std::atan2(x[2], std::hypot(x[0], x[1])) * 180.0 / std::numbers::pi;
            coefficients[i] = x;
            // The coefficients' covariance is s^2 times the inverse of the
            // regressors' cross-products; the ratio's and the angles' errors
            // follow to first order.
            const double residual = std::max(stt - explained, 0.0);
            out.misfit[i] = std::sqrt(residual / cells);
            // Four parameters are fitted: three coefficients and the intercept.
            const double s2 = residual / (cells - 4.0);
            std::array<double, 9> inverse{};
            bool invertible = true;
            // The inverse is built column by column, solving against each unit vector.
            for (std::size_t col = 0; col < 3 && invertible; ++col) {
                std::array<double, 3> unitColumn{}, solved{};
                unitColumn[col] = 1.0;
                invertible = solve3(a, unitColumn, solved);
                for (std::size_t row = 0; row < 3; ++row) inverse[row * 3 + col] = solved[row];
            }
            const double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2], h2 = x[0] * x[0] + x[1] * x[1];
            // The angles' derivatives divide by the horizontal part, so for a purely vertical
            // vector all three errors stay NaN; the fit itself is kept.
            if (!invertible || !(r2 > 0.0) || !(h2 > 0.0)) continue;
            // Variance of a quantity whose derivatives by x are g: s2 times g, inverse, g.
            auto variance = [&](const std::array<double, 3>& g) {
                double v = 0;
                for (std::size_t p = 0; p < 3; ++p)
                    for (std::size_t q = 0; q < 3; ++q) v += g[p] * inverse[p * 3 + q] * g[q];
                return std::max(s2 * v, 0.0);
            };
            const double rad = std::sqrt(r2), h = std::sqrt(h2), degrees = 180.0 / std::numbers::pi;
            // Derivatives of the length, of atan2(x[0], x[1]) and of atan2(x[2], h) in turn; the
            // angles' errors are turned from radians into degrees.
            out.ratioError[i] = std::sqrt(variance({x[0] / rad, x[1] / rad, x[2] / rad}));
            out.declinationError[i] = std::sqrt(variance({x[1] / h2, -x[0] / h2, 0.0})) * degrees;
            out.inclinationError[i] =
                std::sqrt(variance({-x[2] * x[0] / (h * r2), -x[2] * x[1] / (h * r2), h / r2})) * degrees;
        }

    // The ranges; the fitted part's with the direction free window by window.
    out.magneticRange = windowRanges(
        nx, ny, hx, hy, [&](std::size_t i) { return t[i]; }, valid);
    // With one anomaly the fitted part is a multiple of it plus a constant, so its range is the
    // anomaly's times |ratio|, and one sliding pass serves all windows.
    if (k == 1) {
        const std::vector<double> unitRange = windowRanges(
            nx, ny, hx, hy, [&](std::size_t i) { return unit[0][i]; }, valid);
        for (std::size_t i = 0; i < n; ++i) out.pseudoRange[i] = std::fabs(out.ratio[i]) * unitRange[i];
    } else {
        // Here each window has its own coefficients, so neighbours share nothing and every window
        // is scanned in full. Each task writes only its own row of pseudoRange. r - hy and c - hx
        // cannot wrap, since a ratio exists only for windows inside the grid.
        forEachOnThreads(ny, settings.transform.threads, [&](std::size_t r) {
            for (std::size_t c = 0; c < nx; ++c) {
                const std::size_t i = r * nx + c;
                if (std::isnan(out.ratio[i])) continue;
                const std::array<double, 3>& x = coefficients[i];
                double low = INFINITY, high = -INFINITY;
                for (std::size_t rr = r - hy; rr <= r + hy; ++rr)
                    for (std::size_t cc = c - hx; cc <= c + hx; ++cc) {
                        const std::size_t j = rr * nx + cc;
                        const double v = x[0] * unit[0][j] + x[1] * unit[1][j] + x[2] * unit[2][j];
                        low = std::min(low, v), high = std::max(high, v);
                    }
                out.pseudoRange[i] = high - low;
            }
        });
    }
    // windowRanges also filled cells whose window was cut or not fitted; their ranges go blank
    // with the rest.
    for (std::size_t i = 0; i < n; ++i)
        if (std::isnan(out.ratio[i])) out.magneticRange[i] = out.pseudoRange[i] = NAN;

    out.depthScale = depthScales(gravity, plane, out.ratio, hx, hy);
    out.windowShort.assign(n, NAN);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(out.depthScale[i])) continue;
        // Taken before INFINITY is replaced below, so that windowShort still sees it. Cells
        // without a fit keep NaN as their flag.
        out.windowShort[i] = windowShort(settings.window, out.depthScale[i]) ? 1.0 : 0.0;
        // An anomaly wider than the grid has no depth scale to give.
        if (std::isinf(out.depthScale[i])) out.depthScale[i] = NAN;
    }

    // From the magnetic values as given, holes included; one level serves all windows.
    out.noise = gridNoise(t, nx, ny);
    WindowCriteria criteria;
    criteria.minCorrelation = settings.minCorrelation;
    criteria.minAmplitude = settings.minAmplitude;
    criteria.noise = out.noise;
    for (std::size_t i = 0; i < n; ++i) {
        PoissonFit fit;
        fit.ratio = out.ratio[i];
        fit.correlation = out.correlation[i];
        fit.misfit = out.misfit[i];
        fit.pseudoRange = out.pseudoRange[i];
        const WindowStatus status = windowStatus(fit, criteria);
        // Empty windows keep NaN; the others hold the status's number as a double, like the other
        // result grids.
        if (status != WindowStatus::Empty) out.status[i] = static_cast<double>(status);
    }
    return out;
}

}  // namespace brisandel
