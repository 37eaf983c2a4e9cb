// Wavenumber-domain filter kernel for one profile line.
//
// FilterSpectrum multiplies every bin of a discrete Fourier spectrum (FFTW
// order: zero wavenumber first, positive wavenumbers, then negative ones) by
// the complex transfer factor of a potential-field transform at the bin's
// signed wavenumber. It does not scale by 1/n.
//
// The kernel is pure: it keeps no state between calls, reads and writes only
// the n bins it is given, checks no argument and reports nothing. NaN and
// infinities flow through the arithmetic as written.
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
// x along the line, z down. The across-line part plays no role for 2D bodies,
// so the result is not normalised; a line perpendicular to the declination
// keeps only the vertical part.
ProfileDirection ProjectDirection(double declination, double inclination, double lineAzimuth);

// Transform type codes.
enum TransformType : std::int32_t {
    Continuation = 11,
    AlongLineDerivative = 21,
    VerticalDerivative = 22,
    HorizontalComponent = 31,
    VerticalComponent = 32,
    ReduceToPoleInduced = 41,
    ReduceToPoleArbitrary = 42,
    ReduceToEquatorInduced = 51,
    ReduceToEquatorArbitrary = 52,
    PseudoGravity = 61,
    PseudoMagnetic = 62,
    MagneticLayer = 71,
    GravityLayer = 72,
    ButterworthLowPass = 81,
    ButterworthHighPass = 82,
};

// spectrumIn and spectrumOut are either the same array or do not overlap.
// Units: sampleInterval in the line's distance unit (wavenumbers come out in
// radians per that unit); lineAzimuth and all declinations in degrees from
// the same reference; density in kg/m^3; magnetization in A/m.
// magMode 2 uses magVector's direction as the magnetization direction; any
// other value takes the magnetization along the field.
void FilterSpectrum(const GeoVector& fieldVector, const GeoVector& magVector, const std::int32_t& filterType,
                    const SpectrumBin* spectrumIn, std::int32_t binCount, const GeoVector& auxVector,
                    std::int32_t magMode, SpectrumBin* spectrumOut, double sampleInterval, double lineAzimuth,
                    double continuationBase, double derivativeOrder, double butterworthOrder, double butterworthCutoff,
                    double depthTop, double depthBottom, double density, double magnetization);
