// FilterGridSpectrum: the profile factors of KernelMath.h at each bin's |k|,
// with the directions projected onto the bin's wavevector.
#include "FilterGrid.h"

#include "KernelMath.h"

#include <cmath>
#include <cstdint>

namespace {

// A unit direction in grid axes: x east, y north, z down.
struct UnitDirection {
    double x;
    double y;
    double z;
};

// Angles run clockwise from north, so east takes the sine and north the cosine: declination 90,
// inclination 0 gives x = 1 and y, z = 0 to rounding.
UnitDirection UnitOf(const GeoVector& v)
{
    const double d = v.declination / kDegreesPerRadian;
    const double i = v.inclination / kDegreesPerRadian;
    return {std::cos(i) * std::sin(d), std::cos(i) * std::cos(d), std::sin(i)};
}

// The direction as a profile along the horizontal unit vector (ux, uy): the
// along-line part V.u, the vertical part V.z.
ProfileDirection Along(const UnitDirection& v, double ux, double uy) { return {v.x * ux + v.y * uy, 0.0, v.z}; }

// The settings resolved once per call, so the trigonometry of the directions is not repeated at
// every bin.
struct Run {
    std::int32_t code;
    UnitDirection field;
    UnitDirection mag;
    UnitDirection aux;
    std::int32_t magMode;
    double height;
    double order;
    double butterworthOrder;
    double cutoff;
    double top;
    double bottom;
    ComplexValue poisson;
    double dxUnit;  // the derivative's direction, east part
    double dyUnit;  // north part
};

Run Prepare(const GridFilterSettings& s)
{
    Run r{};
    r.code = s.filterType;
    r.field = UnitOf(s.fieldVector);
    // Only mode 2 reads magVector; any other mode copies the field's direction, so Factor can use
    // mag without testing the mode.
    r.mag = s.magMode == 2 ? UnitOf(s.magVector) : r.field;
    r.aux = UnitOf(s.auxVector);
    r.magMode = s.magMode;
    // Positive height means downward continuation, which amplifies short wavelengths.
    r.height = s.depthTop - s.continuationBase;
    r.order = s.derivativeOrder;
    r.butterworthOrder = s.butterworthOrder;
    r.cutoff = s.butterworthCutoff;
    r.top = s.depthTop;
    r.bottom = s.depthBottom;
    r.poisson = {PoissonRatio(s.density, s.magnetization), 0.0};
    const double a = s.derivativeAzimuth / kDegreesPerRadian;
    r.dxUnit = std::sin(a);
    r.dyUnit = std::cos(a);
    return r;
}

// The factor at (kx, ky); absK = |k|. Bin 1 of the profile kernel is k = 0.
ComplexValue Factor(const Run& r, double kx, double ky, double absK)
{
    // The profile factors recognise k = 0 by bin index 1, not by the wavenumber, so any other bin
    // passes as 2. The fixed direction (0, 1) avoids 0 / 0, which would put NaN into the
    // projections.
    const bool zero = absK == 0.0;
    const std::int32_t bin = zero ? 1 : 2;
    const double ux = zero ? 0.0 : kx / absK;
    const double uy = zero ? 1.0 : ky / absK;
    const double k = absK;  // the profile's k > 0 along the wavevector
    switch (r.code) {
    case Continuation:
        if (zero) return {1.0, 0.0};
        return ContinuationFactor(absK, r.height);
    // This takes the signed component k . d, not |k|: with kx = 3, ky = 4 and azimuth 90 it is
    // about 3, and it turns negative when the wavevector points away from d.
    case AlongLineDerivative: return AlongLineDerivativeFactor(bin, kx * r.dxUnit + ky * r.dyUnit, r.order);
    case VerticalDerivative: return VerticalDerivativeFactor(absK, r.order);
    case HorizontalComponent: {
        const ComplexValue f = FieldComponentFactor(Along(r.field, ux, uy), bin, k, 1);
        // The profile factor is the component along the wavevector; the cosine between wavevector
        // and d turns it towards d, 0.6 for kx = 3, ky = 4 and azimuth 90.
        return TimesReal(f, ux * r.dxUnit + uy * r.dyUnit);
    }
    case VerticalComponent: return FieldComponentFactor(Along(r.field, ux, uy), bin, k, 2);
    case ReduceToPoleInduced:
    case ReduceToPoleArbitrary:
        return ReduceToPoleFactor(Along(r.field, ux, uy), Along(r.mag, ux, uy), bin, k,
                                  r.code == ReduceToPoleInduced ? 1 : 2);
    case ReduceToEquatorInduced:
    case ReduceToEquatorArbitrary:
        return ReduceToEquatorFactor(Along(r.field, ux, uy), Along(r.mag, ux, uy), Along(r.aux, ux, uy), bin, k,
                                     r.code == ReduceToEquatorInduced ? 1 : 2);
    case PseudoGravity:
        // The theta helpers take no bin index, so k = 0 must be caught here, before the division
        // by |k|.
        if (zero) return {0.0, 0.0};
        // The sign argument stays +1 because the wavevector's sense is already in (ux, uy): at -k
        // the along-line parts change sign.
        return PseudoGravityFromTheta(
            FieldMagnetizationTheta(Along(r.field, ux, uy), Along(r.mag, ux, uy), r.magMode, 1.0), absK, r.poisson);
    case PseudoMagnetic:
        if (zero) return {0.0, 0.0};
        return PseudoMagneticFromTheta(
            FieldMagnetizationTheta(Along(r.field, ux, uy), Along(r.mag, ux, uy), r.magMode, 1.0), absK, r.poisson);
    case MagneticLayer:
        // The magnetization comes before the field here, unlike in the calls above.
        return MagneticLayerFactor(Along(r.mag, ux, uy), Along(r.field, ux, uy), bin, k, absK, r.top, r.bottom);
    case GravityLayer: return GravityLayerFactor(bin, absK, r.top, r.bottom);
    case ButterworthLowPass:
    case ButterworthHighPass:
        return ButterworthFactor(absK, r.cutoff, r.butterworthOrder, r.code == ButterworthHighPass ? 1 : 0);
    default: return {0.0, 0.0};
    }
}

}  // namespace

// Every call prepares the settings again, so whole blocks are cheaper through FilterGridBlock.
SpectrumBin GridFactor(const GridFilterSettings& settings, double kx, double ky)
{
    const ComplexValue f = Factor(Prepare(settings), kx, ky, std::sqrt(kx * kx + ky * ky));
    return {f.re, f.im};
}

void FilterGridSpectrum(const GridFilterSettings& settings, const SpectrumBin* spectrumIn, SpectrumBin* spectrumOut,
                        std::int32_t nx, std::int32_t ny, double dx, double dy, std::int32_t rowBegin,
                        std::int32_t rowEnd)
{
    if (nx < 1 || ny < 1) return;
    const std::int32_t columns = nx / 2 + 1;
    const std::int32_t first = rowBegin < 0 ? 0 : rowBegin;
    // Whole rows are a block whose stride equals its width, for example 5 bins for nx = 8.
    FilterGridBlock(settings, spectrumIn, spectrumOut, nx, ny, dx, dy, first, rowEnd, 0, columns, columns);
}

void FilterGridBlock(const GridFilterSettings& settings, const SpectrumBin* spectrumIn, SpectrumBin* spectrumOut,
                     std::int32_t nx, std::int32_t ny, double dx, double dy, std::int32_t rowBegin, std::int32_t rowEnd,
                     std::int32_t columnBegin, std::int32_t columnEnd, std::int64_t rowStride)
{
    if (nx < 1 || ny < 1) return;
    const Run run = Prepare(settings);
    const std::int32_t columns = nx / 2 + 1;
    const double dkx = kTwoPi / (static_cast<double>(nx) * dx);
    const double dky = kTwoPi / (static_cast<double>(ny) * dy);
    // Starts below 0 and ends past the grid are clamped; the pointers then address the first bin
    // of the clamped block.
    const std::int32_t first = rowBegin < 0 ? 0 : rowBegin;
    const std::int32_t left = columnBegin < 0 ? 0 : columnBegin;
    const std::int32_t right = columnEnd < columns ? columnEnd : columns;
    for (std::int32_t row = first; row < rowEnd && row < ny; ++row) {
        // Rows past ny / 2 hold negative wavenumbers: for ny = 6, rows 0 to 5 give 0, 1, 2, 3, -2,
        // -1.
        const std::int32_t kyIndex = row <= ny / 2 ? row : row - ny;
        const double ky = static_cast<double>(kyIndex) * dky;
        // Subtracting left here lets the inner loop index with the grid column c. The 64-bit
        // product keeps large grids from overflowing.
        const std::int64_t base = static_cast<std::int64_t>(row - first) * rowStride - left;
        for (std::int64_t c = left; c < right; ++c) {
            const double kx = static_cast<double>(c) * dkx;
            const ComplexValue f = Factor(run, kx, ky, std::sqrt(kx * kx + ky * ky));
            // The multiplication by 1 + j0 matches FilterSpectrum, where an infinite part of f
            // makes the other part NaN. GridFactor returns f without this step.
            spectrumOut[base + c] = Product(spectrumIn[base + c], TimesReal(f, 1.0));
        }
    }
}
