// Exact fields of 3-D bodies for the grid tests. Axes: x east, y north,
// z down; the observation plane is z = 0 and sources lie below it. SI in,
// mGal and nT out.
//
// Sphere: outside it, its gravity is that of a point mass, and its field
// that of a dipole of moment M V at its centre (Blakely 1995, ch. 4 and 5);
// Poisson's relation between the two is exact. Prism: the vertical gravity
// of a right rectangular prism in closed form (Plouff 1976; Nagy, Papp and
// Benedek 2000, J. Geodesy 74, 552-560).
#pragma once

#include <cmath>
#include <numbers>

namespace gridtest {

inline constexpr double kG = 6.6726e-11;
inline constexpr double kCm = 1e-7;  // mu0 / 4 pi

struct Unit {
    double x, y, z;
};

// Declination, inclination in degrees (inclination positive down).
inline Unit unitOf(double declination, double inclination)
{
    const double d = declination * std::numbers::pi / 180.0, i = inclination * std::numbers::pi / 180.0;
    return {std::cos(i) * std::sin(d), std::cos(i) * std::cos(d), std::sin(i)};
}

struct Sphere {
    double x0, y0, depth, radius;
    double volume() const { return 4.0 / 3.0 * std::numbers::pi * radius * radius * radius; }

    // Vertical gravity (mGal, positive down) of a density contrast rho at
    // (x, y) on a plane `height` above z = 0.
    double gravity(double rho, double x, double y, double height = 0.0) const
    {
        const double dx = x0 - x, dy = y0 - y, dz = depth + height;
        const double r2 = dx * dx + dy * dy + dz * dz;
        return kG * rho * volume() * dz / (r2 * std::sqrt(r2)) * 1e5;
    }

    // d/dz (downward) of gravity at z = 0 (mGal/m).
    double gravityDerivative(double rho, double x, double y) const
    {
        const double dx = x0 - x, dy = y0 - y, h = depth;
        const double rho2 = dx * dx + dy * dy;
        const double r2 = rho2 + h * h;
        return kG * rho * volume() * (2.0 * h * h - rho2) / (r2 * r2 * std::sqrt(r2)) * 1e5;
    }

    // Total-field anomaly (nT) along f of a magnetization of intensity m
    // (A/m) along mag.
    double totalField(double m, const Unit& mag, const Unit& f, double x, double y, double height = 0.0) const
    {
        const double rx = x - x0, ry = y - y0, rz = -height - depth;  // from the centre to the point
        const double r2 = rx * rx + ry * ry + rz * rz, r = std::sqrt(r2);
        const double moment = m * volume();
        const double mr = (mag.x * rx + mag.y * ry + mag.z * rz) / r;
        const double bx = kCm * moment * (3.0 * mr * rx / r - mag.x) / (r2 * r);
        const double by = kCm * moment * (3.0 * mr * ry / r - mag.y) / (r2 * r);
        const double bz = kCm * moment * (3.0 * mr * rz / r - mag.z) / (r2 * r);
        return (f.x * bx + f.y * by + f.z * bz) * 1e9;
    }
};

struct Prism {
    double x1, x2, y1, y2, z1, z2;  // z1 < z2, depths of top and bottom

    // Vertical gravity (mGal, positive down) at (x, y, 0).
    double gravity(double rho, double x, double y) const
    {
        double sum = 0.0;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k) {
                    const double X = (i ? x2 : x1) - x, Y = (j ? y2 : y1) - y, Z = k ? z2 : z1;
                    const double r = std::sqrt(X * X + Y * Y + Z * Z);
                    const double s = ((i + j + k) % 2 == 1) ? -1.0 : 1.0;
                    // Nagy et al. (2000), eq. 9, the vertical component.
                    const double term = X * std::log(Y + r) + Y * std::log(X + r) - Z * std::atan2(X * Y, Z * r);
                    sum += s * term;
                }
        return kG * rho * sum * 1e5;
    }
};

}  // namespace gridtest
