// The grid factors against the profile kernel: every bin of a grid's half
// spectrum must carry FilterSpectrum's factor at that bin's |k| on a line
// along the wavevector's azimuth (codes 21 and 31 along their own direction).
#include "FilterGrid.h"
#include "KernelArguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using kerneltest::KernelArguments;

// One parameter set of the suite. Declinations and inclinations are in degrees. The entries of
// kDirections leave code at 0 as a placeholder, and everyCase() fills it in.
struct Case {
    const char* name;
    std::int32_t code;
    double fieldDeclination;
    double fieldInclination;
    std::int32_t magMode;
    double magDeclination;
    double magInclination;
};

const std::int32_t kAllCodes[] = {11, 21, 22, 31, 32, 41, 42, 51, 52, 61, 62, 71, 72, 81, 82};

// Field and magnetization directions: mid northern latitudes, the southern
// hemisphere, low latitudes, and a remanent magnetization of its own.
const Case kDirections[] = {
    {"north", 0, 10.0, 60.0, 1, 0.0, 0.0},   {"south", 0, -15.0, -55.0, 1, 0.0, 0.0},
    {"low", 0, 3.0, 8.0, 1, 0.0, 0.0},       {"remanent", 0, 25.0, 40.0, 2, -140.0, -30.0},
    {"vertical", 0, 0.0, 90.0, 1, 0.0, 0.0},
};

// Crosses each direction with each code: 5 directions by 15 codes give 75 cases.
std::vector<Case> everyCase()
{
    std::vector<Case> cases;
    for (const Case& d : kDirections)
        for (const std::int32_t code : kAllCodes) {
            Case c = d;
            c.code = code;
            cases.push_back(c);
        }
    return cases;
}

// Degrees per radian: multiply to get degrees, divide to get radians.
constexpr double kDegree = 180.0 / std::numbers::pi;

// The profile kernel's factor at signed wavenumber k on a line of the given
// azimuth: an 8-bin line whose bin 1 holds k = dk = |k| (bin 7 for k < 0).
SpectrumBin profileFactor(std::int32_t code, KernelArguments a, double azimuth, double k)
{
    const std::int32_t n = 8;
    // Unit input makes each output bin equal to the factor itself.
    std::vector<SpectrumBin> in(n, SpectrumBin{1.0, 0.0}), out(n);
    a.lineAzimuth = azimuth;
    // The bin spacing of an n-point line is 2 pi / (n * interval), so this interval puts |k|
    // exactly on bin 1. For k = 0.01 it is 2 pi / 0.08, about 78.5. A zero k would divide by zero,
    // so it takes any valid interval and reads bin 0, which holds k = 0 whatever the spacing.
    a.sampleInterval = k == 0.0 ? 1.0 : 2.0 * std::numbers::pi / (n * std::fabs(k));
    kerneltest::runKernel(code, a, in.data(), n, out.data());
    return out[k == 0.0 ? 0 : (k > 0.0 ? 1 : n - 1)];
}

class GridMatchesProfile : public ::testing::TestWithParam<Case> {};

TEST_P(GridMatchesProfile, EveryBin)
{
    const Case& c = GetParam();
    KernelArguments a;
    a.fieldVector = {50000.0, c.fieldDeclination, c.fieldInclination};
    a.magVector = {1.0, c.magDeclination, c.magInclination};
    a.magMode = c.magMode;
    a.continuationBase = 30.0;  // upward by 35 m from depthTop -5
    a.butterworthCutoff = 0.01;

    // Shared values are copied from a, so both kernels see the same arguments; a new argument must
    // be set on both sides.
    GridFilterSettings s;
    s.filterType = c.code;
    s.fieldVector = a.fieldVector;
    s.magVector = a.magVector;
    s.auxVector = a.auxVector;
    s.magMode = a.magMode;
    s.continuationBase = a.continuationBase;
    // Code 21 is compared at order 1, the others at the 1.5 from KernelArguments. The order is
    // copied back into a below, before profileFactor reads it.
    s.derivativeOrder = c.code == 21 ? 1.0 : a.derivativeOrder;
    s.butterworthOrder = a.butterworthOrder;
    s.butterworthCutoff = a.butterworthCutoff;
    s.depthTop = a.depthTop;
    s.depthBottom = a.depthBottom;
    s.density = a.density;
    s.magnetization = a.magnetization;
    s.derivativeAzimuth = 65.0;
    a.derivativeOrder = s.derivativeOrder;

    // Odd and even sizes, unequal spacings: both Nyquist cases, both axes.
    const std::int32_t nx = 11, ny = 10;
    const double dx = 40.0, dy = 25.0;
    // Half spectrum: only columns with kx >= 0 are stored, here 11 / 2 + 1 = 6.
    const std::int32_t columns = nx / 2 + 1;
    std::vector<SpectrumBin> in(static_cast<std::size_t>(ny * columns), SpectrumBin{1.0, 0.0});
    std::vector<SpectrumBin> out(in.size());
    FilterGridSpectrum(s, in.data(), out.data(), nx, ny, dx, dy, 0, ny);

    const double az = s.derivativeAzimuth / kDegree;
    for (std::int32_t r = 0; r < ny; ++r)
        for (std::int32_t col = 0; col < columns; ++col) {
            const double kx = col * 2.0 * std::numbers::pi / (nx * dx);
            // Rows wrap to negative wavenumbers past the middle: with ny = 10, row 4 is +4, row 6
            // is -4 and row 9 is -1. The Nyquist row 5 counts as positive, which matters wherever
            // a factor depends on the sign of k.
            const double ky = (r <= ny / 2 ? r : r - ny) * 2.0 * std::numbers::pi / (ny * dy);
            const double absK = std::hypot(kx, ky);
            // With kx as the first argument the angle runs from the y axis towards x: kx > 0 with
            // ky = 0 gives 90 degrees. At the zero bin atan2 returns 0.
            const double azimuth = std::atan2(kx, ky) * kDegree;
            // Signed projection of the wavevector on the derivative direction. It is negative for
            // row 9, column 0, for instance, and profileFactor then reads bin 7.
            const double along = kx * std::sin(az) + ky * std::cos(az);
            SpectrumBin want;
            if (c.code == 21) {
                want = profileFactor(c.code, a, s.derivativeAzimuth, along);
            } else {
                want = profileFactor(c.code, a, azimuth, absK);
                // Code 31 is the factor at the full |k| times the cosine between wavevector and
                // derivative direction. The zero bin is left unscaled, since along / absK would be
                // 0 / 0 there.
                if (c.code == 31 && absK > 0.0) {
                    want.re *= along / absK;
                    want.im *= along / absK;
                }
            }
            const SpectrumBin got = out[static_cast<std::size_t>(r * columns + col)];
            // The tolerance is relative for factors above 1 and absolute below, so tiny or zero
            // factors don't demand an impossible match.
            const double scale = std::max(1.0, std::hypot(want.re, want.im));
            EXPECT_NEAR(got.re, want.re, 1e-12 * scale) << "row " << r << " column " << col;
            EXPECT_NEAR(got.im, want.im, 1e-12 * scale) << "row " << r << " column " << col;
            // The single-bin function must agree with the array path at the same wavenumbers.
            const SpectrumBin one = GridFactor(s, kx, ky);
            EXPECT_NEAR(one.re, got.re, 1e-12 * scale);
            EXPECT_NEAR(one.im, got.im, 1e-12 * scale);
        }
}

INSTANTIATE_TEST_SUITE_P(EveryCodeAndDirection, GridMatchesProfile, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Names such as north_11 are unique because each direction meets each
                             // code once; GoogleTest rejects duplicates.
                             return std::string(info.param.name) + "_" + std::to_string(info.param.code);
                         });

// Only the rows asked for are written, so threads can share a spectrum.
TEST(GridKernel, WritesOnlyItsRows)
{
    GridFilterSettings s;
    s.filterType = 22;
    const std::int32_t nx = 8, ny = 6, columns = nx / 2 + 1;
    std::vector<SpectrumBin> in(static_cast<std::size_t>(ny * columns), SpectrumBin{1.0, 1.0});
    std::vector<SpectrumBin> out(in.size(), SpectrumBin{-7.0, -7.0});
    // The pointers address the first requested row, not row 0, and the row range is half open: 2
    // and 3 are written, 4 is not.
    FilterGridSpectrum(s, in.data() + 2 * columns, out.data() + 2 * columns, nx, ny, 10.0, 10.0, 2, 4);
    // One row on its own buffer carries that row's factors.
    std::vector<SpectrumBin> row(static_cast<std::size_t>(columns), SpectrumBin{1.0, 1.0});
    // Input and output are the same buffer here, so this also covers filtering in place.
    FilterGridSpectrum(s, row.data(), row.data(), nx, ny, 10.0, 10.0, 3, 4);
    for (std::int32_t col = 0; col < columns; ++col) EXPECT_EQ(row[col].re, out[3 * columns + col].re);
    for (std::int32_t r = 0; r < ny; ++r)
        for (std::int32_t col = 0; col < columns; ++col) {
            const SpectrumBin b = out[static_cast<std::size_t>(r * columns + col)];
            if (r < 2 || r >= 4)
                EXPECT_EQ(b.re, -7.0);
            else
                EXPECT_NE(b.re, -7.0);
        }
}

// A strip of columns gets the whole spectrum's factors bin for bin, and
// nothing outside it is written.
TEST(GridKernel, ColumnStripsMatchTheWholeSpectrum)
{
    GridFilterSettings s;
    s.filterType = 42;
    s.fieldVector = {50000.0, 10.0, 60.0};
    s.magVector = {1.0, -20.0, 45.0};
    s.magMode = 2;
    const std::int32_t nx = 10, ny = 7, columns = nx / 2 + 1;
    std::vector<SpectrumBin> whole(static_cast<std::size_t>(ny * columns), SpectrumBin{1.0, 0.5});
    FilterGridSpectrum(s, whole.data(), whole.data(), nx, ny, 30.0, 20.0, 0, ny);
    const std::int32_t width = 4;
    // With 6 columns and width 4 the strips start at 0 and 4. The second spans columns 4 to 7, so
    // its last two lie beyond the half spectrum.
    for (std::int32_t left = 0; left < columns; left += width) {
        // Each row has one extra guard column holding -7, which makes the row stride, 5, differ
        // from the strip width.
        std::vector<SpectrumBin> strip(static_cast<std::size_t>(ny * (width + 1)), SpectrumBin{-7.0, -7.0});
        for (std::int32_t r = 0; r < ny; ++r)
            for (std::int32_t c = 0; c < width; ++c) strip[static_cast<std::size_t>(r * (width + 1) + c)] = {1.0, 0.5};
        FilterGridBlock(s, strip.data(), strip.data(), nx, ny, 30.0, 20.0, 0, ny, left, left + width, width + 1);
        for (std::int32_t r = 0; r < ny; ++r)
            for (std::int32_t c = 0; c <= width; ++c) {
                const SpectrumBin b = strip[static_cast<std::size_t>(r * (width + 1) + c)];
                if (c == width || left + c >= columns) {
                    // The guard keeps its -7, while columns beyond the half spectrum keep the
                    // input's 1.0, because the strip is filtered in place.
                    EXPECT_EQ(b.re, c == width ? -7.0 : 1.0) << r << " " << c;
                    continue;
                }
                const SpectrumBin w = whole[static_cast<std::size_t>(r * columns + left + c)];
                EXPECT_EQ(b.re, w.re) << r << " " << left + c;
                EXPECT_EQ(b.im, w.im) << r << " " << left + c;
            }
    }
}

}  // namespace
