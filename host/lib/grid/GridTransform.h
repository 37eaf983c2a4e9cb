// Transforms on a 2-D grid: the kernel's factors on the wavevector plane,
// with the grid prepared as lines are.
//
// Before the FFT: the least-squares trend plane is taken out; holes (NaN
// cells) are filled with the harmonic (Laplace) interpolation of what is
// left, which is smooth and adds no extremum; the grid is extended in both
// axes by its odd (point-symmetric) reflection through its edge cells,
// 2 f(edge) - f(edge - j), faded to zero by a squared raised cosine, and
// padded to sizes with no prime factor above 7. After the inverse FFT the
// trend plane comes back through what the chain makes of it, and the holes
// are NaN again.
//
// Memory: see GridBuffer, about (1 + 2 taper)(1 + zeros) times the grid's
// doubles. The period matters: each periodic image of the bodies adds a
// nearly uniform level, which the extension's width and the zeros push
// away (upward continuation of a sphere's gravity by ten cells, central
// quarter: 0.07% of the peak at taper 0.25, 0.037% at 0.4, 0.029% at 0.5,
// 0.008% at 0.5 with zeros 1).
#pragma once

#include "core/KernelCall.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brisandel {

// Row-major values, row 0 the southernmost, column 0 the westernmost; NaN
// marks a hole. dx and dy are the cell sizes in metres.
struct GridValues {
    std::size_t nx = 0;
    std::size_t ny = 0;
    double dx = 0.0;
    double dy = 0.0;
    std::vector<double> z;
};

// The default extension. A fade over a few cells bends a field that does
// not decay within the grid: Harmonica's point masses on 41 x 41 cells,
// continued up 10 km, keep 0.51% of the peak over 16 cells (0.4 of the
// grid) and 0.11% over 40; on 256 cells and more the fraction is wider.
inline constexpr double kDefaultTaper = 0.4;
inline constexpr std::size_t kShortestExtension = 64;

struct GridTransformOptions {
    // Each extension's width as a fraction of the grid's size in that axis;
    // unset: kDefaultTaper of it and at least kShortestExtension cells (all
    // the grid's own cells when it is smaller).
    std::optional<double> taper;
    double zeros = 0.0;    // zeros after the extended grid, as a fraction of its size in each axis
    unsigned threads = 1;  // FFTW's threads and the factor's rows
    std::optional<double> maxGain;
    double direction = 90.0;  // azimuth of the along-grid derivative and horizontal component (90: east)
    // Where the transform's buffer lives: empty, in memory; else in a file
    // of its own in this folder (deleted on the spot, so none is left
    // behind), which the system pages in and out as the rows and the
    // strips pass, for a grid larger than memory. The values are the same.
    std::string scratchFolder;
};

struct GridRunInfo {
    std::size_t paddedNx = 0, paddedNy = 0;
    std::size_t holes = 0;   // cells filled for the transform
    double trendMean = 0.0;  // the plane: mean + gradientX x + gradientY y, x, y from the centre (m)
    double gradientX = 0.0, gradientY = 0.0;
    double largestGain = 0.0;  // the largest magnitude of the chain's product over the bins
};

// A grid transformed in place in one buffer of its ny rows, each as long as
// the padded row's half spectrum, 2 (nx' / 2 + 1) doubles: about
// (1 + 2 taper)(1 + zeros) nx ny doubles, 1.83 nx ny for 4096 x 4096 cells
// at the defaults. The rows are extended along x and transformed in place;
// the extension along y and the zeros after it are made from those rows'
// spectra (the transform is linear) in strips of a few columns, each strip
// transformed along y, multiplied by the chain's factors and transformed
// back on its own, so the padded grid is never held whole. The holes are
// kept as one bit per cell. The caller puts the grid into row(r), runs
// transform() and takes the result from row(r).
class GridBuffer {
public:
    // nx, ny >= 2 and positive finite spacings; throws InputError otherwise.
    GridBuffer(std::size_t nx, std::size_t ny, double dx, double dy, const GridTransformOptions& options);
    ~GridBuffer();
    GridBuffer(const GridBuffer&) = delete;
    GridBuffer& operator=(const GridBuffer&) = delete;

    std::size_t nx() const { return nx_; }
    std::size_t ny() const { return ny_; }
    // The nx cells of row r, row 0 the southernmost: the grid before
    // transform(), NaN for a hole; the result after it, NaN again there.
    double* row(std::size_t r) { return data_ + r * stride_ + beforeX_; }
    const double* row(std::size_t r) const { return data_ + r * stride_ + beforeX_; }
    // Once; throws InputError for a grid without one value.
    void transform(std::span<const KernelSettings> chain, GridRunInfo* info = nullptr);
    std::size_t bytes() const { return stride_ * ny_ * sizeof(double) + holes_.size() * sizeof(std::uint64_t); }

private:
    bool hole(std::size_t r, std::size_t c) const { return (holes_[r * rowWords_ + c / 64] >> (c % 64)) & 1u; }
    std::size_t nx_, ny_;
    double dx_, dy_;
    GridTransformOptions options_;
    std::size_t paddedNx_ = 0, paddedNy_ = 0, beforeX_ = 0, beforeY_ = 0, stride_ = 0;
    double* data_ = nullptr;
    std::size_t mappedBytes_ = 0;  // a scratch file's mapping, or 0
    std::size_t rowWords_ = 0;
    std::vector<std::uint64_t> holes_;
};

// The chain's product of factors applied to the grid; one value per cell,
// NaN where the input has a hole. Each step's outputScale is applied.
// nx, ny >= 2 and positive finite spacings; throws InputError otherwise.
std::vector<double> transformGrid(const GridValues& grid, std::span<const KernelSettings> chain,
                                  const GridTransformOptions& options, GridRunInfo* info = nullptr);

// The same with the result in grid's own values: one grid's worth of
// memory less.
void transformGridInPlace(GridValues& grid, std::span<const KernelSettings> chain, const GridTransformOptions& options,
                          GridRunInfo* info = nullptr);

// The Laplace interpolation of the NaN cells from the others (in place);
// returns how many were filled. A grid without one valid cell is left as is.
std::size_t fillHoles(GridValues& grid);

// The radially averaged power spectrum of the grid (trend plane out, holes
// filled, a 2-D Hann window), in rings one wavenumber step wide, with the
// automatic low-pass cut-off estimated from it as on lines.
struct RadialSpectrum {
    std::vector<double> wavenumber;  // rad/m, ring centres
    std::vector<double> power;       // unit^2 per (rad/m)^2, up to a constant
    std::optional<double> cutoffWavelength;
    std::string reason;  // why no cut-off was found, when none was
};
RadialSpectrum radialSpectrum(const GridValues& grid, unsigned threads);

// The Butterworth low-pass a grid run appends at this cut-off wavelength
// (m); throws InputError naming `lowpass` when it is shorter than two
// cells of dx by dy.
KernelSettings gridLowPass(double wavelength, double order, double dx, double dy);

// The unit of a grid chain's result as every face writes it: nT for the
// filter and the pseudo-magnetic transform, mGal for pseudo-gravity, the
// grid's own for continuation and Butterworth filters alone; else none.
std::string gridResultUnit(bool filter, std::span<const TransformType> codes, const std::string& gridUnit);

// The plane's gradient taken along an azimuth (degrees from north).
double gradientAlong(const GridRunInfo& info, double azimuth);

}  // namespace brisandel
