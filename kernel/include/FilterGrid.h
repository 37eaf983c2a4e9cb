// Wavenumber-domain filter kernel for a 2-D grid, beside FilterSpectrum.
//
// FilterGridSpectrum multiplies every bin of the half spectrum of a real
// grid (FFTW's r2c layout) by the complex transfer factor of a transform at
// the bin's wavevector (k_x, k_y). The factor is the profile factor of
// FilterSpectrum taken at k = |k| on a line along the wavevector's azimuth:
// |k| = sqrt(k_x^2 + k_y^2) takes the place of the profile's |k|, and every
// direction V enters through theta_V = V.z + j (V.x k_x + V.y k_y) / |k|
// (Blakely 1995, ch. 12; Gunn 1975). The bin k = 0 has the profile factor's
// k = 0 value. Codes 21 and 31 have a direction of their own on a grid: the
// derivative (jk_d)^nu and the field component j k_d / (|k| theta_F) along
// the horizontal direction d of derivativeAzimuth, k_d = k . d.
//
// Guarantees, as FilterSpectrum's: pure, no allocation, nothing checked or
// reported, in may be out. Only the rows [rowBegin, rowEnd) are read and
// written, and the two pointers address the first bin of row rowBegin, so
// that threads may share one spectrum by rows and a caller may work on one
// row's copy.
//
// Conventions: grid x runs east (columns), y north (rows), z down; the data
// lie above their sources. The spectrum is that of FFTW's forward r2c
// transform of an ny-row, nx-column row-major grid: ny rows of nx / 2 + 1
// bins; column c holds k_x = c dk_x, row r holds k_y = K dk_y with K = r for
// r <= ny / 2, else r - ny; dk_x = 2 pi / (nx dx), dk_y = 2 pi / (ny dy).
// Azimuths and declinations are in degrees clockwise from grid north (+y).
// Units as FilterSpectrum's: dx, dy and depths in one unit (metres for the
// codes with physical constants), butterworthCutoff in radians per unit.
#pragma once

#include "FilterSpectrum.h"

#include <cstdint>

struct GridFilterSettings {
    std::int32_t filterType = 0;
    GeoVector fieldVector{0.0, 0.0, 90.0};
    GeoVector magVector{0.0, 0.0, 90.0};
    GeoVector auxVector{0.0, 0.0, 0.0};
    std::int32_t magMode = 1;
    double continuationBase = 0.0;
    double derivativeOrder = 1.0;
    double butterworthOrder = 4.0;
    double butterworthCutoff = 0.0;
    double depthTop = 0.0;
    double depthBottom = 0.0;
    double density = 0.0;
    double magnetization = 0.0;
    double derivativeAzimuth = 90.0;  // codes 21 and 31; 90 is grid east (+x)
};

// The factor of one bin: wavevector (kx, ky) in radians per unit; kx = ky = 0
// is the bin k = 0.
SpectrumBin GridFactor(const GridFilterSettings& settings, double kx, double ky);

void FilterGridSpectrum(const GridFilterSettings& settings, const SpectrumBin* spectrumIn, SpectrumBin* spectrumOut,
                        std::int32_t nx, std::int32_t ny, double dx, double dy, std::int32_t rowBegin,
                        std::int32_t rowEnd);

// The same on a block of the half spectrum: rows [rowBegin, rowEnd) and
// columns [columnBegin, columnEnd), bin (row, column) at
// (row - rowBegin) * rowStride + column - columnBegin of both pointers. Every
// bin gets exactly FilterGridSpectrum's value, so that a caller may work on
// a spectrum in column strips.
void FilterGridBlock(const GridFilterSettings& settings, const SpectrumBin* spectrumIn, SpectrumBin* spectrumOut,
                     std::int32_t nx, std::int32_t ny, double dx, double dy, std::int32_t rowBegin, std::int32_t rowEnd,
                     std::int32_t columnBegin, std::int32_t columnEnd, std::int64_t rowStride);
