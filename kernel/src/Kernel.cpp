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
__attribute__((noinline)) void RunBins(Transform& transform, const SpectrumBin* spectrumIn, SpectrumBin* spectrumOut,
                                       const Grid& grid)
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

// Code 62. Three facts carry the speed, and none of them changes a bit:
//
// - Within each stretch of the grid every k has the sign of the stretch's
//   first k (K has one sign there, and K * dk keeps the sign of dk, zeros and
//   NaN included), so theta is fixed per stretch.
// - The divisor (S, 0) is the same at every bin, so it is prepared once and
//   its kind is a template argument.
// - For the bins K and -K the numerators are (x, y) and (x, -y) when theta is
//   mirrored, and Smith's formulas with r = +-0 then give the quotients
//   (q.re, q.im) and (q.re, -q.im) exactly, as long as x and y are finite and
//   non-zero (x + y r = x only then). When also both parts of q are finite
//   and non-zero, f * (1 + j0) is f itself. MirroredPairs checks all of that
//   for the whole run at the two ends of the |k| range (every step involved
//   is monotonic in |k|), and such a run divides once per pair of bins, two
//   lanes at a time. Anything else (a horizontal field, zero or non-finite
//   settings) takes the bin-by-bin loop.
template <DivisorKind kind>
void PseudoMagneticStretch(const ComplexValue& theta, const PreparedDivisor& scale, const SpectrumBin* spectrumIn,
                           SpectrumBin* spectrumOut, std::int32_t firstBin, std::int32_t lastBin,
                           std::int32_t indexOffset, double dk)
{
    // 64-bit count: lastBin may be n, and n the largest 32-bit value.
    for (std::int64_t i = firstBin; i <= lastBin; ++i) {
        const double k = static_cast<double>(i - indexOffset) * dk;
        const ComplexValue f = DivideByPrepared<kind>(PseudoMagneticNumerator(theta, std::fabs(k)), scale);
        ApplyFactor(f, spectrumIn + (i - 1), spectrumOut + (i - 1));
    }
}

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool FiniteNonZero(double x) { return std::isfinite(x) && x != 0.0; }

bool MirroredPairs(const ComplexValue& thetaPositive, const ComplexValue& thetaNegative, const PreparedDivisor& scale,
                   double dk, std::int32_t pairs)
{
    if (pairs < 1 || !SameBits(thetaNegative.re, thetaPositive.re) || !SameBits(thetaNegative.im, -thetaPositive.im))
        return false;
    if (!std::isfinite(thetaPositive.re) || !std::isfinite(thetaPositive.im)) return false;
    for (const double absK : {std::fabs(1.0 * dk), std::fabs(static_cast<double>(pairs) * dk)}) {
        const ComplexValue p = PseudoMagneticNumerator(thetaPositive, absK);
        const ComplexValue f = DivideByPrepared<DivisorKind::RealDominant>(p, scale);
        if (!FiniteNonZero(p.re) || !FiniteNonZero(p.im) || !FiniteNonZero(f.re) || !FiniteNonZero(f.im)) return false;
    }
    return true;
}

// Two doubles in one register; GCC's vector arithmetic is element by element
// IEEE arithmetic, the same operations as the scalar code.
typedef double Lanes __attribute__((vector_size(16)));
typedef std::int64_t LaneIndex __attribute__((vector_size(16)));

inline Lanes LoadBin(const SpectrumBin* bin)
{
    Lanes v;
    __builtin_memcpy(&v, bin, sizeof v);
    return v;
}

inline void StoreBin(Lanes v, SpectrumBin* bin) { __builtin_memcpy(bin, &v, sizeof v); }

inline Lanes Swap(Lanes v) { return __builtin_shuffle(v, LaneIndex{1, 0}); }

// The mirrored run, two lanes (real, imaginary) at a time. On it every
// addition of a signed zero in the bin-by-bin formulas is an identity:
// p = (theta.re |k| - theta.im 0, |k| theta.im + 0 theta.re) is theta |k|,
// Smith's numerators x + y r and y - x r with r = +-0 are x and y, and
// den = S + 0 r is S, so f = theta |k| / S; and R = f (1 + j0) is f.
// The output product in R is formed as in.re R.re + in.im (-R.im) for the
// real part, which is in.re R.re - R.im in.im bit for bit (x - y is
// x + (-y) in IEEE arithmetic). A NaN result is NaN on both paths; when both
// parts of an input bin are NaNs with different payloads, which payload comes
// through depends on the operand order the compiler picks for a sum or a
// product, here as in the bin-by-bin loop.
void PseudoMagneticPairs(const ComplexValue& theta, const PreparedDivisor& scale, const SpectrumBin* spectrumIn,
                         SpectrumBin* spectrumOut, std::int32_t n, std::int32_t firstPair, std::int32_t pairs,
                         double dk)
{
    const Lanes thetaLanes = {theta.re, theta.im};
    const Lanes den = {scale.den, scale.den};
    // |K dk| = K |dk| exactly: rounding is symmetric.
    const double step = std::fabs(dk);
    const Lanes stepLanes = {step, step};
    const Lanes signs = {-1.0, 1.0};
    Lanes index = {static_cast<double>(firstPair), static_cast<double>(firstPair)};  // K, exact while K < 2^53
    for (std::int32_t K = firstPair; K <= pairs; ++K, index += Lanes{1.0, 1.0}) {
        const Lanes f = (thetaLanes * (index * stepLanes)) / den;
        const Lanes fRe = __builtin_shuffle(f, LaneIndex{0, 0});
        // (-f.im, f.im) for the bin K; its swap (f.im, -f.im) serves the
        // conjugate factor of the bin -K.
        const Lanes fIm = __builtin_shuffle(f, LaneIndex{1, 1}) * signs;
        const Lanes inPositive = LoadBin(spectrumIn + K);
        const Lanes inNegative = LoadBin(spectrumIn + (n - K));
        StoreBin(inPositive * fRe + Swap(inPositive) * fIm, spectrumOut + K);
        StoreBin(inNegative * fRe + Swap(inNegative) * Swap(fIm), spectrumOut + (n - K));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same run four lanes at a time, two pairs per division: the division
// bounds the loop, and a 256-bit divide is still correctly rounded lane by
// lane, so every bit stays that of PseudoMagneticPairs. Only AVX is enabled
// here, not FMA, so no product can fuse with a sum. Returns the number of
// pairs done; an odd last pair is left to PseudoMagneticPairs.
typedef double WideLanes __attribute__((vector_size(32)));
typedef std::int64_t WideLaneIndex __attribute__((vector_size(32)));

__attribute__((target("avx"))) std::int32_t
PseudoMagneticPairsWide(const ComplexValue& theta, const PreparedDivisor& scale, const SpectrumBin* spectrumIn,
                        SpectrumBin* spectrumOut, std::int32_t n, std::int32_t pairs, double dk)
{
    const WideLanes thetaLanes = {theta.re, theta.im, theta.re, theta.im};
    const WideLanes den = {scale.den, scale.den, scale.den, scale.den};
    const double step = std::fabs(dk);
    const WideLanes stepLanes = {step, step, step, step};
    const WideLanes signs = {-1.0, 1.0, -1.0, 1.0};
    WideLanes index = {1.0, 1.0, 2.0, 2.0};  // K and K + 1
    std::int32_t K = 1;
    for (; K < pairs; K += 2, index += WideLanes{2.0, 2.0, 2.0, 2.0}) {
        // (re, im) of the factors of the bins K and K + 1.
        const WideLanes f = (thetaLanes * (index * stepLanes)) / den;
        const WideLanes fRe = __builtin_shuffle(f, WideLaneIndex{0, 0, 2, 2});
        const WideLanes fIm = __builtin_shuffle(f, WideLaneIndex{1, 1, 3, 3}) * signs;
        // The bins -(K + 1) and -K lie in that order at n - K - 1 and n - K.
        const WideLanes mirroredRe = __builtin_shuffle(fRe, WideLaneIndex{2, 3, 0, 1});
        const WideLanes mirroredIm = __builtin_shuffle(fIm, WideLaneIndex{3, 2, 1, 0});
        WideLanes inPositive;
        WideLanes inNegative;
        __builtin_memcpy(&inPositive, spectrumIn + K, sizeof inPositive);
        __builtin_memcpy(&inNegative, spectrumIn + (n - K - 1), sizeof inNegative);
        const WideLanes outPositive = inPositive * fRe + __builtin_shuffle(inPositive, WideLaneIndex{1, 0, 3, 2}) * fIm;
        const WideLanes outNegative =
            inNegative * mirroredRe + __builtin_shuffle(inNegative, WideLaneIndex{1, 0, 3, 2}) * mirroredIm;
        __builtin_memcpy(spectrumOut + K, &outPositive, sizeof outPositive);
        __builtin_memcpy(spectrumOut + (n - K - 1), &outNegative, sizeof outNegative);
    }
    return K - 1;
}
#endif

// Pairs 1 to pairs, as wide as the processor allows.
void PseudoMagneticAllPairs(const ComplexValue& theta, const PreparedDivisor& scale, const SpectrumBin* spectrumIn,
                            SpectrumBin* spectrumOut, std::int32_t n, std::int32_t pairs, double dk)
{
    std::int32_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx"))
        done = PseudoMagneticPairsWide(theta, scale, spectrumIn, spectrumOut, n, pairs, dk);
#endif
    PseudoMagneticPairs(theta, scale, spectrumIn, spectrumOut, n, done + 1, pairs, dk);
}

template <DivisorKind kind>
__attribute__((noinline)) void RunPseudoMagnetic(const ComplexValue& thetaPlus, const ComplexValue& thetaMinus,
                                                 const PreparedDivisor& scale, const SpectrumBin* spectrumIn,
                                                 SpectrumBin* spectrumOut, const Grid& grid)
{
    const std::int32_t n = grid.n;
    const double dk = grid.dk;
    ApplyFactor({0.0, 0.0}, spectrumIn, spectrumOut);
    const std::int32_t lastPositive = grid.nyq < n ? grid.nyq : n;
    const ComplexValue& thetaPositive = SignOf(1.0 * dk) > 0.0 ? thetaPlus : thetaMinus;
    const ComplexValue& thetaNegative = SignOf(-1.0 * dk) > 0.0 ? thetaPlus : thetaMinus;
    const std::int32_t pairs = n - lastPositive;

    if constexpr (kind == DivisorKind::RealDominant) {
        if (MirroredPairs(thetaPositive, thetaNegative, scale, dk, pairs)) {
            PseudoMagneticAllPairs(thetaPositive, scale, spectrumIn, spectrumOut, n, pairs, dk);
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
