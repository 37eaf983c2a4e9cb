// A profile line through the kernel as a host would run it: forward FFT,
// FilterSpectrum, inverse FFT, division by n.
#pragma once

#include "FilterSpectrum.h"

#include <fftw3.h>

#include <cstdint>
#include <vector>

namespace physics {

// Every kernel input but the spectrum, with neutral defaults.
struct KernelRun {
    std::int32_t type = 0;
    GeoVector field{50000.0, 0.0, 90.0};
    GeoVector magnetization{0.0, 0.0, 90.0};
    GeoVector auxiliary{0.0, 0.0, 0.0};
    std::int32_t magMode = 1;
    double lineAzimuth = 0.0;
    double continuationBase = 0.0;
    double derivativeOrder = 1.0;
    double butterworthOrder = 1.0;
    double butterworthCutoff = 1.0;
    double depthTop = 0.0;
    double depthBottom = 0.0;
    double density = 0.0;
    double magnetizationIntensity = 0.0;
};

// Samples at s_j = first + j * interval, j = 0 .. count - 1; plans once.
class ProfileFilter {
public:
    ProfileFilter(int count, double interval, double first);
    ~ProfileFilter();
    ProfileFilter(const ProfileFilter&) = delete;
    ProfileFilter& operator=(const ProfileFilter&) = delete;

    int Count() const { return count_; }
    double Interval() const { return interval_; }
    double First() const { return first_; }
    double Position(int j) const { return first_ + j * interval_; }

    // The real part of the filtered profile; the imaginary part is rounding
    // noise plus, for odd factors, the Nyquist bin's share, which a real
    // profile cannot carry.
    std::vector<double> Apply(const std::vector<double>& profile, const KernelRun& run);

private:
    int count_;
    double interval_;
    double first_;
    fftw_complex* data_;
    fftw_plan forward_;
    fftw_plan backward_;
    std::vector<SpectrumBin> spectrum_;
};

// Largest |got - want| over the middle half of the line divided by the
// largest |want| anywhere on it.
double MiddleHalfError(const std::vector<double>& got, const std::vector<double>& want);

// got - want with a least-squares line over the middle half removed, then
// measured as MiddleHalfError does.
double MiddleHalfErrorAfterLine(const std::vector<double>& got, const std::vector<double>& want);

}  // namespace physics
