// FilterSpectrum: run setup, the wavenumber grid and one loop per transform.
//
// Each transform is a small type whose First() gives the factor of bin 1 (and
// does that bin's set-up) and whose At() gives the factor of a later bin.
// The loop is a template over it, so there is no dispatch inside the loop and
// what depends only on the run (the projected directions, the scales, the
// sign-only factors, the prepared Poisson divisor) is worked out once. Every
// factor is still the exact sequence of operations of its evaluation in
// KernelMath.h; the tests compare the two bit for bit.
#include "FilterSpectrum.h"

#include "KernelMath.h"

#include <cmath>
#include <cstdint>

namespace {

struct Grid {
    std::int32_t n;
    std::int32_t nyq;
    double dk;
};

// out = R * in with R = f * (1 + j0): the running factor goes through the
// plain product once more, so an infinite part of f makes the other part of
// R NaN. in is read before out is written, so in may be out.
inline void ApplyFactor(const ComplexValue& f, const SpectrumBin* in, SpectrumBin* out)
{
    const double rRe = f.re * 1.0 - f.im * 0.0;
    const double rIm = f.im * 1.0 + f.re * 0.0;
    const double inRe = in->re;
    const double inIm = in->im;
    out->re = inRe * rRe - rIm * inIm;
    out->im = rRe * inIm + inRe * rIm;
}

template <class Transform>
void RunBins(Transform& transform, const SpectrumBin* spectrumIn, SpectrumBin* spectrumOut, const Grid& grid)
{
    const std::int32_t n = grid.n;
    {
        const double k = static_cast<double>(WavenumberIndex(1, n, grid.nyq)) * grid.dk;
        ApplyFactor(transform.First(k, std::fabs(k)), spectrumIn, spectrumOut);
    }
    // Two stretches, non-negative and then negative indices, so that the
    // index needs no test inside either loop.
    const std::int32_t lastPositive = grid.nyq < n ? grid.nyq : n;
    for (std::int32_t i = 2; i <= lastPositive; ++i) {
        const double k = static_cast<double>(i - 1) * grid.dk;
        ApplyFactor(transform.At(i, k, std::fabs(k)), spectrumIn + (i - 1), spectrumOut + (i - 1));
    }
    for (std::int32_t i = lastPositive + 1; i <= n; ++i) {
        const double k = static_cast<double>(i - n - 1) * grid.dk;
        ApplyFactor(transform.At(i, k, std::fabs(k)), spectrumIn + (i - 1), spectrumOut + (i - 1));
    }
}

// An unlisted code leaves the running factor at its start value (0, 0).
struct UnlistedTransform {
    ComplexValue First(double, double) const { return {0.0, 0.0}; }
    ComplexValue At(std::int32_t, double, double) const { return {0.0, 0.0}; }
};

struct ContinuationTransform {
    double depthTop;
    double continuationBase;
    double height = 0.0;
    ComplexValue First(double, double)
    {
        height = depthTop - continuationBase;
        return {1.0, 0.0};
    }
    ComplexValue At(std::int32_t, double, double absK) const { return ContinuationFactor(absK, height); }
};

struct AlongLineDerivativeTransform {
    double order;
    ComplexValue First(double k, double) const { return AlongLineDerivativeFactor(1, k, order); }
    ComplexValue At(std::int32_t i, double k, double) const { return AlongLineDerivativeFactor(i, k, order); }
};

struct VerticalDerivativeTransform {
    double order;
    ComplexValue First(double, double absK) const { return VerticalDerivativeFactor(absK, order); }
    ComplexValue At(std::int32_t, double, double absK) const { return VerticalDerivativeFactor(absK, order); }
};

// Codes 31 to 52: after bin 1 the factor depends on the bin only through the
// sign of k, so both values are evaluated once.
struct SignOnlyTransform {
    ComplexValue positive;
    ComplexValue negative;
    ComplexValue First(double, double) const { return {0.0, 0.0}; }
    ComplexValue At(std::int32_t, double k, double) const { return SignOf(k) > 0.0 ? positive : negative; }
};

struct PseudoGravityTransform {
    ComplexValue thetaPositive;
    ComplexValue thetaNegative;
    double density;
    double magnetization;
    ComplexValue pseudoGravityScale{0.0, 0.0};
    ComplexValue First(double, double)
    {
        pseudoGravityScale = {PoissonRatio(density, magnetization), 0.0};
        return {0.0, 0.0};
    }
    ComplexValue At(std::int32_t, double k, double absK) const
    {
        return PseudoGravityFromTheta(SignOf(k) > 0.0 ? thetaPositive : thetaNegative, absK, pseudoGravityScale);
    }
};

// The divisor (S, 0) is the same at every bin; its kind is a template
// argument so that the loop carries no branch for it.
template <DivisorKind kind>
struct PseudoMagneticTransform {
    ComplexValue thetaPositive;
    ComplexValue thetaNegative;
    PreparedDivisor pseudoMagScale;
    ComplexValue First(double, double) const { return {0.0, 0.0}; }
    ComplexValue At(std::int32_t, double k, double absK) const
    {
        const ComplexValue p = PseudoMagneticNumerator(SignOf(k) > 0.0 ? thetaPositive : thetaNegative, absK);
        return DivideByPrepared<kind>(p, pseudoMagScale);
    }
};

struct MagneticLayerTransform {
    ProfileDirection mag;
    ProfileDirection field;
    double depthTop;
    double depthBottom;
    ComplexValue First(double k, double absK) const
    {
        return MagneticLayerFactor(mag, field, 1, k, absK, depthTop, depthBottom);
    }
    ComplexValue At(std::int32_t i, double k, double absK) const
    {
        return MagneticLayerFactor(mag, field, i, k, absK, depthTop, depthBottom);
    }
};

struct GravityLayerTransform {
    double depthTop;
    double depthBottom;
    ComplexValue First(double, double absK) const { return GravityLayerFactor(1, absK, depthTop, depthBottom); }
    ComplexValue At(std::int32_t i, double, double absK) const
    {
        return GravityLayerFactor(i, absK, depthTop, depthBottom);
    }
};

struct ButterworthTransform {
    double cutoff;
    double order;
    std::int32_t highPass;
    ComplexValue First(double, double absK) const { return ButterworthFactor(absK, cutoff, order, highPass); }
    ComplexValue At(std::int32_t, double, double absK) const
    {
        return ButterworthFactor(absK, cutoff, order, highPass);
    }
};

template <class Evaluate>
SignOnlyTransform SignOnly(Evaluate evaluate)
{
    // SignOf(+1) = +1 and SignOf(-1) = -1: any k of that sign gives the same bits.
    return {evaluate(1.0), evaluate(-1.0)};
}

}  // namespace

void FilterSpectrum(const GeoVector& fieldVector,
                    const GeoVector& magVector,
                    const std::int32_t& filterType,
                    const SpectrumBin* spectrumIn,
                    std::int32_t binCount,
                    const GeoVector& auxVector,
                    std::int32_t magMode,
                    SpectrumBin* spectrumOut,
                    double sampleInterval,
                    double lineAzimuth,
                    double continuationBase,
                    double derivativeOrder,
                    double butterworthOrder,
                    double butterworthCutoff,
                    double depthTop,
                    double depthBottom,
                    double density,
                    double magnetization)
{
    const std::int32_t n = binCount;
    const std::int32_t nyq = n / 2 + 1;
    // With n = 0 dk is infinite or NaN; nothing reads it then.
    const double dk = kTwoPi / (static_cast<double>(n) * sampleInterval);
    const ProfileDirection field =
        ProjectDirection(fieldVector.declination, fieldVector.inclination, lineAzimuth);
    const ProfileDirection mag = magMode == 2
                                     ? ProjectDirection(magVector.declination, magVector.inclination, lineAzimuth)
                                     : field;
    const ProfileDirection aux = ProjectDirection(auxVector.declination, auxVector.inclination, lineAzimuth);
    if (n < 1)
        return;

    const Grid grid{n, nyq, dk};
    const std::int32_t code = filterType;
    switch (code) {
    case Continuation: {
        ContinuationTransform t{depthTop, continuationBase};
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    case AlongLineDerivative: {
        AlongLineDerivativeTransform t{derivativeOrder};
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    case VerticalDerivative: {
        VerticalDerivativeTransform t{derivativeOrder};
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    case HorizontalComponent:
    case VerticalComponent: {
        const std::int32_t variant = code == HorizontalComponent ? 1 : 2;
        SignOnlyTransform t = SignOnly([&](double k) { return FieldComponentFactor(field, 2, k, variant); });
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    case ReduceToPoleInduced:
    case ReduceToPoleArbitrary: {
        const std::int32_t variant = code == ReduceToPoleInduced ? 1 : 2;
        SignOnlyTransform t = SignOnly([&](double k) { return ReduceToPoleFactor(field, mag, 2, k, variant); });
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    case ReduceToEquatorInduced:
    case ReduceToEquatorArbitrary: {
        const std::int32_t variant = code == ReduceToEquatorInduced ? 1 : 2;
        SignOnlyTransform t =
            SignOnly([&](double k) { return ReduceToEquatorFactor(field, mag, aux, 2, k, variant); });
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    case PseudoGravity: {
        PseudoGravityTransform t{FieldMagnetizationTheta(field, mag, magMode, 1.0),
                                 FieldMagnetizationTheta(field, mag, magMode, -1.0), density, magnetization};
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    case PseudoMagnetic: {
        const ComplexValue thetaPositive = FieldMagnetizationTheta(field, mag, magMode, 1.0);
        const ComplexValue thetaNegative = FieldMagnetizationTheta(field, mag, magMode, -1.0);
        const PreparedDivisor scale = PrepareDivisor({PoissonRatio(density, magnetization), 0.0});
        switch (scale.kind) {
        case DivisorKind::RealDominant: {
            PseudoMagneticTransform<DivisorKind::RealDominant> t{thetaPositive, thetaNegative, scale};
            RunBins(t, spectrumIn, spectrumOut, grid);
            return;
        }
        case DivisorKind::ImagDominant: {
            PseudoMagneticTransform<DivisorKind::ImagDominant> t{thetaPositive, thetaNegative, scale};
            RunBins(t, spectrumIn, spectrumOut, grid);
            return;
        }
        case DivisorKind::Invalid: {
            PseudoMagneticTransform<DivisorKind::Invalid> t{thetaPositive, thetaNegative, scale};
            RunBins(t, spectrumIn, spectrumOut, grid);
            return;
        }
        }
        return;
    }
    case MagneticLayer: {
        MagneticLayerTransform t{mag, field, depthTop, depthBottom};
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    case GravityLayer: {
        GravityLayerTransform t{depthTop, depthBottom};
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    case ButterworthLowPass:
    case ButterworthHighPass: {
        ButterworthTransform t{butterworthCutoff, butterworthOrder, code == ButterworthHighPass ? 1 : 0};
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    default: {
        UnlistedTransform t;
        RunBins(t, spectrumIn, spectrumOut, grid);
        return;
    }
    }
}
