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
// the window's size. A window is empty (NaN) when it reaches beyond the
// grid, holds a hole in either grid, or leaves the fit undetermined.
#pragma once

#include "grid/GridTransform.h"

#include <vector>

namespace brisandel {

struct GridPoissonSettings {
    double fieldDeclination = 0.0, fieldInclination = 90.0;
    bool arbitrary = false;  // false: the magnetization along the field
    double magDeclination = 0.0, magInclination = 90.0;
    bool solveDirection = false;
    double window = 0.0;  // the square's side (m)
    GridTransformOptions transform;
};

// One value per cell, the window centred on it.
struct GridPoissonResult {
    std::vector<double> ratio;         // A m^2/kg
    std::vector<double> intercept;     // nT
    std::vector<double> correlation;   // [-1, 1]; [0, 1] with the direction free
    std::vector<double> declination;   // degrees; with the direction free only
    std::vector<double> inclination;   // degrees, positive down
    std::size_t halfX = 0, halfY = 0;  // the window's half-width in cells
};

// gravity (mGal) and magnetic (nT) on the same cells; throws InputError for
// grids of different shapes or a window under 3 cells or over the grid.
GridPoissonResult gridPoisson(const GridValues& gravity, const GridValues& magnetic,
                              const GridPoissonSettings& settings);

}  // namespace brisandel
