#include "grid/GridTransform.h"

#include "Errors.h"
#include "Fft.h"
#include "FilterGrid.h"
#include "Precondition.h"
#include "Threads.h"
#include "TransformSettings.h"
#include "analysis/LinePower.h"

#include <fftw3.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <mutex>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

namespace brisandel {

namespace {

// FFTW's threads are set up once; planning is under the program's one
// planner lock (Fft.h).
void initFftwThreads()
{
    static std::once_flag once;
    std::call_once(once, [] { fftw_init_threads(); });
}

struct FreeDoubles {
    void operator()(double* p) const { fftw_free(p); }
};
using Doubles = std::unique_ptr<double[], FreeDoubles>;

Doubles allocate(std::size_t n)
{
    auto* p = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    if (!p) throw std::bad_alloc();
    // Large pages where the system offers them on request: a padded grid
    // is touched once throughout, and a fault per 4 KiB page costs a
    // fifth of the run on 4096 x 4096 cells.
    const std::size_t page = 4096, bytes = n * sizeof(double);
    const auto start = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    return Doubles(p);
}

// In-place 2-D r2c / c2r plans on an ny x nx grid whose rows are padded to
// 2 (nx / 2 + 1) doubles.
struct PlanPair {
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
    PlanPair(double* data, std::size_t nx, std::size_t ny, unsigned threads)
    {
        initFftwThreads();
        const std::lock_guard<std::mutex> lock(plannerMutex());
        fftw_plan_with_nthreads(static_cast<int>(std::max(threads, 1u)));
        auto* spectrum = reinterpret_cast<fftw_complex*>(data);
        const int rows = static_cast<int>(ny), cols = static_cast<int>(nx);
        forward = fftw_plan_dft_r2c_2d(rows, cols, data, spectrum, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_2d(rows, cols, spectrum, data, FFTW_ESTIMATE);
        // Lines' plans made after this one stay on one thread each.
        fftw_plan_with_nthreads(1);
        if (!forward || !inverse)
            throw std::runtime_error("FFTW could not plan a " + std::to_string(ny) + " x " + std::to_string(nx) +
                                     " transform");
    }
    PlanPair(const PlanPair&) = delete;
    PlanPair& operator=(const PlanPair&) = delete;
    ~PlanPair()
    {
        const std::lock_guard<std::mutex> lock(plannerMutex());
        if (forward) fftw_destroy_plan(forward);
        if (inverse) fftw_destroy_plan(inverse);
    }
};

GridFilterSettings gridSettings(const KernelSettings& k, double direction)
{
    GridFilterSettings s;
    s.filterType = k.code;
    s.fieldVector = {k.fieldIntensity, k.fieldDeclination, k.fieldInclination};
    s.magVector = {1.0, k.magDeclination, k.magInclination};
    s.auxVector = {1.0, k.auxDeclination, k.auxInclination};
    s.magMode = k.magMode;
    s.continuationBase = k.continuationBase;
    s.derivativeOrder = k.derivativeOrder;
    s.butterworthOrder = k.butterworthOrder;
    s.butterworthCutoff = k.butterworthCutoff;
    s.depthTop = k.depthTop;
    s.depthBottom = k.depthBottom;
    s.density = k.density;
    s.magnetization = k.magnetization;
    s.derivativeAzimuth = direction;
    return s;
}

void checkGrid(const GridValues& g)
{
    if (g.nx < 2 || g.ny < 2) throw InputError("a grid needs at least 2 x 2 cells");
    if (!(std::isfinite(g.dx) && g.dx > 0.0 && std::isfinite(g.dy) && g.dy > 0.0))
        throw InputError("a grid needs positive, finite cell sizes");
    if (g.z.size() != g.nx * g.ny) throw InputError("the grid's values do not fill its rows and columns");
    if (g.nx > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4) ||
        g.ny > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4))
        throw InputError("the grid is too large for one transform");
}

// Cells within kEndSamples of an edge, or every cell of a grid too small
// to have an inside.
bool onBorder(const GridValues& g, std::size_t r, std::size_t c)
{
    const std::size_t e = kEndSamples;
    if (g.nx <= 4 * e || g.ny <= 4 * e) return true;
    return r < e || c < e || r + e >= g.ny || c + e >= g.nx;
}

// Least-squares plane through the finite cells along the grid's edges, x
// and y from the grid's centre (m): as on lines, the level the edges share
// is what the odd extension need not bring down, and what is left of the
// bodies' fields inside is transformed whole.
void fitPlane(const GridValues& g, GridRunInfo& info)
{
    const double cx = 0.5 * static_cast<double>(g.nx - 1), cy = 0.5 * static_cast<double>(g.ny - 1);
    double n = 0, sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0;
    for (std::size_t r = 0; r < g.ny; ++r)
        for (std::size_t c = 0; c < g.nx; ++c) {
            const double z = g.z[r * g.nx + c];
            if (!std::isfinite(z) || !onBorder(g, r, c)) continue;
            const double x = (static_cast<double>(c) - cx) * g.dx, y = (static_cast<double>(r) - cy) * g.dy;
            n += 1;
            sx += x, sy += y, sz += z;
            sxx += x * x, syy += y * y, sxy += x * y, sxz += x * z, syz += y * z;
        }
    if (n == 0) {
        bool any = false;
        for (double v : g.z) any = any || std::isfinite(v);
        if (!any) throw InputError("the grid has no value");
        // Every edge cell a hole: the level of what there is.
        for (std::size_t i = 0; i < g.z.size(); ++i)
            if (std::isfinite(g.z[i])) n += 1, sz += g.z[i];
        info.trendMean = sz / n;
        return;
    }
    // Centred sums: the mean separates from the gradient.
    const double mx = sx / n, my = sy / n, mz = sz / n;
    const double a11 = sxx - n * mx * mx, a22 = syy - n * my * my, a12 = sxy - n * mx * my;
    const double b1 = sxz - n * mx * mz, b2 = syz - n * my * mz;
    const double det = a11 * a22 - a12 * a12;
    double gx = 0, gy = 0;
    if (det > 0 && std::isfinite(det)) {
        gx = (b1 * a22 - b2 * a12) / det;
        gy = (b2 * a11 - b1 * a12) / det;
    }
    info.gradientX = gx;
    info.gradientY = gy;
    info.trendMean = mz - gx * mx - gy * my;
}

double planeAt(const GridValues& g, const GridRunInfo& info, std::size_t r, std::size_t c)
{
    const double x = (static_cast<double>(c) - 0.5 * static_cast<double>(g.nx - 1)) * g.dx;
    const double y = (static_cast<double>(r) - 0.5 * static_cast<double>(g.ny - 1)) * g.dy;
    return info.trendMean + info.gradientX * x + info.gradientY * y;
}

// Squared raised-cosine fade over an extension of e cells, j = 0 beside the grid.
std::vector<double> fadeWeights(std::size_t e)
{
    std::vector<double> w(e);
    for (std::size_t j = 0; j < e; ++j) {
        const double v =
            0.5 * (1.0 + std::cos(std::numbers::pi * static_cast<double>(j + 1) / static_cast<double>(e + 1)));
        w[j] = v * v;
    }
    return w;
}

// Layout of one axis: n cells at offset `before`, an extension of `before`
// cells on either side, zeros after them up to length.
struct Axis {
    std::size_t n, before, length;
};

Axis axisLayout(std::size_t n, std::optional<double> taper, double zeros)
{
    const double fraction = std::clamp(taper.value_or(kDefaultTaper), 0.0, 1.0);
    auto e = static_cast<std::size_t>(std::llround(fraction * static_cast<double>(n)));
    if (!taper) e = std::max(e, kShortestExtension);
    e = std::min(e, n - 1);
    const auto wanted = static_cast<std::size_t>(std::ceil((1.0 + zeros) * static_cast<double>(n + 2 * e)));
    return {n, e, fastLength(std::max(wanted, n + 2 * e))};
}

// Odd reflection of a series v[0..n) of stride s into the `before` cells on
// either side, faded; zeros in the rest of the axis.
void extendOdd(double* base, std::size_t stride, const Axis& a, const std::vector<double>& fade)
{
    double* v = base + a.before * stride;
    const double first = 2.0 * v[0], last = 2.0 * v[(a.n - 1) * stride];
    for (std::size_t j = 0; j < a.before; ++j) {
        base[(a.before - 1 - j) * stride] = fade[j] * (first - v[(j + 1) * stride]);
        base[(a.before + a.n + j) * stride] = fade[j] * (last - v[(a.n - 2 - j) * stride]);
    }
    for (std::size_t i = 2 * a.before + a.n; i < a.length; ++i) base[i * stride] = 0.0;
}

// Each row block on the threads.
template <class Work>
void byRows(std::size_t rows, unsigned threads, const Work& work)
{
    const std::size_t blocks = std::min<std::size_t>(rows, std::max(1u, threads) * 8u);
    forEachOnThreads(blocks, threads, [&](std::size_t b) {
        const std::size_t begin = rows * b / blocks, end = rows * (b + 1) / blocks;
        work(begin, end);
    });
}

}  // namespace

double gradientAlong(const GridRunInfo& info, double azimuth)
{
    const double a = azimuth * std::numbers::pi / 180.0;
    return info.gradientX * std::sin(a) + info.gradientY * std::cos(a);
}

namespace {

// Laplace interpolation of the NaN cells of an ny x nx grid whose rows are
// `stride` doubles apart.
std::size_t fillHolesIn(double* z, std::size_t nx, std::size_t ny, std::size_t stride, double dx, double dy)
{
    std::vector<std::size_t> holes;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t r = 0; r < ny; ++r)
        for (std::size_t c = 0; c < nx; ++c) {
            const double v = z[r * stride + c];
            if (std::isfinite(v))
                sum += v, ++count;
            else
                holes.push_back(r * stride + c);
        }
    if (holes.empty() || count == 0) return 0;
    // Start from the mean of the valid cells; then successive over-relaxation
    // of Laplace's equation on the holes, the valid cells fixed, the grid's
    // edges without flux. The weights 1 / dx^2 and 1 / dy^2 keep it isotropic
    // in metres.
    const double mean = sum / static_cast<double>(count);
    for (std::size_t i : holes) z[i] = mean;
    double scale = 0;
    for (std::size_t r = 0; r < ny; ++r)
        for (std::size_t c = 0; c < nx; ++c) scale = std::max(scale, std::fabs(z[r * stride + c] - mean));
    const double wx = 1.0 / (dx * dx), wy = 1.0 / (dy * dy);
    const double tolerance = 1e-9 * std::max(scale, 1e-300);
    const double omega = 1.9;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        double change = 0;
        for (std::size_t i : holes) {
            const std::size_t r = i / stride, c = i % stride;
            double s = 0, w = 0;
            if (c > 0) s += wx * z[i - 1], w += wx;
            if (c + 1 < nx) s += wx * z[i + 1], w += wx;
            if (r > 0) s += wy * z[i - stride], w += wy;
            if (r + 1 < ny) s += wy * z[i + stride], w += wy;
            const double delta = omega * (s / w - z[i]);
            z[i] += delta;
            change = std::max(change, std::fabs(delta));
        }
        if (change <= tolerance) break;
    }
    return holes.size();
}

}  // namespace

std::size_t fillHoles(GridValues& g) { return fillHolesIn(g.z.data(), g.nx, g.ny, g.nx, g.dx, g.dy); }

namespace {

// The transform of grid into out (nx ny values), which may be grid.z itself:
// each cell is read before its result is written.
void transformInto(const GridValues& grid, double* out, std::span<const KernelSettings> chain,
                   const GridTransformOptions& options, GridRunInfo* infoOut)
{
    checkGrid(grid);
    GridRunInfo info;
    fitPlane(grid, info);
    const std::size_t nx = grid.nx, ny = grid.ny;

    const Axis ax = axisLayout(nx, options.taper, options.zeros), ay = axisLayout(ny, options.taper, options.zeros);
    info.paddedNx = ax.length;
    info.paddedNy = ay.length;
    const std::size_t columns = ax.length / 2 + 1, stride = 2 * columns;
    Doubles data = allocate(stride * ay.length);
    PlanPair plans(data.get(), ax.length, ay.length, options.threads);

    // The residual from the plane into place, holes filled there; then its
    // rows extended along x, and every column of the padded width along y.
    const std::vector<double> fadeX = fadeWeights(ax.before), fadeY = fadeWeights(ay.before);
    double* inside = data.get() + ay.before * stride + ax.before;
    byRows(ny, options.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            for (std::size_t c = 0; c < nx; ++c) {
                const double z = grid.z[r * nx + c];
                inside[r * stride + c] = std::isfinite(z) ? z - planeAt(grid, info, r, c) : NAN;
            }
    });
    info.holes = fillHolesIn(inside, nx, ny, stride, grid.dx, grid.dy);
    byRows(ny, options.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            double* row = data.get() + (ay.before + r) * stride;
            extendOdd(row, 1, ax, fadeX);
            std::fill(row + ax.length, row + stride, 0.0);
        }
    });
    // Along y a whole row at a time, so that memory is read in order.
    const std::size_t e = ay.before;
    double* firstRow = data.get() + e * stride;
    double* lastRow = data.get() + (e + ny - 1) * stride;
    byRows(ay.length, options.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            double* row = data.get() + r * stride;
            if (r < e) {
                // Row e - 1 - j mirrors grid row j + 1 through the first.
                const std::size_t j = e - 1 - r;
                const double* src = firstRow + (j + 1) * stride;
                for (std::size_t c = 0; c < stride; ++c) row[c] = fadeY[j] * (2.0 * firstRow[c] - src[c]);
            } else if (r >= e + ny && r < 2 * e + ny) {
                const std::size_t j = r - e - ny;
                const double* src = lastRow - (j + 1) * stride;
                for (std::size_t c = 0; c < stride; ++c) row[c] = fadeY[j] * (2.0 * lastRow[c] - src[c]);
            } else if (r >= 2 * e + ny) {
                std::fill(row, row + stride, 0.0);
            }
        }
    });

    fftw_execute(plans.forward);

    // The chain's product, one row of factors at a time.
    std::vector<GridFilterSettings> steps;
    for (const KernelSettings& k : chain) steps.push_back(gridSettings(k, options.direction));
    std::vector<double> scales;
    for (const KernelSettings& k : chain) scales.push_back(k.outputScale);
    const auto nxi = static_cast<std::int32_t>(ax.length), nyi = static_cast<std::int32_t>(ay.length);
    const double norm = 1.0 / (static_cast<double>(ax.length) * static_cast<double>(ay.length));
    std::mutex gainMutex;
    byRows(ay.length, options.threads, [&](std::size_t begin, std::size_t end) {
        std::vector<SpectrumBin> factor(columns);
        double largest = 0;
        for (std::size_t r = begin; r < end; ++r) {
            std::fill(factor.begin(), factor.end(), SpectrumBin{1.0, 0.0});
            for (std::size_t s = 0; s < steps.size(); ++s) {
                const auto ri = static_cast<std::int32_t>(r);
                FilterGridSpectrum(steps[s], factor.data(), factor.data(), nxi, nyi, grid.dx, grid.dy, ri, ri + 1);
                for (SpectrumBin& f : factor) f = {f.re * scales[s], f.im * scales[s]};
            }
            auto* bins = reinterpret_cast<SpectrumBin*>(data.get() + r * stride);
            for (std::size_t c = 0; c < columns; ++c) {
                SpectrumBin f = factor[c];
                const double m = std::hypot(f.re, f.im);
                if (options.maxGain && m > *options.maxGain) {
                    f = {f.re * (*options.maxGain / m), f.im * (*options.maxGain / m)};
                    largest = std::max(largest, *options.maxGain);
                } else if (std::isfinite(m)) {
                    largest = std::max(largest, m);
                }
                const SpectrumBin b = bins[c];
                bins[c] = {(b.re * f.re - b.im * f.im) * norm, (b.im * f.re + b.re * f.im) * norm};
            }
        }
        const std::lock_guard<std::mutex> lock(gainMutex);
        info.largestGain = std::max(info.largestGain, largest);
    });

    fftw_execute(plans.inverse);

    // The plane through the chain: its level and gradient by the chain's
    // gain at k = 0, and a derivative's constant from its gradient.
    const TrendRule trend = chainTrend(chain, options.maxGain, options.direction);
    const double constant = trend.slopePerInterval * gradientAlong(info, options.direction);
    byRows(ny, options.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const double* row = data.get() + (ay.before + r) * stride + ax.before;
            for (std::size_t c = 0; c < nx; ++c) {
                const std::size_t i = r * nx + c;
                out[i] = std::isfinite(grid.z[i]) ? row[c] + trend.gain * planeAt(grid, info, r, c) + constant : NAN;
            }
        }
    });
    if (infoOut) *infoOut = info;
}

}  // namespace

std::vector<double> transformGrid(const GridValues& grid, std::span<const KernelSettings> chain,
                                  const GridTransformOptions& options, GridRunInfo* info)
{
    std::vector<double> out(grid.z.size());
    checkGrid(grid);
    transformInto(grid, out.data(), chain, options, info);
    return out;
}

void transformGridInPlace(GridValues& grid, std::span<const KernelSettings> chain, const GridTransformOptions& options,
                          GridRunInfo* info)
{
    checkGrid(grid);
    transformInto(grid, grid.z.data(), chain, options, info);
}

RadialSpectrum radialSpectrum(const GridValues& grid, unsigned threads)
{
    checkGrid(grid);
    GridRunInfo info;
    fitPlane(grid, info);
    const std::size_t nx = grid.nx, ny = grid.ny;
    GridValues g{nx, ny, grid.dx, grid.dy, grid.z};
    for (std::size_t r = 0; r < ny; ++r)
        for (std::size_t c = 0; c < nx; ++c) g.z[r * nx + c] -= planeAt(grid, info, r, c);
    fillHoles(g);
    const std::size_t columns = nx / 2 + 1, stride = 2 * columns;
    Doubles data = allocate(stride * ny);
    PlanPair plans(data.get(), nx, ny, threads);
    double windowPower = 0;
    for (std::size_t r = 0; r < ny; ++r) {
        const double wy =
            std::pow(std::sin(std::numbers::pi * static_cast<double>(r) / static_cast<double>(ny - 1)), 2);
        for (std::size_t c = 0; c < nx; ++c) {
            const double wx =
                std::pow(std::sin(std::numbers::pi * static_cast<double>(c) / static_cast<double>(nx - 1)), 2);
            data[r * stride + c] = g.z[r * nx + c] * wx * wy;
            windowPower += wx * wx * wy * wy;
        }
    }
    fftw_execute(plans.forward);
    const double dkx = 2 * std::numbers::pi / (static_cast<double>(nx) * grid.dx);
    const double dky = 2 * std::numbers::pi / (static_cast<double>(ny) * grid.dy);
    const double dk = std::max(dkx, dky);
    const double kMax = std::min(std::numbers::pi / grid.dx, std::numbers::pi / grid.dy);
    const auto rings = static_cast<std::size_t>(kMax / dk);
    std::vector<double> sum(rings + 1, 0.0);
    std::vector<std::size_t> count(rings + 1, 0);
    for (std::size_t r = 0; r < ny; ++r) {
        const double ky = static_cast<double>(r <= ny / 2 ? static_cast<long long>(r)
                                                          : static_cast<long long>(r) - static_cast<long long>(ny)) *
                          dky;
        for (std::size_t c = 0; c < columns; ++c) {
            const double kx = static_cast<double>(c) * dkx;
            const auto ring = static_cast<std::size_t>(std::llround(std::hypot(kx, ky) / dk));
            if (ring == 0 || ring > rings) continue;
            const double re = data[r * stride + 2 * c], im = data[r * stride + 2 * c + 1];
            sum[ring] += re * re + im * im;
            ++count[ring];
        }
    }
    RadialSpectrum out;
    PowerSpectrum ps;
    ps.interval = std::numbers::pi / kMax;
    ps.samples = 2 * rings;
    const double normal = grid.dx * grid.dy / (4 * std::numbers::pi * std::numbers::pi * windowPower);
    for (std::size_t i = 1; i <= rings; ++i) {
        if (count[i] == 0) continue;
        out.wavenumber.push_back(static_cast<double>(i) * dk);
        out.power.push_back(sum[i] / static_cast<double>(count[i]) * normal);
    }
    ps.wavenumber = out.wavenumber;
    ps.power = out.power;
    ps.powerError.assign(ps.power.size(), 0.0);
    ps.degreesOfFreedom = 2;
    if (ps.power.size() >= 8) {
        const NoiseCutoff cut = estimateCutoff(ps);
        out.cutoffWavelength = cut.wavelength;
        out.reason = cut.reason;
    } else {
        out.reason = "the grid is too small for a spectrum";
    }
    return out;
}

}  // namespace brisandel
