#!/usr/bin/env python3
"""Reference IGRF synthesis that writes tests/velmora/igrf14_reference.txt.

A fixture generator, not run by the build. From the repository root:

    python3 tests/velmora/igrf_reference.py data/igrf14.shc > tests/velmora/igrf14_reference.txt

or, to evaluate other locations, feed "lon lat alt_km decimal_year" lines on
standard input with --stdin. Standard library only.

It is meant to share as little as possible with the C++ synthesis:
- Schmidt semi-normalised P_n^m come from the closed form
  sqrt((2 - d_m0) (n-m)!/(n+m)!) sin^m(theta) d^m/dx^m P_n(x), with the
  polynomial part evaluated exactly in rational arithmetic (no recursion);
  dP/dtheta and P/sin(theta) are the analytic derivatives of that form, so
  the poles need nothing but sin(theta) = 0 exactly.
- B = -grad V, term by term from V = a sum (a/r)^(n+1) (g cos + h sin) P.
- Geodetic to geocentric through Cartesian coordinates on WGS-84, and the
  field turned back by the angle between the two verticals.
- Coefficients interpolated linearly between the 5-year columns (the last
  column, 2030.0, is 2025.0 plus five years of secular variation).
--selfcheck compares the analytic gradient with central differences of V.
"""

import math
import sys
from fractions import Fraction

A_WGS84 = 6378.137
F_WGS84 = 1.0 / 298.257223563
E2 = F_WGS84 * (2.0 - F_WGS84)
R_REF = 6371.2

# lon_deg lat_deg alt_km decimal_year
ROWS = [
    (0.0, 0.0, 0.0, 2015.5),
    (0.0, 0.0, 0.0, 2020.0),
    (-75.5, 45.4, 0.0, 2020.0),
    (151.25, -33.9, 0.05, 2020.0),
    (139.7, 35.7, 0.0, 2021.3),
    (-47.9, -15.8, 0.8, 2022.5),
    (18.4, -33.9, 0.5, 2022.5),
    (30.0, 89.9, 0.0, 2022.5),
    (-120.0, -89.9, 0.0, 2023.7),
    (180.0, 10.0, 0.0, 2025.0),
    (-180.0, -45.0, 2.0, 2025.0),
    (100.0, 0.0, 400.0, 2025.0),
    (0.0, 90.0, 0.0, 2025.0),
    (0.0, -90.0, 0.0, 2025.0),
    (-149.9, 61.2, -1.0, 2026.0),
    (-21.9, 64.1, 0.0, 2026.9),
    (77.2, 28.6, 0.2, 2026.9),
    (166.7, -77.8, 0.0, 2026.9),
    (-60.0, -64.0, 800.0, 2027.5),
    (-8.0, 52.0, 5.0, 2028.25),
    (45.0, 90.0, 100.0, 2028.25),
    (-100.0, -90.0, 0.0, 2029.0),
    (179.99, -10.0, 35.0, 2029.9),
    (-3.7, 40.4, 0.7, 2030.0),
    (25.0, -45.0, 100.0, 2030.0),
    (-100.0, 80.0, 10.0, 2030.0),
]


def read_shc(path):
    """Returns (epochs, {(n, m): [g per epoch]}, {(n, m): [h per epoch]})."""
    header = None
    epochs = None
    g, h = {}, {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith('#'):
                continue
            if header is None:
                header = [int(float(w)) for w in words[:5]]
                continue
            if epochs is None:
                epochs = [float(w) for w in words]
                if len(epochs) != header[2]:
                    raise ValueError('epoch line has %d values' % len(epochs))
                continue
            n, m = int(words[0]), int(words[1])
            values = [float(w) for w in words[2:]]
            if len(values) != len(epochs):
                raise ValueError('row %d %d has %d values' % (n, m, len(values)))
            (h if m < 0 else g)[(n, abs(m))] = values
    return epochs, g, h


def coefficients_at(model, t):
    epochs, g, h = model
    if not epochs[0] <= t <= epochs[-1]:
        raise ValueError('date %g outside the model' % t)
    i = next(k for k in range(len(epochs) - 1) if t <= epochs[k + 1])
    w = (t - epochs[i]) / (epochs[i + 1] - epochs[i])

    def at(v):
        if w == 1.0:
            return v[i + 1]
        return v[i] + w * (v[i + 1] - v[i])
    return ({k: at(v) for k, v in g.items()}, {k: at(v) for k, v in h.items()})


def legendre_poly_coeffs(n):
    """Integer coefficients c[j] of 2^n P_n(x) = sum c[j] x^j (Rodrigues)."""
    c = [0] * (n + 1)
    for k in range(n // 2 + 1):
        c[n - 2 * k] = (-1) ** k * math.comb(n, k) * math.comb(2 * n - 2 * k, n)
    return c


def poly_derivative(c):
    return [j * c[j] for j in range(1, len(c))]


def poly_value(c, x):
    """Exact value at the rational x (Horner)."""
    v = Fraction(0)
    for coef in reversed(c):
        v = v * x + coef
    return v


class Legendre:
    """Schmidt semi-normalised P_n^m(cos theta), dP/dtheta and P/sin theta."""

    def __init__(self, nmax):
        self.nmax = nmax
        self.deriv = {}  # (n, m) -> coefficients of d^m/dx^m (2^n P_n)
        for n in range(1, nmax + 1):
            c = legendre_poly_coeffs(n)
            for m in range(n + 2):
                self.deriv[(n, m)] = c
                c = poly_derivative(c) or [0]
        self.norm = {}
        for n in range(1, nmax + 1):
            for m in range(n + 1):
                f = Fraction(math.factorial(n - m), math.factorial(n + m))
                self.norm[(n, m)] = math.sqrt((1 if m == 0 else 2) * f) / 2.0 ** n

    def evaluate(self, x, s):
        """x = cos theta, s = sin theta >= 0. Returns dicts p, dp, p_over_s."""
        xr = Fraction(x)
        p, dp, pos = {}, {}, {}
        for n in range(1, self.nmax + 1):
            for m in range(n + 1):
                k = self.norm[(n, m)]
                q = float(poly_value(self.deriv[(n, m)], xr))
                dq = float(poly_value(self.deriv[(n, m + 1)], xr))
                p[(n, m)] = k * s ** m * q
                # d/dtheta [s^m q(x)] = m s^(m-1) x q - s^(m+1) q'
                d = -s ** (m + 1) * dq
                if m > 0:
                    d += m * s ** (m - 1) * x * q
                dp[(n, m)] = k * d
                pos[(n, m)] = k * s ** (m - 1) * q if m > 0 else None
        return p, dp, pos


def geodetic_to_geocentric(lat_deg, alt_km):
    """Returns (r, cos theta, sin theta, psi) with psi = geodetic - geocentric latitude."""
    phi = math.radians(lat_deg)
    sp = math.sin(phi)
    cp = 0.0 if abs(lat_deg) == 90.0 else math.cos(phi)
    if abs(lat_deg) == 90.0:
        sp = math.copysign(1.0, lat_deg)
    nu = A_WGS84 / math.sqrt(1.0 - E2 * sp * sp)
    rho = (nu + alt_km) * cp
    z = (nu * (1.0 - E2) + alt_km) * sp
    r = math.hypot(rho, z)
    psi = phi - math.atan2(z, rho)
    return r, z / r, rho / r, psi


def potential(gh, legendre, r, x, s, lon):
    g, h = gh
    p, _, _ = legendre.evaluate(x, s)
    v = 0.0
    for n in range(1, legendre.nmax + 1):
        q = (R_REF / r) ** (n + 1)
        for m in range(n + 1):
            v += q * (g[(n, m)] * math.cos(m * lon) + h.get((n, m), 0.0) * math.sin(m * lon)) * p[(n, m)]
    return R_REF * v


def field_spherical(gh, legendre, r, x, s, lon):
    """B_r, B_theta, B_phi in nT from -grad V."""
    g, h = gh
    p, dp, pos = legendre.evaluate(x, s)
    br = bt = bp = 0.0
    for n in range(1, legendre.nmax + 1):
        q = (R_REF / r) ** (n + 2)
        for m in range(n + 1):
            cm, sm = math.cos(m * lon), math.sin(m * lon)
            gnm, hnm = g[(n, m)], h.get((n, m), 0.0)
            a = gnm * cm + hnm * sm
            br += (n + 1) * q * a * p[(n, m)]
            bt -= q * a * dp[(n, m)]
            if m > 0:
                bp += q * m * (gnm * sm - hnm * cm) * pos[(n, m)]
    return br, bt, bp


def synthesize(model, legendre, lon_deg, lat_deg, alt_km, t):
    gh = coefficients_at(model, t)
    r, x, s, psi = geodetic_to_geocentric(lat_deg, alt_km)
    br, bt, bp = field_spherical(gh, legendre, r, x, s, math.radians(lon_deg))
    xc, yc, zc = -bt, bp, -br
    north = xc * math.cos(psi) + zc * math.sin(psi)
    down = zc * math.cos(psi) - xc * math.sin(psi)
    east = yc
    hor = math.hypot(north, east)
    d = math.degrees(math.atan2(east, north))
    i = math.degrees(math.atan2(down, hor))
    f = math.sqrt(north * north + east * east + down * down)
    return north, east, down, d, i, f


def selfcheck(model, legendre):
    """Largest difference (nT) between the analytic gradient and central
    differences of V, away from the poles where the difference form works."""
    worst = 0.0
    for lon_deg, lat_deg, alt_km, t in ROWS:
        if abs(lat_deg) > 89.0:
            continue
        gh = coefficients_at(model, t)
        r, x, s, _ = geodetic_to_geocentric(lat_deg, alt_km)
        theta, lon = math.atan2(s, x), math.radians(lon_deg)
        br, bt, bp = field_spherical(gh, legendre, r, x, s, lon)

        def v(rr, th, ph):
            return potential(gh, legendre, rr, math.cos(th), math.sin(th), ph)
        dr, da = 1e-3, 1e-6  # km, rad: truncation ~1e-7 nT, rounding ~1e-5 nT
        nbr = -(v(r + dr, theta, lon) - v(r - dr, theta, lon)) / (2 * dr)
        nbt = -(v(r, theta + da, lon) - v(r, theta - da, lon)) / (2 * da * r)
        nbp = -(v(r, theta, lon + da) - v(r, theta, lon - da)) / (2 * da * r * s)
        worst = max(worst, abs(nbr - br), abs(nbt - bt), abs(nbp - bp))
    return worst


def main(argv):
    args = [a for a in argv[1:] if not a.startswith('--')]
    path = args[0] if args else 'data/igrf14.shc'
    model = read_shc(path)
    legendre = Legendre(max(n for n, _ in model[1]))
    if '--selfcheck' in argv:
        print('analytic vs central differences: %.3g nT' % selfcheck(model, legendre))
        return 0
    rows = ROWS
    if '--stdin' in argv:
        rows = [tuple(float(w) for w in line.split()[:4])
                for line in sys.stdin if line.strip() and not line.startswith('#')]
    else:
        print('# python3 tests/velmora/igrf_reference.py data/igrf14.shc > tests/velmora/igrf14_reference.txt')
        print('# Independent IGRF-14 synthesis (closed-form Schmidt functions, exact in rationals), geodetic WGS-84 input.')
        print('# lon_deg lat_deg alt_km decimal_year  X_nT Y_nT Z_nT  D_deg I_deg F_nT')
    for lon, lat, alt, t in rows:
        out = (lon, lat, alt, t) + synthesize(model, legendre, lon, lat, alt, t)
        print('\t'.join('%.6f' % v for v in out))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
