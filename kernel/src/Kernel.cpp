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
#include "MirroredPairs.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace {

struct Grid {
    std::int32_t n;
    std::int32_t nyq;
    double dk;
};

// out = in R with R = f (1 + j0), so an infinite part of f makes the other
// part of R NaN. in is read before out is written, so in may be out.
inline void ApplyFactor(const ComplexValue& f, const SpectrumBin* in, SpectrumBin* out)
{
    *out = Product(*in, TimesReal(f, 1.0));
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
    // index needs no test inside either loop. The second counts in 64 bits:
    // it runs to n itself, and n may be the largest 32-bit value.
    const std::int32_t lastPositive = grid.nyq < n ? grid.nyq : n;
    for (std::int32_t i = 2; i <= lastPositive; ++i) {
        const double k = static_cast<double>(i - 1) * grid.dk;
        ApplyFactor(transform.At(i, k, std::fabs(k)), spectrumIn + (i - 1), spectrumOut + (i - 1));
    }
    for (std::int64_t i = lastPositive + 1; i <= n; ++i) {
        const double k = static_cast<double>(i - n - 1) * grid.dk;
        ApplyFactor(transform.At(static_cast<std::int32_t>(i), k, std::fabs(k)), spectrumIn + (i - 1),
                    spectrumOut + (i - 1));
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

// Code 62. After bin 1 the factor is (theta |k|) / (S, 0). k keeps one sign
// within each stretch of the grid (K has one sign there, and K dk keeps the
// sign of dk), so theta is fixed per stretch; the divisor is the same at every
// bin, so it is prepared once and its kind is a template argument.
template <DivisorKind kind>
void PseudoMagneticStretch(const ComplexValue& theta, const PreparedDivisor& scale, const SpectrumBin* spectrumIn,
                           SpectrumBin* spectrumOut, std::int32_t firstBin, std::int32_t lastBin,
                           std::int32_t indexOffset, double dk)
{
    // 64-bit count: lastBin may be n, and n the largest 32-bit value.
    for (std::int64_t i = firstBin; i <= lastBin; ++i) {
        const double k = static_cast<double>(i - indexOffset) * dk;
        const ComplexValue f = DivideByPrepared<kind>(TimesReal(theta, std::fabs(k)), scale);
        ApplyFactor(f, spectrumIn + (i - 1), spectrumOut + (i - 1));
    }
}

// Mirrored pairs. At K and -K theta is (x, y) and (x, -y), so the factor
// (x |k| / S, y |k| / S) and its conjugate serve both bins: one division per
// pair instead of one per bin. These are the general formula's bits where its
// signed zeros drop out (Smith's r = +-0, then R = f (1 + j0)), that is where
// theta |k| and the factor have finite, non-zero parts. Those parts grow
// monotonically with |k|, so the smallest and the largest |k| of the run
// decide for all of it. Anything else (a horizontal field, zero or
// non-finite settings) takes the bin-by-bin loop.
bool FiniteNonZero(double x) { return std::isfinite(x) && x != 0.0; }

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool MirroredRun(const ComplexValue& thetaPositive, const ComplexValue& thetaNegative, const PreparedDivisor& scale,
                 double step, std::int32_t pairs)
{
    if (pairs < 1 || !SameBits(thetaNegative.re, thetaPositive.re) || !SameBits(thetaNegative.im, -thetaPositive.im))
        return false;
    for (const double absK : {step, static_cast<double>(pairs) * step}) {
        const ComplexValue p = TimesReal(thetaPositive, absK);
        const ComplexValue f = DivideByPrepared<DivisorKind::RealDominant>(p, scale);
        if (!FiniteNonZero(p.re) || !FiniteNonZero(p.im) || !FiniteNonZero(f.re) || !FiniteNonZero(f.im)) return false;
    }
    return true;
}

template <DivisorKind kind>
void RunPseudoMagnetic(const ComplexValue& thetaPlus, const ComplexValue& thetaMinus, const PreparedDivisor& scale,
                       const SpectrumBin* spectrumIn, SpectrumBin* spectrumOut, const Grid& grid)
{
    const std::int32_t n = grid.n;
    const double dk = grid.dk;
    ApplyFactor({0.0, 0.0}, spectrumIn, spectrumOut);
    const std::int32_t lastPositive = grid.nyq < n ? grid.nyq : n;
    const ComplexValue& thetaPositive = SignOf(dk) > 0.0 ? thetaPlus : thetaMinus;
    const ComplexValue& thetaNegative = SignOf(-dk) > 0.0 ? thetaPlus : thetaMinus;
    const std::int32_t pairs = n - lastPositive;

    if constexpr (kind == DivisorKind::RealDominant) {
        const double step = std::fabs(dk);
        if (MirroredRun(thetaPositive, thetaNegative, scale, step, pairs)) {
            // (S, 0) prepared: r = +-0 and den = S.
            std::int32_t done = 0;
            if (WidePairsAvailable())
                done = MirroredPairsWide(thetaPositive, scale.den, step, spectrumIn, spectrumOut, n, pairs);
            MirroredPairs(thetaPositive, scale.den, step, spectrumIn, spectrumOut, n, done + 1, pairs);
            // The Nyquist bin of an even n has no partner.
            PseudoMagneticStretch<kind>(thetaPositive, scale, spectrumIn, spectrumOut, pairs + 2, lastPositive, 1, dk);
            return;
        }
    }
    PseudoMagneticStretch<kind>(thetaPositive, scale, spectrumIn, spectrumOut, 2, lastPositive, 1, dk);
    PseudoMagneticStretch<kind>(thetaNegative, scale, spectrumIn, spectrumOut, lastPositive + 1, n, n + 1, dk);
}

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

ProfileDirection ProjectDirection(double declination, double inclination, double lineAzimuth)
{
    const double c = std::cos((declination - lineAzimuth) / kDegreesPerRadian);
    const double i = inclination / kDegreesPerRadian;
    return {c * std::cos(i), 0.0, std::sin(i)};
}

void FilterSpectrum(const GeoVector& fieldVector, const GeoVector& magVector, const std::int32_t& filterType,
                    const SpectrumBin* spectrumIn, std::int32_t binCount, const GeoVector& auxVector,
                    std::int32_t magMode, SpectrumBin* spectrumOut, double sampleInterval, double lineAzimuth,
                    double continuationBase, double derivativeOrder, double butterworthOrder, double butterworthCutoff,
                    double depthTop, double depthBottom, double density, double magnetization)
{
    const std::int32_t n = binCount;
    const std::int32_t nyq = n / 2 + 1;
    // With n = 0 dk is infinite or NaN; nothing reads it then.
    const double dk = kTwoPi / (static_cast<double>(n) * sampleInterval);
    const ProfileDirection field = ProjectDirection(fieldVector.declination, fieldVector.inclination, lineAzimuth);
    const ProfileDirection mag =
        magMode == 2 ? ProjectDirection(magVector.declination, magVector.inclination, lineAzimuth) : field;
    if (n < 1) return;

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
        // The only codes that read the auxiliary direction; a pure function,
        // so projecting it here rather than up front changes nothing.
        const ProfileDirection aux = ProjectDirection(auxVector.declination, auxVector.inclination, lineAzimuth);
        const std::int32_t variant = code == ReduceToEquatorInduced ? 1 : 2;
        SignOnlyTransform t = SignOnly([&](double k) { return ReduceToEquatorFactor(field, mag, aux, 2, k, variant); });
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
        const ComplexValue thetaPlus = FieldMagnetizationTheta(field, mag, magMode, 1.0);
        const ComplexValue thetaMinus = FieldMagnetizationTheta(field, mag, magMode, -1.0);
        const PreparedDivisor scale = PrepareDivisor({PoissonRatio(density, magnetization), 0.0});
        switch (scale.kind) {
        case DivisorKind::RealDominant:
            RunPseudoMagnetic<DivisorKind::RealDominant>(thetaPlus, thetaMinus, scale, spectrumIn, spectrumOut, grid);
            return;
        case DivisorKind::ImagDominant:
            RunPseudoMagnetic<DivisorKind::ImagDominant>(thetaPlus, thetaMinus, scale, spectrumIn, spectrumOut, grid);
            return;
        case DivisorKind::Invalid:
            RunPseudoMagnetic<DivisorKind::Invalid>(thetaPlus, thetaMinus, scale, spectrumIn, spectrumOut, grid);
            return;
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
