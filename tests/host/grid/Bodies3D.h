// Exact fields of 3-D bodies for the grid tests. Axes: x east, y north,
// z down; the observation plane is z = 0 and sources lie below it. SI in,
// mGal and nT out.
//
// Sphere: outside it, its gravity is that of a point mass, and its field
// that of a dipole of moment M V at its centre (Blakely 1995, ch. 4 and 5);
// Poisson's relation between the two is exact. Prism: the vertical gravity
// of a right rectangular prism in closed form (Plouff 1976; Nagy, Papp and
// Benedek 2000, J. Geodesy 74, 552-560), and its total-field anomaly
// (Bhattacharyya 1964, Geophysics 29, 517-531).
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

    // Total-field anomaly (nT) along f at (x, y, 0) of a magnetization of
    // intensity m (A/m) along mag: Bhattacharyya's (1964) semi-infinite
    // prism from its top, less the same from its bottom, in the form of
    // Blakely (1995, appendix B), whose axes are x north, y east.
    double totalField(double m, const Unit& mag, const Unit& f, double x, double y) const
    {
        return m * (semiInfinite(mag, f, x, y, z1) - semiInfinite(mag, f, x, y, z2)) * kCm * 1e9;
    }

private:
    double semiInfinite(const Unit& mag, const Unit& f, double x, double y, double top) const
    {
        // North, east, down components.
        const double ma = mag.y, mb = mag.x, mc = mag.z, fa = f.y, fb = f.x, fc = f.z;
        const double fm1 = ma * fb + mb * fa, fm2 = ma * fc + mc * fa, fm3 = mb * fc + mc * fb;
        const double fm4 = ma * fa, fm5 = mb * fb, fm6 = mc * fc;
        const double alpha[2] = {y1 - y, y2 - y}, beta[2] = {x1 - x, x2 - x};
        const double h = top, hsq = h * h;
        double t = 0.0;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const double sign = i == j ? 1.0 : -1.0;
                const double a2 = alpha[i] * alpha[i];
                const double r0sq = a2 + beta[j] * beta[j] + hsq, r0 = std::sqrt(r0sq), r0h = r0 * h;
                const double ab = alpha[i] * beta[j];
                const double tlog = fm3 * std::log((r0 - alpha[i]) / (r0 + alpha[i])) / 2.0 +
                                    fm2 * std::log((r0 - beta[j]) / (r0 + beta[j])) / 2.0 - fm1 * std::log(r0 + h);
                const double tatan = -fm4 * std::atan2(ab, a2 + r0h + hsq) - fm5 * std::atan2(ab, r0sq + r0h - a2) +
                                     fm6 * std::atan2(ab, r0h);
                t += sign * (tlog + tatan);
            }
        return t;
    }
};

}  // namespace gridtest
