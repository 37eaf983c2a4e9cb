/*
 * Filters a sampled profile in the frequency domain and measures how far a result lies from an
 * expected one. The constructor ties one FFTW buffer to a forward and a backward plan, and Apply
 * runs both in place around a kernel call. Each call overwrites data_ and spectrum_, so one object
 * cannot serve two threads at once. The two error functions judge the middle half of a line but
 * scale by the peak of the whole expected line.
 */
#include "ProfileFilter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace physics {

// Members initialise in the order the header declares them, so data_ must stay declared ahead of
// the two plans, which are made for that address.
ProfileFilter::ProfileFilter(int count, double interval, double first)
    : count_(count), interval_(interval), first_(first), data_(fftw_alloc_complex(static_cast<std::size_t>(count))),
      forward_(fftw_plan_dft_1d(count, data_, data_, FFTW_FORWARD, FFTW_ESTIMATE)),
      backward_(fftw_plan_dft_1d(count, data_, data_, FFTW_BACKWARD, FFTW_ESTIMATE)),
      spectrum_(static_cast<std::size_t>(count))
{
}

ProfileFilter::~ProfileFilter()
{
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(backward_);
    fftw_free(data_);
}

std::vector<double> ProfileFilter::Apply(const std::vector<double>& profile, std::int32_t code,
                                         kerneltest::KernelArguments arguments)
{
    for (int j = 0; j < count_; ++j) {
        data_[j][0] = profile[static_cast<std::size_t>(j)];
        data_[j][1] = 0.0;
    }
    fftw_execute(forward_);
    for (int j = 0; j < count_; ++j) spectrum_[static_cast<std::size_t>(j)] = {data_[j][0], data_[j][1]};
    // arguments is a copy, so the caller's own interval stays as it was.
    arguments.sampleInterval = interval_;
    kerneltest::runKernel(code, arguments, spectrum_.data(), count_, spectrum_.data());
    for (int j = 0; j < count_; ++j) {
        data_[j][0] = spectrum_[static_cast<std::size_t>(j)].re;
        data_[j][1] = spectrum_[static_cast<std::size_t>(j)].im;
    }
    // FFTW's transforms are unnormalised: forward then backward multiplies by n.
    fftw_execute(backward_);
    std::vector<double> out(static_cast<std::size_t>(count_));
    for (int j = 0; j < count_; ++j) out[static_cast<std::size_t>(j)] = data_[j][0] / count_;
    return out;
}

namespace {

double peakOf(const std::vector<double>& values)
{
    double peak = 0.0;
    for (double v : values) peak = std::max(peak, std::abs(v));
    return peak;
}

double middleHalfDeviation(const std::vector<double>& difference)
{
    const std::size_t n = difference.size();
    double worst = 0.0;
    // For n = 10 this covers j = 2 to 7, since n / 4 rounds down.
    for (std::size_t j = n / 4; j < n - n / 4; ++j) worst = std::max(worst, std::abs(difference[j]));
    return worst;
}

}  // namespace

// want needs an entry for each one in got, and a nonzero peak to divide by.
double middleHalfError(const std::vector<double>& got, const std::vector<double>& want)
{
    std::vector<double> difference(got.size());
    for (std::size_t j = 0; j < got.size(); ++j) difference[j] = got[j] - want[j];
    return middleHalfDeviation(difference) / peakOf(want);
}

double middleHalfErrorAfterLine(const std::vector<double>& got, const std::vector<double>& want)
{
    const std::size_t n = got.size();
    std::vector<double> difference(n);
    for (std::size_t j = 0; j < n; ++j) difference[j] = got[j] - want[j];
    double sx = 0, sy = 0, sxx = 0, sxy = 0, m = 0;
    for (std::size_t j = n / 4; j < n - n / 4; ++j) {
        const double x = static_cast<double>(j);
        sx += x;
        sy += difference[j];
        sxx += x * x;
        sxy += x * difference[j];
        m += 1;
    }
    // Closed-form least squares; the denominator is nonzero only with two or more samples in the
    // middle half.
    const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / m;
    for (std::size_t j = 0; j < n; ++j) difference[j] -= intercept + slope * static_cast<double>(j);
    return middleHalfDeviation(difference) / peakOf(want);
}

}  // namespace physics
