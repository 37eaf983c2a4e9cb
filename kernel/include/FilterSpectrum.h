// Wavenumber-domain filter kernel for one profile line.
//
// FilterSpectrum multiplies every bin of a discrete Fourier spectrum by the
// complex transfer factor f(k) of a potential-field transform at the bin's
// signed wavenumber k, and writes out[i] = in[i] R with R = f (1 + j0). It
// does not scale by 1/n; the caller of the inverse transform does.
//
// Guarantees:
// - Pure: no state between calls, no allocation; only the n bins given are
//   read and written, each bin read before it is written, so in may be out.
// - No argument is checked and nothing is reported. NaN and infinities
//   follow IEEE arithmetic as the formulas are written: a complex division
//   by zero or by a NaN gives NaN in both parts, and an infinite part of f
//   makes the other part of R NaN (inf * 0). n < 1 writes nothing.
// - A factor is a fixed sequence of double operations (no fused
//   multiply-adds), so every build gives the same bits but for the last bits
//   of exp, log, pow, hypot, sin, cos and atan2, which are the math library's.
//
// Conventions:
// - The spectrum is that of a forward transform with e^(-j k x) (FFTW's
//   FFTW_FORWARD), in FFTW's order: bin 0 holds k = 0, then K = 1, 2, ...,
//   the Nyquist bin of an even n counted positive, then the negative K up to
//   -1. k = K dk with dk = 2 pi / (n sampleInterval), in radians per unit of
//   sampleInterval; depths are in the same unit.
// - x runs along the line towards lineAzimuth, z is positive downward, the
//   data lie above their sources. Then d/dx is jk and d/dz is +|k|, and the
//   derivative along a direction V is |k| theta_V with
//   theta_V = V.z + j sign(k) V.x (sign(k) is +1 for k = 0 and for -0).
// - F, M and A are fieldVector, magVector and auxVector projected onto the
//   line by ProjectDirection. M is F unless magMode is 2.
// - The codes that carry physical constants (61, 62, 72) work in SI: the
//   sample interval and depths in metres, density in kg/m^3, magnetization in
//   A/m, G = 6.6726e-11 m^3 kg^-1 s^-2, mu0 / 4 pi = 1e-7 T m / A; gravity in
//   mGal and total-field anomalies in nT.
//
// References:
//   Baranov, V. (1957). A new method for interpretation of aeromagnetic maps:
//     pseudo-gravimetric anomalies. Geophysics 22, 359-383.
//   Blakely, R. J. (1995). Potential Theory in Gravity and Magnetic
//     Applications. Cambridge University Press (ch. 11 and 12).
//   Butterworth, S. (1930). On the theory of filter amplifiers. Wireless
//     Engineer 7, 536-541.
//   Gunn, P. J. (1975). Linear transformations of gravity and magnetic fields.
//     Geophysical Prospecting 23, 300-312.
#pragma once

#include <cstdint>

// One spectral bin: real part, then imaginary part.
struct SpectrumBin {
    double re;
    double im;
};
static_assert(sizeof(SpectrumBin) == 16, "a spectrum bin is two doubles, 16 bytes");

// A direction with its intensity; angles in degrees, inclination positive down.
// The kernel reads only the declination and the inclination.
struct GeoVector {
    double intensity;
    double declination;
    double inclination;
};

// A direction projected into the vertical plane of the line: x along the
// line, y always 0, z down. Not necessarily of unit length.
struct ProfileDirection {
    double x;
    double y;
    double z;
};

// The unit direction (declination, inclination; degrees, inclination positive
// down) projected into the vertical plane of a line of the given azimuth:
// x = cos(I) cos(D - azimuth), y = 0, z = sin(I). The across-line part plays
// no role for 2D bodies, so the result is not normalised; a line
// perpendicular to the declination keeps only the vertical part.
ProfileDirection ProjectDirection(double declination, double inclination, double lineAzimuth);

// Transform type codes and the factor f(k) of each. "Reads" lists the
// arguments a code uses beyond the spectrum, n and sampleInterval; the
// direction arguments are always read with lineAzimuth. Bin 0 (k = 0) has
// the value given, or the formula's value at k = 0 where none is given.
// Any other code gives f = 0 at every bin.
enum TransformType : std::int32_t {
    // Reads depthTop, continuationBase. f = e^(|k| h), h = depthTop -
    // continuationBase (the target level's depth below the data's): h < 0
    // continues upward and damps short wavelengths, h > 0 continues downward
    // and amplifies them without bound. Bin 0: 1. Blakely ch. 12; Gunn 1975.
    Continuation = 11,
    // Reads derivativeOrder (nu). f = (jk)^nu, exactly jk for nu = 1, else the
    // principal value through the complex logarithm (fractional nu allowed;
    // an integer nu > 1 is not exact: (jk)^2 keeps an imaginary part of about
    // 1.2e-16 k^2). Units: input per distance unit^nu. Bin 0: 0. Blakely ch. 12.
    AlongLineDerivative = 21,
    // Reads derivativeOrder (nu). f = |k|^nu, the nu-th derivative downward;
    // a negative nu integrates upward. Bin 0: 0, 1 or +inf for nu > 0, = 0,
    // < 0. Blakely ch. 12.
    VerticalDerivative = 22,
    // Reads fieldVector. From a total-field anomaly, the anomalous field's
    // component along the line (+x): f = j sign(k) / theta_F. Same unit as
    // the input. Bin 0: 0 (the mean cannot be recovered). Gunn 1975.
    HorizontalComponent = 31,
    // Reads fieldVector. As code 31, the vertical component (+z, down):
    // f = 1 / theta_F. Bin 0: 0. Gunn 1975.
    VerticalComponent = 32,
    // Reads fieldVector. Reduction to the pole, magnetization along the
    // field: f = 1 / theta_F^2, the anomaly the same body would have with
    // field and magnetization vertical. Bin 0: 0. Baranov 1957; Blakely ch. 12.
    ReduceToPoleInduced = 41,
    // Reads fieldVector, magVector, magMode. As code 41 with the
    // magnetization's own direction: f = 1 / (theta_F theta_M). Bin 0: 0.
    ReduceToPoleArbitrary = 42,
    // Reads fieldVector, auxVector. Reduction to the equator:
    // f = -(A.x)^2 / theta_F^2, the anomaly under a horizontal field and
    // magnetization along A's projection onto the line (A.z is not read).
    // Bin 0: 0. Blakely ch. 12.
    ReduceToEquatorInduced = 51,
    // Reads fieldVector, magVector, magMode, auxVector. As code 51:
    // f = -(A.x)^2 / (theta_F theta_M). Bin 0: 0.
    ReduceToEquatorArbitrary = 52,
    // Reads fieldVector, magVector, magMode, density, magnetization.
    // Pseudo-gravity by Poisson's relation: the gravity (mGal) of bodies with
    // the given density and magnetization, from their total-field anomaly
    // (nT): f = S / (theta_F theta_M |k|) with S = (density G 1e5) /
    // (magnetization 1e-7 1e9) in mGal per nT. Bin 0: 0, so the longest
    // wavelengths of a finite line are uncertain. Baranov 1957; Blakely ch. 12.
    PseudoGravity = 61,
    // Reads as code 61. The inverse, pseudo-magnetic: the total-field anomaly
    // (nT) from the bodies' gravity (mGal), f = theta_F theta_M |k| / S.
    // Bin 0: 0. Baranov 1957; Blakely ch. 12.
    PseudoMagnetic = 62,
    // Reads fieldVector, magVector, magMode, depthTop, depthBottom. Response
    // of a layer between the two depths to a profile of magnetization (A/m,
    // along M) at each point: f = 2 pi theta_F theta_M (e^(-|k| depthTop) -
    // e^(-|k| depthBottom)), without mu0/4 pi: the output times 100 is nT.
    // Bin 0: 0. Gunn 1975; Blakely ch. 11.
    MagneticLayer = 71,
    // Reads depthTop, depthBottom. Gravity (mGal) of a layer between the two
    // depths from a profile of density contrast (kg/m^3):
    // f = 2 pi G (e^(-|k| depthTop) - e^(-|k| depthBottom)) / |k| 1e5.
    // Bin 0: the slab's 2 pi G (depthBottom - depthTop) 1e5. Gunn 1975;
    // Blakely ch. 11.
    GravityLayer = 72,
    // Reads butterworthCutoff (kc, radians per distance unit, 2 pi over the
    // cut-off wavelength) and butterworthOrder (b, the exponent itself):
    // f = 1 / (1 + (|k| / kc)^b), 0.5 at |k| = kc. Butterworth 1930.
    ButterworthLowPass = 81,
    // Reads as code 81. The complement 1 - 1 / (1 + (|k| / kc)^b), exactly 1
    // where the ratio's power is infinite. Butterworth 1930.
    ButterworthHighPass = 82,
};

// Runs the transform filterType over the binCount bins of spectrumIn and
// writes them to spectrumOut; the two are either the same array or do not
// overlap. Units: sampleInterval in the line's distance unit; lineAzimuth
// and all declinations in degrees from the same reference; density in
// kg/m^3; magnetization in A/m. magMode 2 takes magVector's direction as the
// magnetization's; any other value takes the magnetization along the field.
// Each intensity is carried and never read.
void FilterSpectrum(const GeoVector& fieldVector, const GeoVector& magVector, const std::int32_t& filterType,
                    const SpectrumBin* spectrumIn, std::int32_t binCount, const GeoVector& auxVector,
                    std::int32_t magMode, SpectrumBin* spectrumOut, double sampleInterval, double lineAzimuth,
                    double continuationBase, double derivativeOrder, double butterworthOrder, double butterworthCutoff,
                    double depthTop, double depthBottom, double density, double magnetization);
