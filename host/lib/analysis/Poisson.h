// Poisson analysis of a gravity line and a magnetic line over the same
// ground: where one body causes both, the total-field anomaly is the
// pseudo-magnetic anomaly of the gravity times the body's ratio of
// magnetization to density (Garland 1951; Chandler, Koski, Hinze and Braile
// 1981, Geophysics 46, 30-39; Blakely 1995, chapter 10). A moving-window
// least-squares line through (pseudo-magnetic, magnetic) pairs gives that
// ratio as its slope, a regional level as its intercept, and its
// correlation coefficient tells where the relation holds.
//
// Everything here works on arrays: the spectral step for one line's
// spectrum, and the window fits on a line's samples. Files, lines and
// threads belong to the command.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct SpectrumBin;

namespace brisandel {

struct KernelSettings;

// The field and magnetization directions of a pseudo-magnetic run (degrees,
// inclinations positive down, declinations from the lines' azimuth
// reference).
struct PoissonDirections {
    double fieldDeclination = 0.0;
    double fieldInclination = 90.0;
    bool arbitrary = false;  // false: the magnetization is along the field
    double magDeclination = 0.0;
    double magInclination = 90.0;
};

// Which magnetization the unit anomaly is computed for.
enum class UnitMagnetization {
    Given,      // the directions' magnetization (along the field when induced)
    AlongLine,  // horizontal, toward the line's azimuth
    Down,       // vertical, down
};

// The kernel's settings for that anomaly: code 62 with RunFilter2's
// arguments, a magnetization of 1 A/m and a density of 1 kg/m^3.
KernelSettings unitPseudoMagneticSettings(const PoissonDirections& directions, UnitMagnetization magnetization,
                                          double lineAzimuth);

// Multiplies a line's full spectrum (n bins) of gravity in mGal by the
// kernel's pseudo-magnetic factor for a magnetization of 1 A/m over a density
// of 1 kg/m^3, divided by n as the plug-in's RunFilter2 does: the inverse
// transform is then the anomaly in nT per (A/m per kg/m^3). The kernel gets
// RunFilter2's arguments except the magnetization and the density, which the
// plug-in takes from the panel (see unitPseudoMagneticSettings). Keeps no
// state: safe on any thread.
void applyUnitPseudoMagnetic(const PoissonDirections& directions, UnitMagnetization magnetization, SpectrumBin* bins,
                             std::int32_t n, double sampleInterval, double lineAzimuth);

// The largest magnitude of the kernel's unit pseudo-magnetic factor over a
// line's n wavenumbers: nT per mGal for a ratio of 1 A m^2/kg. Times a
// body's ratio it is the gain filter would report for that body. With
// after (a low-pass), of the product of both.
double largestUnitGain(const PoissonDirections& directions, UnitMagnetization magnetization, std::int32_t n,
                       double sampleInterval, double lineAzimuth, const KernelSettings* after = nullptr);

// One window's fit; NaN throughout (samples 0) for an empty window.
struct PoissonFit {
    double ratio = NAN;        // slope: magnetization over density, A m^2/kg
    double intercept = NAN;    // nT
    double correlation = NAN;  // of the magnetic values with the fitted ones (partial, with the trend)
    double direction = NAN;    // degrees; only from the fit with a direction
    // Standard errors from the residuals' scatter, as if they were
    // independent: a low-passed line's are not, so these are lower bounds.
    double ratioError = NAN;      // A m^2/kg
    double directionError = NAN;  // degrees
    double trend = NAN;           // nT per distance unit; only with the trend
    double misfit = NAN;          // rms of magnetic minus fitted, nT
    double magneticRange = NAN;   // largest minus smallest magnetic value, nT
    // The same of the pseudo-magnetic anomaly times the fitted ratio (in
    // the fitted direction): the part of the magnetic values the fit puts
    // down to the body, nT.
    double pseudoRange = NAN;
    std::size_t samples = 0;
    bool fitted() const { return !std::isnan(ratio); }
};

// Window centres at distances 0, step, 2 step, ... up to length (a centre
// within 1e-9 step of length counts).
std::vector<double> windowCentres(double length, double step);

// Fits magnetic = ratio * pseudoMagnetic + intercept over the samples whose
// distance lies within window / 2 of each centre; with trend, a term
// linear in distance besides (the regional the intercept cannot take up).
// distance is ascending (equal values allowed); all arrays have the same
// size. A window is empty when it reaches beyond the first or the last
// sample, holds a NaN in either series, has fewer than 3 samples (4 with
// the trend), or either series is constant in it (or, with the trend, the
// pseudo-magnetic anomaly is a straight line in it). The fit's sums run
// over the line once, O(samples + centres); the two ranges look at each
// window's samples.
std::vector<PoissonFit> fitPoissonWindows(const std::vector<double>& distance, const std::vector<double>& magnetic,
                                          const std::vector<double>& pseudoMagnetic, const std::vector<double>& centres,
                                          double window, bool trend = false);

// The same with the magnetization's direction in the vertical plane of the
// line left free. The pseudo-magnetic anomaly of a unit magnetization at
// angle a (from the line's forward direction, positive down) is
// cos a * alongLine + sin a * down, so fitting
//     magnetic = p * alongLine + q * down + intercept
// by least squares finds the direction of greatest correlation in closed
// form: direction = atan2(q, p) in (-180, 180], ratio = hypot(p, q) (the
// in-plane magnetization over the density; a body lighter than its host
// turns the direction by 180 degrees), correlation the multiple correlation
// (>= 0). Empty also where the two anomalies are proportional in the window
// (the direction is then undetermined) or with fewer than 4 samples (5
// with the trend).
std::vector<PoissonFit>
fitPoissonWindowsWithDirection(const std::vector<double>& distance, const std::vector<double>& magnetic,
                               const std::vector<double>& alongLine, const std::vector<double>& down,
                               const std::vector<double>& centres, double window, bool trend = false);

// The noise level of a line's values (same units): the scatter of their
// second differences, which a smooth anomaly hardly has, scaled to one
// value's standard deviation for white noise (sd of x[i-1] - 2 x[i] +
// x[i+1] is sqrt(6) sd), from the median of their sizes so that the few
// steep stretches of an anomaly do not count. NaN values are left out; 0
// with fewer than 3 values in a row.
double noiseLevel(const std::vector<double>& values);

// What a window's fit is worth.
enum class WindowStatus {
    Empty,           // nothing fitted
    Fit,             // counts as a fit
    LowCorrelation,  // |correlation| under the threshold
    LowAmplitude,    // correlated, but the scaled pseudo-magnetic range under the smallest amplitude
};

struct WindowCriteria {
    double minCorrelation = 0.7;
    // nT; NaN: 5 times the larger of the window's rms misfit and the
    // magnetic line's noise level (noiseLevel of its values as measured),
    // which a fit to a low-passed line's noise and regional alone does not
    // reach.
    double minAmplitude = NAN;
    double noise = 0.0;  // the magnetic line's noise level, nT
};

inline constexpr double kAmplitudeOverMisfit = 5.0;

// The smallest pseudo-magnetic range that means anything in this window.
double smallestAmplitude(const PoissonFit& fit, const WindowCriteria& criteria);

WindowStatus windowStatus(const PoissonFit& fit, const WindowCriteria& criteria);

// The status's word in the output ("" for an empty window).
const char* statusName(WindowStatus status);

// Each window's depth scale: the half-width at half its height of the
// gravity anomaly (its distance unit) whose peak the window holds. For a
// horizontal cylinder it is the depth of its axis; a window shorter than
// about twice it sees only part of its anomaly, and the fit depends on
// where the window lies. The anomaly is taken about the straight line
// through the line's ends (each the mean of its first or last few values);
// from the window's largest departure from it the peak is followed beyond
// the window while the departure grows, then each side to where it falls
// to half: the mean of the sides that get there, INFINITY where none does
// (the anomaly is wider than the line), NaN for a window off the line or
// with a gap. distance ascending, as for the fits.
std::vector<double> gravityHalfWidths(const std::vector<double>& distance, const std::vector<double>& gravity,
                                      const std::vector<double>& centres, double window);

// A window shorter than this many depth scales is short for its source.
inline constexpr double kWindowPerDepthScale = 2.0;

inline bool windowShort(double window, double depthScale)
{
    return !std::isnan(depthScale) && window < kWindowPerDepthScale * depthScale;
}

// A direction in the line's vertical plane (degrees from the line's forward
// direction, positive down) as the apparent inclination seen toward a fixed
// azimuth: from the horizontal that points to the frame azimuth's side of
// the plane. A line flown the other way gives the same value. In
// (-180, 180]; NaN stays NaN.
double frameDirection(double direction, double lineAzimuth, double frameAzimuth);

// The principal direction of lines of these azimuths (degrees), folded into
// [0, 180): the axis of the mean of the doubled angles, so that lines
// flown both ways along one direction give it. 0 for none.
double principalAzimuth(const std::vector<double>& azimuths);

}  // namespace brisandel
