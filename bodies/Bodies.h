// Exact forward models of two-dimensional bodies, for checking the filter
// kernel against physics and for making synthetic profiles.
//
// Geometry: the profile coordinate s (m) runs along the line and increases
// toward the line's azimuth; z (m) is positive down; every field is observed
// on the line at z = 0. A body is infinitely long across the line, so a
// direction acts only through its projection into the vertical plane of the
// line (see ProjectOntoLine); its across-line part produces no field.
//
// Units: density contrast in kg/m^3, magnetization in A/m, gravity in mGal,
// gravity gradients in mGal/m, magnetic fields in nT. Constants are those of
// the filter kernel: G = 6.6726e-11 m^3 kg^-1 s^-2, mu0/4pi = 1e-7 T m/A.
//
// Nothing is checked: a point on a body's boundary or inside a cylinder gives
// whatever the formulas give (infinite or meaningless values).
#pragma once

#include <cstddef>
#include <vector>

namespace bodies {

inline constexpr double kGravitationalConstant = 6.6726e-11;  // m^3 kg^-1 s^-2
inline constexpr double kMu0Over4Pi = 1e-7;                   // T m / A
inline constexpr double kMilligalPerSI = 1e5;                 // mGal per m/s^2
inline constexpr double kNanoteslaPerTesla = 1e9;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

// A direction in the vertical plane of the line: s along the line, z down.
// Not of unit length when the direction leaves that plane.
struct PlaneDirection {
    double s;
    double z;
};

// A field in the vertical plane of the line (nT): s along the line, z down.
struct PlaneField {
    double s;
    double z;
};

// Projection of the unit direction with declination and inclination
// (degrees, inclination positive down) into the vertical plane of a line of
// azimuth lineAzimuth (degrees, same reference as the declination):
// s = cos I cos(D - az), z = sin I.
PlaneDirection ProjectOntoLine(double declination, double inclination, double lineAzimuth);

// Magnetization (A/m) induced by a field of fieldIntensity nT in a material of
// CGS volume susceptibility susceptibility: J = 4 pi k H = k F / 100.
double InducedMagnetization(double susceptibility, double fieldIntensity);

// Horizontal circular cylinder, axis across the line.
struct Cylinder {
    double position;       // s of the axis (m)
    double depth;          // depth of the axis (m), greater than radius
    double radius;         // m
    double density;        // density contrast (kg/m^3)
    double magnetization;  // magnitude J (A/m); its direction is an argument
};

// Vertical attraction g_z (mGal, positive down) at s (m).
double Gravity(const Cylinder& body, double s);
// d g_z / ds along the line (mGal/m) at s (m).
double GravityAlongLineDerivative(const Cylinder& body, double s);
// d g_z / dz downward (mGal/m) at s (m).
double GravityVerticalDerivative(const Cylinder& body, double s);
// Anomalous magnetic field (nT) at s (m) of the cylinder magnetized with its
// magnetization along magDirection (projected, see ProjectOntoLine).
PlaneField AnomalousField(const Cylinder& body, PlaneDirection magDirection, double s);
// Total-field anomaly (nT): the anomalous field projected on fieldDirection.
double TotalFieldAnomaly(const Cylinder& body, PlaneDirection fieldDirection, PlaneDirection magDirection, double s);

// Rectangular prism of uniform density and magnetization between two depths
// and two positions along the line; a thin one is a slab.
struct Prism {
    double left;           // s of the left side (m), less than right
    double right;          // s of the right side (m)
    double top;            // depth of the top (m), >= 0; > 0 for magnetic fields
    double bottom;         // depth of the bottom (m), greater than top
    double density;        // density contrast (kg/m^3)
    double magnetization;  // magnitude J (A/m)
};

// Vertical attraction g_z (mGal, positive down) at s (m).
double Gravity(const Prism& body, double s);
// Anomalous magnetic field (nT) at s (m), magnetization along magDirection.
PlaneField AnomalousField(const Prism& body, PlaneDirection magDirection, double s);
// Total-field anomaly (nT) on fieldDirection.
double TotalFieldAnomaly(const Prism& body, PlaneDirection fieldDirection, PlaneDirection magDirection, double s);

// The prism seen as a layer between its top and bottom whose property varies
// along the line: density (kg/m^3) or magnetization (A/m) at s inside
// left..right, zero outside, half the value exactly on a side (the mean of
// the two limits, which keeps a sampled profile a second-order quadrature of
// the body).
double LayerDensity(const Prism& body, double s);
double LayerMagnetization(const Prism& body, double s);

// Values of field at s = first + j * interval for j = 0 .. count - 1.
template <class Field>
std::vector<double> SampleProfile(double first, double interval, std::size_t count, Field field)
{
    std::vector<double> values(count);
    for (std::size_t j = 0; j < count; ++j) values[j] = field(first + static_cast<double>(j) * interval);
    return values;
}

}  // namespace bodies
