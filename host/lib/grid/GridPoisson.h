// Poisson analysis on grids: in moving square windows, the total-field
// anomaly fitted to the pseudo-magnetic anomaly of the gravity (Garland
// 1951; Chandler, Koski, Hinze and Braile 1981; Blakely 1995, ch. 10), as
// on lines (analysis/Poisson.h).
//
// With a given magnetization direction: magnetic = ratio * pseudo + intercept,
// pseudo the anomaly of 1 A/m over 1 kg/m^3. With the direction free: the
// anomaly of any magnetization m is m_x Ax + m_y Ay + m_z Az, Ax, Ay, Az the
// pseudo-magnetic anomalies of 1 A/m east, north and down, so
//     magnetic = p Ax + q Ay + r Az + intercept
// by least squares gives the magnetization over the density (p, q, r) in
// closed form: ratio |(p, q, r)|, declination atan2(p, q), inclination
// atan2(r, hypot(p, q)); the correlation is then the multiple correlation.
//
// Window sums come from summed-area tables, so the cost does not depend on
// the window's size (but for the fitted part's range with the direction
// free, which looks at every cell of each window). A window is empty (NaN)
// when it reaches beyond the grid, holds a hole in either grid, or leaves
// the fit undetermined.
//
// Each window's reliability, as on lines: the standard errors of the ratio
// (and of the declination and the inclination) from the residuals' scatter
// as if the cells were independent, which a smooth grid's neighbours are
// not, so they are lower bounds; the rms misfit; the ranges of the
// magnetic values and of the fitted pseudo-magnetic part; and a status,
// analysis/Poisson.h's: a fit, too low a correlation, or a fitted part too
// small against the misfit and the magnetic grid's noise level (from the
// second differences along its rows and columns); and the depth scale of
// the gravity anomaly the window holds, with whether the window is short
// for it.
#pragma once

#include "GridTransform.h"

#include <cmath>

#include <vector>

namespace brisandel {

struct GridPoissonSettings {
    double fieldDeclination = 0.0, fieldInclination = 90.0;
    bool arbitrary = false;  // false: the magnetization along the field
    double magDeclination = 0.0, magInclination = 90.0;
    bool solveDirection = false;
    double window = 0.0;  // the square's side (m)
    double minCorrelation = 0.7;
    double minAmplitude = NAN;  // nT; NaN: 5 times the larger of the window's misfit and the noise level
    GridTransformOptions transform;
};

// One value per cell, the window centred on it.
struct GridPoissonResult {
    std::vector<double> ratio;                               // A m^2/kg
    std::vector<double> intercept;                           // nT
    std::vector<double> correlation;                         // [-1, 1]; [0, 1] with the direction free
    std::vector<double> declination;                         // degrees; with the direction free only
    std::vector<double> inclination;                         // degrees, positive down
    std::vector<double> ratioError;                          // A m^2/kg
    std::vector<double> declinationError, inclinationError;  // degrees; with the direction free only
    std::vector<double> misfit;                              // rms of magnetic minus fitted, nT
    std::vector<double> magneticRange;                       // largest minus smallest magnetic value, nT
    std::vector<double> pseudoRange;                         // the same of the fitted pseudo-magnetic part, nT
    std::vector<double> status;  // WindowStatus: 1 fit, 2 low correlation, 3 low amplitude; NaN empty
    // The half-width (m) at half height of the gravity anomaly whose peak
    // the window holds, NaN where it is wider than the grid; and whether
    // the window is shorter than kWindowPerDepthScale of them (1 or 0).
    std::vector<double> depthScale, windowShort;
    double noise = 0.0;                // the magnetic grid's noise level, nT
    std::size_t halfX = 0, halfY = 0;  // the window's half-width in cells
};

// gravity (mGal) and magnetic (nT) on the same cells; throws InputError for
// grids of different shapes or a window under 3 cells or over the grid.
GridPoissonResult gridPoisson(const GridValues& gravity, const GridValues& magnetic,
                              const GridPoissonSettings& settings);

}  // namespace brisandel
