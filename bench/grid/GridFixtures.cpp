// Writes the grid comparison's fixtures as netCDF into a folder: a sphere's
// gravity and its exact fields after each transform, its dipole's total-field
// anomaly and that anomaly reduced to the pole, point masses, and
// Harmonica's published upward-continuation case; or, with --size N, one N x N gravity grid of many
// spheres for timing.
// Usage: grid_fixtures DIR | grid_fixtures --size N FILE.nc
#include "grid/GridFile.h"

#include "grid/Bodies3D.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using gridtest::Sphere;
using gridtest::Unit;
using gridtest::unitOf;

constexpr double kRho = 300.0, kMag = 2.0;

void write(const std::string& path, std::size_t n, double cell, const std::function<double(double, double)>& f,
           const char* units)
{
    brisandel::GridFile g;
    g.values = {n, n, cell, cell, std::vector<double>(n * n)};
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) g.values.z[r * n + c] = f(c * cell, r * cell);
    // Cell-centred, north-up, in metres, with no reference system: GMT reads
    // the coordinates as Cartesian.
    g.geoTransform = {-0.5 * cell, cell, 0.0, (n - 0.5) * cell, 0.0, -cell};
    g.dataType = "Float64";
    brisandel::writeGridFile(path, g, g.values.z, units, "grid_fixtures", "netCDF");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--size") {
        const auto n = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
        std::vector<Sphere> bodies;
        for (int i = 0; i < 25; ++i)
            bodies.push_back({(0.1 + 0.8 * ((i * 7) % 25) / 25.0) * n * 50.0, (0.1 + 0.8 * (i % 5) / 5.0) * n * 50.0,
                              800.0 + 40.0 * i, 300.0});
        write(
            argv[3], n, 50.0,
            [&](double x, double y) {
                double s = 0;
                for (const Sphere& b : bodies) s += b.gravity(kRho, x, y);
                return s;
            },
            "mGal");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "Usage: grid_fixtures DIR | grid_fixtures --size N FILE.nc\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::size_t n = 256;
    const double cell = 100.0, c = 0.5 * (n - 1) * cell;
    const Sphere s{c, c, 1000.0, 400.0};
    const Unit f = unitOf(10.0, 60.0), down{0, 0, 1};
    write(
        dir + "/gravity.nc", n, cell, [&](double x, double y) { return s.gravity(kRho, x, y); }, "mGal");
    write(
        dir + "/exact_up.nc", n, cell, [&](double x, double y) { return s.gravity(kRho, x, y, 1000.0); }, "mGal");
    write(
        dir + "/exact_dz.nc", n, cell, [&](double x, double y) { return s.gravityDerivative(kRho, x, y); }, "mGal/m");
    write(
        dir + "/magnetic.nc", n, cell, [&](double x, double y) { return s.totalField(kMag, f, f, x, y); }, "nT");
    write(
        dir + "/exact_rtp.nc", n, cell, [&](double x, double y) { return s.totalField(kMag, down, down, x, y); }, "nT");
    // Point masses at 1 to 3 km depth, their field continued up 1 km.
    const std::vector<Sphere> points = {
        {c - 3000, c + 2000, 1500, 300}, {c + 2500, c - 1000, 2500, 400}, {c + 500, c + 3500, 1000, 250}};
    auto field = [&](double height) {
        return [&, height](double x, double y) {
            double v = 0;
            for (const Sphere& p : points) v += p.gravity(kRho, x, y, height);
            return v;
        };
    };
    write(dir + "/points.nc", n, cell, field(0.0), "mGal");
    write(dir + "/exact_points_up.nc", n, cell, field(1000.0), "mGal");
    // Harmonica's case: 8e8 kg 30 km down and -3e8 kg 20 km down under a
    // 41 x 41 grid of 7.5 km cells, continued up 10 km.
    const Sphere one{100e3, 100e3, 30e3, 1.0}, two{200e3, 200e3, 20e3, 1.0};
    auto masses = [&](double height) {
        return [&, height](double x, double y) {
            return one.gravity(8e8 / one.volume(), x, y, height) + two.gravity(-3e8 / two.volume(), x, y, height);
        };
    };
    write(dir + "/harmonica.nc", 41, 7500.0, masses(0.0), "mGal");
    write(dir + "/exact_harmonica_up.nc", 41, 7500.0, masses(10e3), "mGal");
    return 0;
}
