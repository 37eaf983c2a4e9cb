// The kernel's private arithmetic: complex values, the wavenumber grid and the
// transfer factor of every transform code (FilterSpectrum.h states what each
// code does; this file fixes how, operation by operation).
//
// Each evaluation is a pure function of the bin's wavenumber, the projected
// directions and the settings. They are inline so that FilterSpectrum's loops
// can fold them in, and the tests call them one by one.
//
// Every product and sum is written out part by part in a fixed order, never
// through std::complex, whose operators treat infinities and NaN their own
// way: here a factor follows plain IEEE arithmetic for every input. The kernel
// is built with -ffp-contract=off, so no product fuses with a sum.
#pragma once

#include "FilterSpectrum.h"

#include <bit>
#include <cmath>
#include <cstdint>

// A complex value: real part, then imaginary part.
struct ComplexValue {
    double re;
    double im;
};

// Degrees to radians: divide by 180/pi rounded to a double.
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kTwoPi = 6.283185307179586;
// Gravitational constant, m^3 kg^-1 s^-2.
inline constexpr double kGravitationalConstant = 6.6726e-11;
// 2*pi*G, the double product of kTwoPi and kGravitationalConstant.
inline constexpr double kTwoPiG = 4.192518228068651e-10;
// mu0 / (4 pi), T m / A.
inline constexpr double kMagneticConstantOver4Pi = 1e-7;
inline constexpr double kMilligalPerMetrePerSecondSquared = 100000.0;
inline constexpr double kNanoteslaPerTesla = 1e9;

// The one NaN that complex division returns for a zero or NaN divisor.
inline constexpr double kDivisionNaN = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});

// +1 for x >= 0 (-0 included), -1 for x < 0 and for NaN.
inline double SignOf(double x) { return x >= 0.0 ? 1.0 : -1.0; }

// (a + jb)(c + jd) = (ac - bd) + j(bc + ad), each part in that order.
inline ComplexValue ComplexProduct(const ComplexValue& a, const ComplexValue& b)
{
    return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

// z (x + j0), the full complex product with a real x. It is kept, rather
// than scaling both parts by x, because inf * 0 = NaN must survive: an
// infinite part of z (or an infinite x) turns the other part into NaN, and
// every factor built on it keeps the bits of the product as written. For
// finite values it is z scaled by x, exactly.
inline ComplexValue TimesReal(const ComplexValue& z, double x)
{
    return {z.re * x - z.im * 0.0, z.im * x + z.re * 0.0};
}

// A spectrum bin times a complex value, as ComplexProduct.
inline SpectrumBin Product(const SpectrumBin& bin, const ComplexValue& r)
{
    const ComplexValue p = ComplexProduct({bin.re, bin.im}, r);
    return {p.re, p.im};
}

inline ComplexValue Conjugate(const ComplexValue& z) { return {z.re, -z.im}; }

// z squared by repeated squaring from 1: (1 + j0) (z z).
inline ComplexValue ComplexSquare(const ComplexValue& z)
{
    return TimesReal({z.re * z.re - z.im * z.im, z.re * z.im + z.re * z.im}, 1.0);
}

// Smith's method for z / w, in two steps so that a loop dividing by one
// divisor prepares it once. A NaN part in the divisor, a zero divisor, or a
// denominator that comes out 0 or NaN makes the quotient kDivisionNaN in both
// parts. An infinite divisor is no error: (+-inf, 0) gives r = 0 and
// den = +-inf, so a finite dividend yields zero.
enum class DivisorKind { Invalid, RealDominant, ImagDominant };

struct PreparedDivisor {
    DivisorKind kind;
    double r;
    double den;
};

inline PreparedDivisor PrepareDivisor(const ComplexValue& w)
{
    const double c = w.re;
    const double d = w.im;
    if (std::isnan(c) || std::isnan(d)) return {DivisorKind::Invalid, 0.0, 0.0};
    if (std::fabs(c) > std::fabs(d)) {
        const double r = d / c;
        const double den = c + d * r;
        if (std::isnan(den) || den == 0.0) return {DivisorKind::Invalid, 0.0, 0.0};
        return {DivisorKind::RealDominant, r, den};
    }
    // |c| <= |d|, ties included.
    if (d == 0.0) return {DivisorKind::Invalid, 0.0, 0.0};
    const double r = c / d;
    const double den = d + c * r;
    if (std::isnan(den) || den == 0.0) return {DivisorKind::Invalid, 0.0, 0.0};
    return {DivisorKind::ImagDominant, r, den};
}

// The dividend is not tested: NaN and infinities in it follow the formulas.
template <DivisorKind kind>
inline ComplexValue DivideByPrepared(const ComplexValue& z, const PreparedDivisor& w)
{
    const double x = z.re;
    const double y = z.im;
    if constexpr (kind == DivisorKind::RealDominant)
        return {(x + y * w.r) / w.den, (y - x * w.r) / w.den};
    else if constexpr (kind == DivisorKind::ImagDominant)
        return {(x * w.r + y) / w.den, (y * w.r - x) / w.den};
    else
        return {kDivisionNaN, kDivisionNaN};
}

inline ComplexValue ComplexDivide(const ComplexValue& z, const ComplexValue& w)
{
    const PreparedDivisor p = PrepareDivisor(w);
    switch (p.kind) {
    case DivisorKind::RealDominant: return DivideByPrepared<DivisorKind::RealDominant>(z, p);
    case DivisorKind::ImagDominant: return DivideByPrepared<DivisorKind::ImagDominant>(z, p);
    case DivisorKind::Invalid: break;
    }
    return DivideByPrepared<DivisorKind::Invalid>(z, p);
}

// z^y for complex z and real y through the principal logarithm:
// exp(y * (ln|z| + j arg z)). Only z on the positive real axis takes the real
// power function; everything else goes through ln and exp, so an integer y
// is not exact ((0 + jk)^2 has an imaginary part of about 1.22e-16 k^2, the
// sine of the double nearest pi).
inline ComplexValue ComplexRealPower(const ComplexValue& z, double y)
{
    if (z.im == 0.0 && z.re > 0.0) return {std::pow(z.re, y), 0.0};
    const double a = std::atan2(z.im, z.re);
    if (std::isnan(a)) return {kDivisionNaN, kDivisionNaN};
    // hypot scales instead of squaring: finite for every finite z, +inf when a
    // part is infinite; ln 0 = -inf.
    const ComplexValue w = TimesReal({std::log(std::hypot(z.re, z.im)), a}, y);
    const double e = std::exp(w.re);
    return {e * std::cos(w.im), e * std::sin(w.im)};
}

// Signed frequency index of 1-based bin i of n in discrete-Fourier order;
// nyq = n / 2 + 1 is the last bin with a non-negative index (the Nyquist bin
// of an even n counts as positive).
inline std::int32_t WavenumberIndex(std::int32_t i, std::int32_t n, std::int32_t nyq)
{
    return i <= nyq ? i - 1 : i - n - 1;
}

// theta_V = V.z + j sign(k) V.x: the derivative along V in the wavenumber
// domain, divided by |k|.
inline ComplexValue ThetaOf(const ProfileDirection& v, double s) { return {v.z, s * v.x}; }

// theta_F theta_M, written out as the reductions to the pole and the equator
// form it.
inline ComplexValue ThetaProduct(const ProfileDirection& field, const ProfileDirection& mag, double s)
{
    const double fx = s * field.x;
    const double mx = s * mag.x;
    return {field.z * mag.z - fx * mx, fx * mag.z + field.z * mx};
}

// theta_F^2 for magnetization along the field, theta_F theta_M when the
// magnetization has its own direction (magMode 2).
inline ComplexValue FieldMagnetizationTheta(const ProfileDirection& field, const ProfileDirection& mag,
                                            std::int32_t magMode, double s)
{
    if (magMode == 2) return ThetaProduct(field, mag, s);
    return ComplexSquare(ThetaOf(field, s));
}

// ---------------------------------------------------------------------------
// Transfer factors. bin is the 1-based bin number (bin 1 holds k = 0), k the
// signed wavenumber in radians per distance unit, absK = |k|.

// Code 11, bins 2 to n: exp(|k| h) with h = depthTop - continuationBase.
// Bin 1 is 1 and is the loop's.
inline ComplexValue ContinuationFactor(double absK, double height) { return {std::exp(absK * height), 0.0}; }

// Code 21: (jk)^order; order 1 exactly gives jk with a real part of exactly 0.
inline ComplexValue AlongLineDerivativeFactor(std::int32_t bin, double k, double order)
{
    if (bin == 1) return {0.0, 0.0};
    if (order == 1.0) return {0.0, k};
    return ComplexRealPower({0.0, k}, order);
}

// Code 22: |k|^order; evaluated at bin 1 too (0, 1 or +inf for a positive,
// zero or negative order).
inline ComplexValue VerticalDerivativeFactor(double absK, double order)
{
    if (order == 1.0) return {absK, 0.0};
    return {std::pow(absK, order), 0.0};
}

// Codes 31 (variant 1, j sign(k) / theta_F) and 32 (variant 2, 1 / theta_F).
inline ComplexValue FieldComponentFactor(const ProfileDirection& field, std::int32_t bin, double k,
                                         std::int32_t variant)
{
    if (bin == 1) return {0.0, 0.0};
    const double s = SignOf(k);
    const ComplexValue dividend = variant == 1 ? ComplexValue{0.0, s} : ComplexValue{1.0, 0.0};
    return ComplexDivide(dividend, ThetaOf(field, s));
}

// Codes 41 (variant 1, 1 / theta_F^2) and 42 (variant 2, 1 / (theta_F theta_M)).
inline ComplexValue ReduceToPoleFactor(const ProfileDirection& field, const ProfileDirection& mag, std::int32_t bin,
                                       double k, std::int32_t variant)
{
    if (bin == 1) return {0.0, 0.0};
    const double s = SignOf(k);
    const ComplexValue divisor = variant == 1 ? ComplexSquare(ThetaOf(field, s)) : ThetaProduct(field, mag, s);
    return ComplexDivide({1.0, 0.0}, divisor);
}

// Codes 51 (variant 1) and 52 (variant 2): as the reductions to the pole,
// with -(A.x)^2 over the divisor.
inline ComplexValue ReduceToEquatorFactor(const ProfileDirection& field, const ProfileDirection& mag,
                                          const ProfileDirection& aux, std::int32_t bin, double k, std::int32_t variant)
{
    if (bin == 1) return {0.0, 0.0};
    const double s = SignOf(k);
    const double ax = s * aux.x;
    const ComplexValue divisor = variant == 1 ? ComplexSquare(ThetaOf(field, s)) : ThetaProduct(field, mag, s);
    return ComplexDivide({-(ax * ax), 0.0}, divisor);
}

// S = (density G 1e5) / (magnetization 1e-7 1e9): mGal per nT of Poisson's
// relation, each side formed left to right. Codes 61 and 62 keep (S, 0).
inline double PoissonRatio(double density, double magnetization)
{
    return (density * kGravitationalConstant * kMilligalPerMetrePerSecondSquared) /
           (magnetization * kMagneticConstantOver4Pi * kNanoteslaPerTesla);
}

// Code 61, bins 2 to n: pseudoGravityScale / (theta |k|), theta from
// FieldMagnetizationTheta.
inline ComplexValue PseudoGravityFromTheta(const ComplexValue& theta, double absK,
                                           const ComplexValue& pseudoGravityScale)
{
    return ComplexDivide(pseudoGravityScale, TimesReal(theta, absK));
}

// Code 61. Bin 1 is 0 and sets pseudoGravityScale, which the later bins of
// the run read.
inline ComplexValue PseudoGravityFactor(const ProfileDirection& field, const ProfileDirection& mag,
                                        std::int32_t magMode, std::int32_t bin, double k, double absK, double density,
                                        double magnetization, ComplexValue& pseudoGravityScale)
{
    if (bin == 1) {
        pseudoGravityScale = {PoissonRatio(density, magnetization), 0.0};
        return {0.0, 0.0};
    }
    return PseudoGravityFromTheta(FieldMagnetizationTheta(field, mag, magMode, SignOf(k)), absK, pseudoGravityScale);
}

// Code 62, bins 2 to n: (theta |k|) / pseudoMagScale.
inline ComplexValue PseudoMagneticFromTheta(const ComplexValue& theta, double absK, const ComplexValue& pseudoMagScale)
{
    return ComplexDivide(TimesReal(theta, absK), pseudoMagScale);
}

// Code 62. Bin 1 is 0 and sets pseudoMagScale.
inline ComplexValue PseudoMagneticFactor(const ProfileDirection& field, const ProfileDirection& mag,
                                         std::int32_t magMode, std::int32_t bin, double k, double absK, double density,
                                         double magnetization, ComplexValue& pseudoMagScale)
{
    if (bin == 1) {
        pseudoMagScale = {PoissonRatio(density, magnetization), 0.0};
        return {0.0, 0.0};
    }
    return PseudoMagneticFromTheta(FieldMagnetizationTheta(field, mag, magMode, SignOf(k)), absK, pseudoMagScale);
}

// exp(-|k| top) - exp(-|k| bottom): the layer between two depths (positive
// down), each product rounded before it is negated.
inline double LayerDecay(double absK, double depthTop, double depthBottom)
{
    return std::exp(-(absK * depthTop)) - std::exp(-(absK * depthBottom));
}

// Code 71: ((2 pi theta_F) theta_M) times the layer decay, the decay scaling
// each part on its own.
inline ComplexValue MagneticLayerFactor(const ProfileDirection& mag, const ProfileDirection& field, std::int32_t bin,
                                        double k, double absK, double depthTop, double depthBottom)
{
    if (bin == 1) return {0.0, 0.0};
    const double d = LayerDecay(absK, depthTop, depthBottom);
    const double s = SignOf(k);
    const ComplexValue q = ComplexProduct(TimesReal(ThetaOf(field, s), kTwoPi), ThetaOf(mag, s));
    return {q.re * d, q.im * d};
}

// Code 72; bin 1 is the k -> 0 limit 2 pi G (bottom - top).
inline ComplexValue GravityLayerFactor(std::int32_t bin, double absK, double depthTop, double depthBottom)
{
    double v;
    if (bin == 1)
        v = (depthBottom - depthTop) * kTwoPiG;
    else
        v = (LayerDecay(absK, depthTop, depthBottom) * kTwoPiG) / absK;
    return {v * kMilligalPerMetrePerSecondSquared, 0.0};
}

// Codes 81 (highPass 0) and 82 (highPass 1): 1 / (1 + (|k|/cutoff)^order) and
// its complement. The complement is 1 - low, not p / (p + 1), so that an
// infinite p gives exactly 0 and 1.
inline ComplexValue ButterworthFactor(double absK, double cutoff, double order, std::int32_t highPass)
{
    const double p = std::pow(absK / cutoff, order);
    const double low = 1.0 / (p + 1.0);
    return {highPass == 0 ? low : 1.0 - low, 0.0};
}
