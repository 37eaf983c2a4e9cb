// A profile line through the kernel as a host would run it: forward FFT,
// FilterSpectrum, inverse FFT, division by n.
#pragma once

#include "FilterSpectrum.h"
#include "KernelArguments.h"

#include <fftw3.h>

#include <cstdint>
#include <vector>

namespace physics {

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

    // The real part of the profile filtered by code with the arguments given,
    // the sample interval being the line's own; the imaginary part is
    // rounding noise plus, for odd factors, the Nyquist bin's share, which a
    // real profile cannot carry.
    std::vector<double> Apply(const std::vector<double>& profile, std::int32_t code,
                              kerneltest::KernelArguments arguments);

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
double middleHalfError(const std::vector<double>& got, const std::vector<double>& want);

// got - want with a least-squares line over the middle half removed, then
// measured as middleHalfError does.
double middleHalfErrorAfterLine(const std::vector<double>& got, const std::vector<double>& want);

}  // namespace physics
