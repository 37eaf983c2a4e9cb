// Exact fields of 2D bodies.
//
// Potentials. A body of uniform density contrast rho has the gravity
// potential U = G rho Phi with Phi(s, z) = integral over the cross-section of
// 2 ln(1/r) dA', r the distance from the source point to the observation
// point; gravity is grad U, so g_z = G rho dPhi/dz (positive down, toward a
// body below). A uniform magnetization J along m has the scalar potential
// V = -(mu0/4pi) J (m . grad) Phi, and the anomalous field is
// B = -grad V = (mu0/4pi) J grad(m . grad Phi) (Poisson's relation). Only the
// second derivatives of Phi enter the magnetic field; outside the body
// Phi_ss = -Phi_zz (Laplace).
//
// Cylinder. Phi = pi R^2 * 2 ln(1/r) outside, that of a line mass: with
// r = (s - s0, -z0) from the axis to the observation point, g_z is
// 2 G rho pi R^2 z0 / r^2, and the magnetic potential is that of a line
// dipole of moment p = J pi R^2 m per metre: V = 2 (mu0/4pi) (p . r) / r^2.
//
// Prism. With x = x' - s and zeta = z' (z' over top..bottom, x' over
// left..right), dPhi/dz = 2 * integral of zeta / (x^2 + zeta^2) dx dzeta,
// whose antiderivative is F = zeta atan(x/zeta) + (x/2) ln(x^2 + zeta^2),
// evaluated at the four corners (Talwani's line integral for a rectangle).
// Its derivatives are dF/dx = 1 + ln r and dF/dzeta = atan(x/zeta); the
// constant drops out of the corner sum, and x = x' - s, zeta = z' - z turn
// observation derivatives into minus the corner derivatives:
//   Phi_zs = -2 sum ln r_c,   Phi_zz = -2 sum atan(x_c / zeta_c).
#include "Bodies.h"

#include <cmath>

namespace bodies {
namespace {

constexpr double kPi = 3.141592653589793;

// Tesla per (A/m) of J times a dimensionless second derivative of Phi, in nT.
constexpr double kNanoteslaPerAmpere = kMu0Over4Pi * kNanoteslaPerTesla;

// Corner sum over a prism: c(right, bottom) - c(left, bottom)
// - c(right, top) + c(left, top), with c taking (x' - s, depth).
template <class Corner>
double CornerSum(const Prism& body, double s, Corner c)
{
    const double xl = body.left - s;
    const double xr = body.right - s;
    return c(xr, body.bottom) - c(xl, body.bottom) - c(xr, body.top) + c(xl, body.top);
}

// Antiderivative F of zeta / (x^2 + zeta^2); both terms vanish in the limit
// zeta -> 0 and x -> 0, which lets a prism reach the surface.
double GravityCorner(double x, double zeta)
{
    const double first = zeta == 0.0 ? 0.0 : zeta * std::atan(x / zeta);
    const double second = x == 0.0 ? 0.0 : 0.5 * x * std::log(x * x + zeta * zeta);
    return first + second;
}

// Second derivatives of Phi for the prism at (s, 0): Phi_zz and Phi_zs.
struct SecondDerivatives {
    double zz;
    double zs;
};

SecondDerivatives PrismSecondDerivatives(const Prism& body, double s)
{
    const double zz = -2.0 * CornerSum(body, s, [](double x, double zeta) { return std::atan(x / zeta); });
    const double zs =
        -2.0 * CornerSum(body, s, [](double x, double zeta) { return 0.5 * std::log(x * x + zeta * zeta); });
    return {zz, zs};
}

// m . grad of the field components from the second derivatives of Phi.
PlaneField FieldFromSecondDerivatives(SecondDerivatives d, PlaneDirection m, double magnetization)
{
    const double ss = -d.zz;
    return {kNanoteslaPerAmpere * magnetization * (m.s * ss + m.z * d.zs),
            kNanoteslaPerAmpere * magnetization * (m.s * d.zs + m.z * d.zz)};
}

}  // namespace

PlaneDirection ProjectOntoLine(double declination, double inclination, double lineAzimuth)
{
    const double inc = inclination / kDegreesPerRadian;
    return {std::cos(inc) * std::cos((declination - lineAzimuth) / kDegreesPerRadian), std::sin(inc)};
}

double InducedMagnetization(double susceptibility, double fieldIntensity)
{
    // H = F 1e-9 / mu0 (A/m); in CGS the magnetization is k H and 1 emu/cm^3 is
    // 1000 A/m, so J = 4 pi k H = k F 1e-9 / 1e-7 = k F / 100.
    return susceptibility * fieldIntensity / 100.0;
}

double Gravity(const Cylinder& body, double s)
{
    const double rs = s - body.position;
    const double r2 = rs * rs + body.depth * body.depth;
    const double lineMass = body.density * kPi * body.radius * body.radius;
    return 2.0 * kGravitationalConstant * lineMass * body.depth / r2 * kMilligalPerSI;
}

double GravityAlongLineDerivative(const Cylinder& body, double s)
{
    const double rs = s - body.position;
    const double r2 = rs * rs + body.depth * body.depth;
    const double lineMass = body.density * kPi * body.radius * body.radius;
    return -4.0 * kGravitationalConstant * lineMass * body.depth * rs / (r2 * r2) * kMilligalPerSI;
}

double GravityVerticalDerivative(const Cylinder& body, double s)
{
    // d/dz of 2 G lambda (z0 - z) / (rs^2 + (z0 - z)^2) at z = 0.
    const double rs = s - body.position;
    const double r2 = rs * rs + body.depth * body.depth;
    const double lineMass = body.density * kPi * body.radius * body.radius;
    return 2.0 * kGravitationalConstant * lineMass * (body.depth * body.depth - rs * rs) / (r2 * r2) * kMilligalPerSI;
}

PlaneField AnomalousField(const Cylinder& body, PlaneDirection magDirection, double s)
{
    const double rs = s - body.position;
    const double rz = -body.depth;
    const double r2 = rs * rs + rz * rz;
    const double moment = body.magnetization * kPi * body.radius * body.radius;
    const double ps = moment * magDirection.s;
    const double pz = moment * magDirection.z;
    const double pr = ps * rs + pz * rz;
    // B = -grad V, V = 2 (mu0/4pi) (p . r) / r^2.
    const double dVds = 2.0 * kMu0Over4Pi * (ps * r2 - 2.0 * rs * pr) / (r2 * r2);
    const double dVdz = 2.0 * kMu0Over4Pi * (pz * r2 - 2.0 * rz * pr) / (r2 * r2);
    return {-dVds * kNanoteslaPerTesla, -dVdz * kNanoteslaPerTesla};
}

double TotalFieldAnomaly(const Cylinder& body, PlaneDirection fieldDirection, PlaneDirection magDirection, double s)
{
    const PlaneField b = AnomalousField(body, magDirection, s);
    return fieldDirection.s * b.s + fieldDirection.z * b.z;
}

double Gravity(const Prism& body, double s)
{
    return 2.0 * kGravitationalConstant * body.density * CornerSum(body, s, GravityCorner) * kMilligalPerSI;
}

PlaneField AnomalousField(const Prism& body, PlaneDirection magDirection, double s)
{
    return FieldFromSecondDerivatives(PrismSecondDerivatives(body, s), magDirection, body.magnetization);
}

double TotalFieldAnomaly(const Prism& body, PlaneDirection fieldDirection, PlaneDirection magDirection, double s)
{
    const PlaneField b = AnomalousField(body, magDirection, s);
    return fieldDirection.s * b.s + fieldDirection.z * b.z;
}

namespace {
double Boxcar(const Prism& body, double s, double value)
{
    if (s > body.left && s < body.right) return value;
    if (s == body.left || s == body.right) return 0.5 * value;
    return 0.0;
}
}  // namespace

double LayerDensity(const Prism& body, double s) { return Boxcar(body, s, body.density); }

double LayerMagnetization(const Prism& body, double s) { return Boxcar(body, s, body.magnetization); }

}  // namespace bodies
