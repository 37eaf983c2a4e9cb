/*
 * Filters gridded values through a chain of kernels in the wavenumber domain, and estimates a
 * grid's ring-averaged power spectrum. GridBuffer holds the grid in padded rows: transform takes
 * out a plane fitted to the border, fills the holes, transforms the rows, then handles narrow
 * strips of columns, and at the end puts the plane and the holes back. GridRunInfo carries the
 * plane from its removal to its return. FFTW plans are made and destroyed under one lock, while
 * the workers execute them on separate memory. radialSpectrum reuses the plane and hole steps but
 * tapers the grid instead of extending it.
 */
#include "GridTransform.h"

#include "core/Errors.h"
#include "core/Fft.h"
#include "FilterGrid.h"
#include "core/Precondition.h"
#include "core/Threads.h"
#include "core/HostMath.h"
#include "core/TransformSettings.h"
#include "io/Numbers.h"
#include "analysis/LinePower.h"

#include <fftw3.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <complex>
#include <cstring>
#include <filesystem>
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

// Memory from fftw_malloc has to go back through fftw_free; the default delete[] of unique_ptr
// would not match it.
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
    // The start is rounded up and the end down, so that only pages lying wholly inside the block
    // are advised: 10000 bytes at address 10000 give 12288 to 16384, one page. A block without a
    // whole page gives end <= start and skips the call. The result of madvise is ignored, since
    // the advice affects speed and not values.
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
        // FFTW's thread support has to be set up before a plan asks for threads. The thread count
        // is a global setting of FFTW's planner, which is why it is set, used and put back to 1
        // within the same lock.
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
    // A copy would hold the same two plan handles, and the second destructor would destroy them
    // again.
    PlanPair(const PlanPair&) = delete;
    PlanPair& operator=(const PlanPair&) = delete;
    ~PlanPair()
    {
        const std::lock_guard<std::mutex> lock(plannerMutex());
        if (forward) fftw_destroy_plan(forward);
        if (inverse) fftw_destroy_plan(inverse);
    }
};

// The kernel's outputScale is not carried over here; GridBuffer::transform multiplies it in after
// each step. The direction comes from the transform's options and not from the kernel, so the
// steps of one chain share one derivative azimuth.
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

void checkShape(std::size_t nx, std::size_t ny, double dx, double dy)
{
    if (nx < 2 || ny < 2) throw InputError("a grid needs at least 2 x 2 cells");
    if (!(std::isfinite(dx) && dx > 0.0 && std::isfinite(dy) && dy > 0.0))
        throw InputError("a grid needs positive, finite cell sizes");
    // FFTW takes its lengths as int. A side of n cells with a full taper grows to 3 n - 2 before
    // any zeros are added, so a limit of a quarter of the largest int leaves room for the
    // extensions.
    if (nx > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4) ||
        ny > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4))
        throw InputError("the grid is too large for one transform");
}

// The fits and copies below index z by row and column without looking at its size, so the size has
// to agree with nx * ny before they run.
void checkGrid(const GridValues& g)
{
    checkShape(g.nx, g.ny, g.dx, g.dy);
    if (g.z.size() != g.nx * g.ny) throw InputError("the grid's values do not fill its rows and columns");
}

// Cells within kEndSamples of an edge, or every cell of a grid too small
// to have an inside.
bool onBorder(std::size_t nx, std::size_t ny, std::size_t r, std::size_t c)
{
    // With more than 4 e cells on a side, the two borders of e cells take less than half of it.
    // The far edges are tested as r + e >= ny rather than r >= ny - e, which keeps the unsigned
    // arithmetic from wrapping.
    const std::size_t e = kEndSamples;
    if (nx <= 4 * e || ny <= 4 * e) return true;
    return r < e || c < e || r + e >= ny || c + e >= nx;
}

// Least-squares plane through the finite cells along the grid's edges, x
// and y from the grid's centre (m): as on lines, the level the edges share
// is what the odd extension need not bring down, and what is left of the
// bodies' fields inside is transformed whole. cell(r, c) gives the values.
template <class Cell>
void fitPlane(std::size_t nx, std::size_t ny, double dx, double dy, const Cell& cell, GridRunInfo& info)
{
    // The origin is the middle of the grid, between two cells when the count is even: 5 columns
    // give cx = 2 and x from -2 dx to 2 dx. planeAt has to use the same origin, or the plane taken
    // out would not be the plane fitted.
    const double cx = 0.5 * static_cast<double>(nx - 1), cy = 0.5 * static_cast<double>(ny - 1);
    double n = 0, sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0;
    for (std::size_t r = 0; r < ny; ++r)
        for (std::size_t c = 0; c < nx; ++c) {
            if (!onBorder(nx, ny, r, c)) continue;
            const double z = cell(r, c);
            if (!std::isfinite(z)) continue;
            const double x = (static_cast<double>(c) - cx) * dx, y = (static_cast<double>(r) - cy) * dy;
            n += 1;
            sx += x, sy += y, sz += z;
            sxx += x * x, syy += y * y, sxy += x * y, sxz += x * z, syz += y * z;
        }
    if (n == 0) {
        // Every edge cell a hole: the level of what there is.
        for (std::size_t r = 0; r < ny; ++r)
            for (std::size_t c = 0; c < nx; ++c)
                if (const double z = cell(r, c); std::isfinite(z)) n += 1, sz += z;
        // A grid with no finite cell stops here, so the hole filling that follows in transform and
        // radialSpectrum has at least one value to start from.
        if (n == 0) throw InputError("the grid has no value");
        info.trendMean = sz / n;
        return;
    }
    // Centred sums: the mean separates from the gradient.
    const double mx = sx / n, my = sy / n, mz = sz / n;
    const double a11 = sxx - n * mx * mx, a22 = syy - n * my * my, a12 = sxy - n * mx * my;
    const double b1 = sxz - n * mx * mz, b2 = syz - n * my * mz;
    // The determinant of the 2 x 2 normal equations vanishes when the finite border cells lie on
    // one line: cells at x = -1, 0, 1 with y = 0 give a22 = a12 = 0. No gradient is determined
    // then, so gx and gy stay 0 and the plane is the cells' mean level.
    const double det = a11 * a22 - a12 * a12;
    double gx = 0, gy = 0;
    if (det > 0 && std::isfinite(det)) {
        gx = (b1 * a22 - b2 * a12) / det;
        gy = (b2 * a11 - b1 * a12) / det;
    }
    info.gradientX = gx;
    info.gradientY = gy;
    // The level is moved from the centroid of the cells used to the grid's centre, as holes along
    // the border can shift that centroid. With mz = 10, gx = 2, mx = 1 and gy = 0 the level at the
    // centre is 8.
    info.trendMean = mz - gx * mx - gy * my;
}

void fitPlane(const GridValues& g, GridRunInfo& info)
{
    fitPlane(
        g.nx, g.ny, g.dx, g.dy, [&](std::size_t r, std::size_t c) { return g.z[r * g.nx + c]; }, info);
}

double planeAt(std::size_t nx, std::size_t ny, double dx, double dy, const GridRunInfo& info, std::size_t r,
               std::size_t c)
{
    const double x = (static_cast<double>(c) - 0.5 * static_cast<double>(nx - 1)) * dx;
    const double y = (static_cast<double>(r) - 0.5 * static_cast<double>(ny - 1)) * dy;
    return info.trendMean + info.gradientX * x + info.gradientY * y;
}

double planeAt(const GridValues& g, const GridRunInfo& info, std::size_t r, std::size_t c)
{
    return planeAt(g.nx, g.ny, g.dx, g.dy, info, r, c);
}

// Squared raised-cosine fade over an extension of e cells, j = 0 beside the grid.
std::vector<double> fadeWeights(std::size_t e)
{
    // Dividing by e + 1 keeps the weights strictly between 0 and 1, so the fade begins with the
    // first cell outside the grid. For e = 3 they are about 0.73, 0.25 and 0.02.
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
    // A taper given by the caller is taken as it is, so 0 means no extension; only the default is
    // raised to kShortestExtension. For n = 100, a taper of 0.25 and zeros of 0.5, e is 25 and
    // wanted is 1.5 * 150 = 225 cells, from which fastLength picks the length.
    const double fraction = std::clamp(taper.value_or(kDefaultTaper), 0.0, 1.0);
    auto e = static_cast<std::size_t>(std::llround(fraction * static_cast<double>(n)));
    if (!taper) e = std::max(e, kShortestExtension);
    // The reflection reads up to e cells inward from the edge cell, so e can be at most n - 1.
    e = std::min(e, n - 1);
    const auto wanted = static_cast<std::size_t>(std::ceil((1.0 + zeros) * static_cast<double>(n + 2 * e)));
    return {n, e, fastLength(std::max(wanted, n + 2 * e))};
}

// Odd reflection of a series v[0..n) of stride s into the `before` cells on
// either side, faded; zeros in the rest of the axis.
void extendOdd(double* base, std::size_t stride, const Axis& a, const std::vector<double>& fade)
{
    // Reflecting through the edge value keeps both level and slope across the edge: a row starting
    // 5, 7 gets 10 - 7 = 3 before it, times the fade, and so runs on as 3, 5, 7. The grid's own
    // cells are only read.
    double* v = base + a.before * stride;
    const double first = 2.0 * v[0], last = 2.0 * v[(a.n - 1) * stride];
    for (std::size_t j = 0; j < a.before; ++j) {
        base[(a.before - 1 - j) * stride] = fade[j] * (first - v[(j + 1) * stride]);
        base[(a.before + a.n + j) * stride] = fade[j] * (last - v[(a.n - 2 - j) * stride]);
    }
    // The tail has to be written even though it is only padding, since allocate returns memory
    // with undefined contents. On the periodic axis these zeros lie between the faded end of one
    // extension and the faded start of the other.
    for (std::size_t i = 2 * a.before + a.n; i < a.length; ++i) base[i * stride] = 0.0;
}

// Each row block on the threads.
template <class Work>
void byRows(std::size_t rows, unsigned threads, const Work& work)
{
    // Up to eight blocks per thread let a thread that finishes early take more work. Each block
    // ends where the next begins, so no row is left out or done twice: 10 rows in 8 blocks start
    // at 0, 1, 2, 3, 5, 6, 7 and 8. The work runs concurrently and has to keep its writes to its
    // own rows or guard them.
    const std::size_t blocks = std::min<std::size_t>(rows, std::max(1u, threads) * 8u);
    forEachOnThreads(blocks, threads, [&](std::size_t b) {
        const std::size_t begin = rows * b / blocks, end = rows * (b + 1) / blocks;
        work(begin, end);
    });
}

}  // namespace

// The azimuth is in degrees from the direction of increasing rows towards increasing columns: 0
// gives gradientY and 90 gives gradientX.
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
    // Holes are kept as offsets into the padded storage, so that row and column come back by
    // dividing by stride. Infinite values count as holes as well as NaN, and the padding after
    // each row is never looked at.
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
    // The sweeps stop relative to the data's size: values departing from the mean by up to 100
    // give a tolerance of 1e-7. The floor keeps it above zero for a grid of one constant value.
    const double tolerance = 1e-9 * std::max(scale, 1e-300);
    // Over-relaxation of this equation converges for factors between 0 and 2; a value near 2
    // carries the edge values into wide holes in far fewer sweeps than 1 would. The cap on the
    // sweeps ends the loop without an error, leaving the last values in place.
    const double omega = 1.9;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        double change = 0;
        // Each hole is updated in place and the next one already reads the new value, so the
        // result depends on the sequential order and the loop cannot simply be divided among
        // threads.
        for (std::size_t i : holes) {
            const std::size_t r = i / stride, c = i % stride;
            double s = 0, w = 0;
            // A neighbour beyond the grid drops out together with its weight, which is what makes
            // the edges free of flux. With dx = 10 and dy = 20 the weights are 0.01 and 0.0025, so
            // a neighbour along x counts four times one along y.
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

// Returns the number of cells filled. A result of 0 means either that there were no holes or that
// no cell was finite, in which case the grid is left as it was.
std::size_t fillHoles(GridValues& g) { return fillHolesIn(g.z.data(), g.nx, g.ny, g.nx, g.dx, g.dy); }

namespace {

// Columns of the half spectrum per strip along y: 16 bins make 256 bytes of
// each row, and a strip of 7,500 rows about 2 MB.
constexpr std::size_t kStripColumns = 16;
// Rows of factors made at a time within a strip.
constexpr std::size_t kFactorRows = 64;

struct FreeComplex {
    void operator()(fftw_complex* p) const { fftw_free(p); }
};
using Complexes = std::unique_ptr<fftw_complex[], FreeComplex>;

Complexes allocateComplex(std::size_t n)
{
    auto* p = static_cast<fftw_complex*>(fftw_malloc(n * sizeof(fftw_complex)));
    if (!p) throw std::bad_alloc();
    return Complexes(p);
}

// One thread's plans: the padded rows' r2c / c2r in place, and a strip's
// columns forward and back.
struct StripPlans {
    fftw_plan rowForward = nullptr, rowInverse = nullptr, columnForward = nullptr, columnInverse = nullptr;
    StripPlans(double* row, std::size_t nx, fftw_complex* strip, std::size_t ny)
    {
        initFftwThreads();
        const std::lock_guard<std::mutex> lock(plannerMutex());
        // One thread per plan, because the parallel work comes from byRows: several workers
        // execute the same plans at once, each on its own rows or strip. FFTW allows that through
        // its new-array execute calls if the arrays have the alignment of those planned on.
        fftw_plan_with_nthreads(1);
        auto* bins = reinterpret_cast<fftw_complex*>(row);
        const int n = static_cast<int>(nx), rows = static_cast<int>(ny), width = static_cast<int>(kStripColumns);
        rowForward = fftw_plan_dft_r2c_1d(n, row, bins, FFTW_ESTIMATE);
        rowInverse = fftw_plan_dft_c2r_1d(n, bins, row, FFTW_ESTIMATE);
        // A stride of width and a distance of 1 describe interleaved columns: element j of column
        // c is at strip[j * width + c]. One execution therefore transforms the whole strip, its
        // columns side by side in memory.
        columnForward = fftw_plan_many_dft(1, &rows, width, strip, nullptr, width, 1, strip, nullptr, width, 1,
                                           FFTW_FORWARD, FFTW_ESTIMATE);
        columnInverse = fftw_plan_many_dft(1, &rows, width, strip, nullptr, width, 1, strip, nullptr, width, 1,
                                           FFTW_BACKWARD, FFTW_ESTIMATE);
        if (!rowForward || !rowInverse || !columnForward || !columnInverse)
            throw std::runtime_error("FFTW could not plan a " + std::to_string(ny) + " x " + std::to_string(nx) +
                                     " transform");
    }
    StripPlans(const StripPlans&) = delete;
    StripPlans& operator=(const StripPlans&) = delete;
    ~StripPlans()
    {
        const std::lock_guard<std::mutex> lock(plannerMutex());
        for (fftw_plan p : {rowForward, rowInverse, columnForward, columnInverse})
            if (p) fftw_destroy_plan(p);
    }
};

// A file of `bytes` in folder, mapped shared and already unlinked: its
// room is taken at once, so that a full disk is an error here and not a
// fault when a page is first written.
double* mapScratch(const std::string& folder, std::size_t bytes)
{
    std::string name = (std::filesystem::path(folder) / "brisandel-grid-XXXXXX").string();
    // mkstemp replaces the X's in name by a unique ending, so the name has to be a writable
    // string, and the unlink below sees the final name.
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw InputError("scratch folder " + folder + ": cannot make a file there (" + std::strerror(errno) + ")");
    // The file loses its name at once but lives on while it is open or mapped, so the system
    // reclaims its room even if the program ends abruptly.
    unlink(name.c_str());
    // posix_fallocate returns its error code rather than setting errno, hence the separate room
    // and mapError. errno is saved before close, which could overwrite it; the mapping itself
    // outlasts the descriptor.
    const int room = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    void* p = room == 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    const int mapError = errno;
    close(fd);
    if (room != 0)
        throw InputError("scratch folder " + folder + ": no room for the transform's " + std::to_string(bytes >> 20) +
                         " MB (" + std::strerror(room) + ")");
    if (p == MAP_FAILED)
        throw InputError("scratch folder " + folder + ": cannot map its file (" + std::strerror(mapError) + ")");
    return static_cast<double*>(p);
}

}  // namespace

GridBuffer::GridBuffer(std::size_t nx, std::size_t ny, double dx, double dy, const GridTransformOptions& options)
    : nx_(nx), ny_(ny), dx_(dx), dy_(dy), options_(options)
{
    checkShape(nx, ny, dx, dy);
    const Axis ax = axisLayout(nx, options.taper, options.zeros), ay = axisLayout(ny, options.taper, options.zeros);
    paddedNx_ = ax.length;
    paddedNy_ = ay.length;
    beforeX_ = ax.before;
    beforeY_ = ay.before;
    // Whole cache lines per row, so that every row has the first's alignment
    // for FFTW's plans and rows on different threads share no line.
    stride_ = (2 * (paddedNx_ / 2 + 1) + 7) / 8 * 8;
    // Only the grid's ny rows are stored, not paddedNy_: the extension along y exists just inside
    // the strips during transform. The cells are not given values here, so every row has to be
    // filled before transform is called.
    if (options.scratchFolder.empty()) {
        data_ = allocate(stride_ * ny_).release();
    } else {
        mappedBytes_ = stride_ * ny_ * sizeof(double);
        data_ = mapScratch(options.scratchFolder, mappedBytes_);
    }
    // Each row has its own whole words, 2 for 100 columns, so threads marking holes in different
    // rows never write to the same word.
    rowWords_ = (nx_ + 63) / 64;
    holes_.assign(rowWords_ * ny_, 0);
}

GridBuffer::~GridBuffer()
{
    // mappedBytes_ is nonzero only for a mapped scratch file, so it both tells the two kinds of
    // memory apart and gives munmap its length.
    if (mappedBytes_)
        munmap(data_, mappedBytes_);
    else
        fftw_free(data_);
}

// Works in place: the rows hold cell values on entry, half spectra in the middle, and cell values
// again at the end. The stages have to keep their order, since each one overwrites what the one
// before it left. Cells that were not finite come back as NaN.
void GridBuffer::transform(std::span<const KernelSettings> chain, GridRunInfo* infoOut)
{
    GridRunInfo info;
    info.paddedNx = paddedNx_;
    info.paddedNy = paddedNy_;
    const std::size_t nx = nx_, ny = ny_, stride = stride_;
    const unsigned threads = std::max(options_.threads, 1u);
    fitPlane(
        nx_, ny_, dx_, dy_, [&](std::size_t r, std::size_t c) { return row(r)[c]; }, info);

    // The residual from the plane, the holes marked; then filled in place.
    byRows(ny, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            double* z = row(r);
            std::uint64_t* bits = holes_.data() + r * rowWords_;
            for (std::size_t c = 0; c < nx; ++c) {
                if (std::isfinite(z[c])) {
                    z[c] -= planeAt(nx, ny, dx_, dy_, info, r, c);
                } else {
                    z[c] = NAN;
                    // Column 70, for example, is bit 6 of the row's second word. The marks are
                    // needed because the filling below replaces the NaN values that showed where
                    // the holes were.
                    bits[c / 64] |= std::uint64_t{1} << (c % 64);
                }
            }
        }
    });
    // Filling comes after the plane is removed, so the holes are interpolated in the residual and
    // the trend does not enter. It comes before the row transforms, where a single NaN would
    // spread to every bin of its row.
    info.holes = fillHolesIn(row(0), nx, ny, stride, dx_, dy_);

    const std::size_t columns = paddedNx_ / 2 + 1;
    // Rounded up so that the last columns get a strip of their own: a padded length of 100 has 51
    // columns, which makes 4 strips, the last one 3 columns wide.
    const std::size_t strips = (columns + kStripColumns - 1) / kStripColumns;
    Complexes planStrip = allocateComplex(paddedNy_ * kStripColumns);
    const StripPlans plans(data_, paddedNx_, planStrip.get(), paddedNy_);

    // Each row extended along x and transformed.
    const Axis ax{nx, beforeX_, paddedNx_};
    const std::vector<double> fadeX = fadeWeights(beforeX_), fadeY = fadeWeights(beforeY_);
    byRows(ny, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            double* base = data_ + r * stride;
            extendOdd(base, 1, ax, fadeX);
            std::fill(base + paddedNx_, base + stride, 0.0);
            fftw_execute_dft_r2c(plans.rowForward, base, reinterpret_cast<fftw_complex*>(base));
        }
    });

    // Strips of columns: the odd extension along y from the rows' spectra,
    // the column transforms, the chain's product, and back.
    std::vector<GridFilterSettings> steps;
    for (const KernelSettings& k : chain) steps.push_back(gridSettings(k, options_.direction));
    std::vector<double> scales;
    for (const KernelSettings& k : chain) scales.push_back(k.outputScale);
    const auto nxi = static_cast<std::int32_t>(paddedNx_), nyi = static_cast<std::int32_t>(paddedNy_);
    // FFTW leaves its transforms unscaled, so forward and back along both axes multiplies by
    // paddedNx_ * paddedNy_. The factor goes into the product with the chain once, which saves a
    // further pass over the grid.
    const double norm = 1.0 / (static_cast<double>(paddedNx_) * static_cast<double>(paddedNy_));
    const std::size_t e = beforeY_, w = kStripColumns;
    // Bins are addressed in the same memory as the row's doubles. This relies on SpectrumBin being
    // laid out like fftw_complex, a real part followed by an imaginary part.
    auto bin = [&](std::size_t r, std::size_t c) { return reinterpret_cast<SpectrumBin*>(data_ + r * stride) + c; };
    std::mutex gainMutex;
    byRows(strips, threads, [&](std::size_t begin, std::size_t end) {
        Complexes stripData = allocateComplex(paddedNy_ * w);
        auto* strip = reinterpret_cast<SpectrumBin*>(stripData.get());
        std::vector<SpectrumBin> factor(kFactorRows * w);
        double largest = 0;
        for (std::size_t s = begin; s < end; ++s) {
            // Strips share no columns, so the workers can read and write the same rows at once.
            // The last strip may be narrower; its unused columns are zeroed below because the
            // plans always transform kStripColumns of them.
            const std::size_t c0 = s * w, width = std::min(w, columns - c0);
            for (std::size_t j = 0; j < paddedNy_; ++j) {
                SpectrumBin* out = strip + j * w;
                if (j >= e && j < e + ny) {
                    std::copy(bin(j - e, c0), bin(j - e, c0) + width, out);
                } else if (j < e || j < 2 * e + ny) {
                    // Row e - 1 - i mirrors grid row i + 1 through the first;
                    // row e + ny + i grid row ny - 2 - i through the last.
                    const bool before = j < e;
                    // With e = 3 and ny = 10, j = 2 gives i = 0 and mirrors grid row 1, j = 0
                    // gives i = 2 and row 3, and j = 13 gives i = 0 and row 8. The reflection is
                    // linear, so applying it to the rows' spectra equals transforming reflected
                    // rows, and the added rows need no transform along x.
                    const std::size_t i = before ? e - 1 - j : j - e - ny;
                    const SpectrumBin* edge = bin(before ? 0 : ny - 1, c0);
                    const SpectrumBin* mirror = bin(before ? i + 1 : ny - 2 - i, c0);
                    const double f = fadeY[i];
                    for (std::size_t c = 0; c < width; ++c)
                        out[c] = {f * (2.0 * edge[c].re - mirror[c].re), f * (2.0 * edge[c].im - mirror[c].im)};
                } else {
                    std::fill(out, out + width, SpectrumBin{0.0, 0.0});
                }
                std::fill(out + width, out + w, SpectrumBin{0.0, 0.0});
            }
            fftw_execute_dft(plans.columnForward, stripData.get(), stripData.get());
            for (std::size_t j0 = 0; j0 < paddedNy_; j0 += kFactorRows) {
                const std::size_t j1 = std::min(paddedNy_, j0 + kFactorRows);
                // The factor starts at 1 and each step takes the previous step's result as its
                // input, so the block ends up holding the whole chain's response. An empty chain
                // leaves it at 1.
                std::fill(factor.begin(), factor.end(), SpectrumBin{1.0, 0.0});
                for (std::size_t k = 0; k < steps.size(); ++k) {
                    FilterGridBlock(steps[k], factor.data(), factor.data(), nxi, nyi, dx_, dy_,
                                    static_cast<std::int32_t>(j0), static_cast<std::int32_t>(j1),
                                    static_cast<std::int32_t>(c0), static_cast<std::int32_t>(c0 + width),
                                    static_cast<std::int64_t>(w));
                    for (SpectrumBin& f : factor) f = {f.re * scales[k], f.im * scales[k]};
                }
                for (std::size_t j = j0; j < j1; ++j)
                    for (std::size_t c = 0; c < width; ++c) {
                        SpectrumBin f = factor[(j - j0) * w + c];
                        // The cap applies to the whole chain's response, not to single steps, and
                        // keeps the phase: with a limit of 10, a factor of 30 + 40i has magnitude
                        // 50 and becomes 6 + 8i.
                        const double m = std::hypot(f.re, f.im);
                        if (options_.maxGain && m > *options_.maxGain) {
                            f = {f.re * (*options_.maxGain / m), f.im * (*options_.maxGain / m)};
                            largest = std::max(largest, *options_.maxGain);
                        } else if (std::isfinite(m)) {
                            largest = std::max(largest, m);
                        }
                        SpectrumBin& b = strip[j * w + c];
                        const SpectrumBin v = b;
                        b = {(v.re * f.re - v.im * f.im) * norm, (v.im * f.re + v.re * f.im) * norm};
                    }
            }
            // Only the grid's own rows are copied back, and the extensions and zeros are dropped.
            // The whole strip was gathered before this, so overwriting the rows cannot disturb the
            // mirrored rows it was built from.
            fftw_execute_dft(plans.columnInverse, stripData.get(), stripData.get());
            for (std::size_t r = 0; r < ny; ++r)
                std::copy(strip + (e + r) * w, strip + (e + r) * w + width, bin(r, c0));
        }
        // Each block tracks its own largest gain and merges it once, so the lock is not taken for
        // every bin.
        const std::lock_guard<std::mutex> lock(gainMutex);
        info.largestGain = std::max(info.largestGain, largest);
    });

    // Back along x; the plane through the chain: its level and gradient by
    // the chain's gain at k = 0, and a derivative's constant from its
    // gradient; the holes again.
    const TrendRule trend = chainTrend(chain, options_.maxGain, options_.direction);
    // The plane never went through the spectrum, so the chain's effect on it is added here by
    // itself. A derivative turns a sloping plane into a constant, which depends on the slope along
    // the chosen azimuth.
    const double constant = trend.slopePerInterval * gradientAlong(info, options_.direction);
    byRows(ny, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            double* base = data_ + r * stride;
            fftw_execute_dft_c2r(plans.rowInverse, reinterpret_cast<fftw_complex*>(base), base);
            double* z = row(r);
            for (std::size_t c = 0; c < nx; ++c)
                z[c] = hole(r, c) ? NAN : z[c] + trend.gain * planeAt(nx, ny, dx_, dy_, info, r, c) + constant;
        }
    });
    // Written last, so a call that ends in an exception leaves the caller's record as it was.
    if (infoOut) *infoOut = info;
}

namespace {

// The transform of grid into out (nx ny values), which may be grid.z itself.
void transformInto(const GridValues& grid, double* out, std::span<const KernelSettings> chain,
                   const GridTransformOptions& options, GridRunInfo* info)
{
    // The values are copied into the buffer before out is written, and out is written only after
    // the transform has succeeded. That is why out may be grid.z, and why a failed run in place
    // leaves the grid's values as they were.
    checkGrid(grid);
    GridBuffer buffer(grid.nx, grid.ny, grid.dx, grid.dy, options);
    for (std::size_t r = 0; r < grid.ny; ++r) std::copy_n(grid.z.data() + r * grid.nx, grid.nx, buffer.row(r));
    buffer.transform(chain, info);
    for (std::size_t r = 0; r < grid.ny; ++r) std::copy_n(buffer.row(r), grid.nx, out + r * grid.nx);
}

}  // namespace

std::vector<double> transformGrid(const GridValues& grid, std::span<const KernelSettings> chain,
                                  const GridTransformOptions& options, GridRunInfo* info)
{
    std::vector<double> out(grid.z.size());
    transformInto(grid, out.data(), chain, options, info);
    return out;
}

void transformGridInPlace(GridValues& grid, std::span<const KernelSettings> chain, const GridTransformOptions& options,
                          GridRunInfo* info)
{
    transformInto(grid, grid.z.data(), chain, options, info);
}

RadialSpectrum radialSpectrum(const GridValues& grid, unsigned threads)
{
    checkGrid(grid);
    GridRunInfo info;
    fitPlane(grid, info);
    const std::size_t nx = grid.nx, ny = grid.ny;
    // Works on a copy, as the plane removal and the filling change values; the caller's grid is
    // const and keeps its holes.
    GridValues g{nx, ny, grid.dx, grid.dy, grid.z};
    for (std::size_t r = 0; r < ny; ++r)
        for (std::size_t c = 0; c < nx; ++c) g.z[r * nx + c] -= planeAt(grid, info, r, c);
    fillHoles(g);
    const std::size_t columns = nx / 2 + 1, stride = 2 * columns;
    Doubles data = allocate(stride * ny);
    PlanPair plans(data.get(), nx, ny, threads);
    double windowPower = 0;
    for (std::size_t r = 0; r < ny; ++r) {
        // A sine-squared window in each direction brings the edges to zero, which takes the place
        // of the extension used for filtering: 5 rows get weights 0, 0.5, 1, 0.5, 0. The sum of
        // the squared weights is kept to make up for the power the window removes.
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
    // The ring width is the coarser of the two wavenumber steps, and the rings stop at the lower
    // of the two Nyquist wavenumbers, where circles still fit the spectrum. With 101 x 100 cells
    // of 10 x 20 m, dk is 2 pi / 1010, kMax is pi / 20, and kMax / dk = 25.25 gives 25 rings.
    const double dk = std::max(dkx, dky);
    const double kMax = std::min(std::numbers::pi / grid.dx, std::numbers::pi / grid.dy);
    const auto rings = static_cast<std::size_t>(kMax / dk);
    std::vector<double> sum(rings + 1, 0.0);
    std::vector<std::size_t> count(rings + 1, 0);
    for (std::size_t r = 0; r < ny; ++r) {
        // Rows past the middle hold negative wavenumbers: for ny = 6 the rows stand for 0, 1, 2,
        // 3, -2, -1. The casts to signed come before the subtraction, which would wrap if
        // unsigned.
        const double ky = static_cast<double>(r <= ny / 2 ? static_cast<long long>(r)
                                                          : static_cast<long long>(r) - static_cast<long long>(ny)) *
                          dky;
        for (std::size_t c = 0; c < columns; ++c) {
            const double kx = static_cast<double>(c) * dkx;
            const auto ring = static_cast<std::size_t>(std::llround(std::hypot(kx, ky) / dk));
            // Ring 0 holds the mean level and is left out, as are the corners of the spectrum
            // beyond the last full ring.
            if (ring == 0 || ring > rings) continue;
            const double re = data[r * stride + 2 * c], im = data[r * stride + 2 * c + 1];
            sum[ring] += re * re + im * im;
            ++count[ring];
        }
    }
    RadialSpectrum out;
    PowerSpectrum ps;
    // The rings are presented to estimateCutoff as the spectrum of a line whose Nyquist wavenumber
    // is kMax. In the example of 25 rings up to pi / 20, that is a line of 50 samples at 20 m.
    ps.interval = std::numbers::pi / kMax;
    ps.samples = 2 * rings;
    const double normal = grid.dx * grid.dy / (4 * std::numbers::pi * std::numbers::pi * windowPower);
    for (std::size_t i = 1; i <= rings; ++i) {
        // A ring that no bin fell into is skipped rather than given as zero power, so the
        // wavenumbers returned need not be evenly spaced.
        if (count[i] == 0) continue;
        out.wavenumber.push_back(static_cast<double>(i) * dk);
        out.power.push_back(sum[i] / static_cast<double>(count[i]) * normal);
    }
    ps.wavenumber = out.wavenumber;
    ps.power = out.power;
    ps.powerError.assign(ps.power.size(), 0.0);
    ps.degreesOfFreedom = 2;
    // With fewer than 8 rings no cutoff is estimated; the spectrum is still returned, and reason
    // says why the cutoff is missing.
    if (ps.power.size() >= 8) {
        const NoiseCutoff cut = estimateCutoff(ps);
        out.cutoffWavelength = cut.wavelength;
        out.reason = cut.reason;
    } else {
        out.reason = "the grid is too small for a spectrum";
    }
    return out;
}

KernelSettings gridLowPass(double wavelength, double order, double dx, double dy)
{
    // Two cells of the coarser spacing are the shortest wavelength the grid resolves in both
    // directions: cells of 10 x 25 m refuse anything under 50 m, while 50 m itself passes.
    const double shortest = 2.0 * std::max(dx, dy);
    if (wavelength < shortest)
        throw InputError("`lowpass`: a cut-off of " + formatNumber(wavelength) + " m is shorter than two cells (" +
                         formatNumber(shortest) + " m)");
    KernelSettings low;
    low.code = ButterworthLowPass;
    low.butterworthCutoff = kTwoPi / wavelength;
    low.butterworthOrder = order;
    return low;
}

std::string gridResultUnit(bool filter, std::span<const TransformType> codes, const std::string& gridUnit)
{
    // The order of the tests matters: filter decides before the codes are looked at, and the two
    // pseudo transforms give their own unit only when they stand alone. Continuation and
    // Butterworth steps keep the grid's unit in any number, and so does an empty list, for which
    // all_of is true. Other chains get an empty unit.
    if (filter || (codes.size() == 1 && codes.front() == PseudoMagnetic)) return "nT";
    if (codes.size() == 1 && codes.front() == PseudoGravity) return "mGal";
    if (std::all_of(codes.begin(), codes.end(), [](TransformType c) {
            return c == Continuation || c == ButterworthLowPass || c == ButterworthHighPass;
        }))
        return gridUnit;
    return "";
}

}  // namespace brisandel
