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

// One window's fit; NaN throughout for an empty window.
struct PoissonFit {
    double ratio = NAN;        // slope: magnetization over density, A m^2/kg
    double intercept = NAN;    // nT
    double correlation = NAN;  // of the magnetic values with the fitted ones
    double direction = NAN;    // degrees; only from the fit with a direction
    bool fitted() const { return !std::isnan(ratio); }
};

// Window centres at distances 0, step, 2 step, ... up to length (a centre
// within 1e-9 step of length counts).
std::vector<double> windowCentres(double length, double step);

// Fits magnetic = ratio * pseudoMagnetic + intercept over the samples whose
// distance lies within window / 2 of each centre. distance is ascending
// (equal values allowed); all arrays have the same size. A window is empty
// when it reaches beyond the first or the last sample, holds a NaN in either
// series, has fewer than 3 samples, or either series is constant in it.
// Running sums: O(samples + centres) whatever the window's length.
std::vector<PoissonFit> fitPoissonWindows(const std::vector<double>& distance, const std::vector<double>& magnetic,
                                          const std::vector<double>& pseudoMagnetic, const std::vector<double>& centres,
                                          double window);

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
// (the direction is then undetermined) or with fewer than 4 samples.
std::vector<PoissonFit> fitPoissonWindowsWithDirection(const std::vector<double>& distance,
                                                       const std::vector<double>& magnetic,
                                                       const std::vector<double>& alongLine,
                                                       const std::vector<double>& down,
                                                       const std::vector<double>& centres, double window);

}  // namespace brisandel
