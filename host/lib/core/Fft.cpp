#include "Fft.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>

namespace brisandel {

RealBuffer makeRealBuffer(std::size_t n)
{
    auto* p = fftw_alloc_real(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return RealBuffer(p);
}

ComplexBuffer makeComplexBuffer(std::size_t n)
{
    auto* p = fftw_alloc_complex(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return ComplexBuffer(p);
}

std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

FftPlans::~FftPlans()
{
    std::lock_guard planner(plannerMutex());
    for (auto& [n, plan] : plans_) {
        fftw_destroy_plan(plan->forward);
        fftw_destroy_plan(plan->inverse);
    }
}

bool FftPlans::has(std::size_t n)
{
    std::lock_guard lock(mutex_);
    return plans_.count(n) > 0;
}

const FftPlan& FftPlans::get(std::size_t n)
{
    // The planner is not thread-safe; execution with fftw_execute_dft* is.
    std::lock_guard lock(mutex_);
    auto& slot = plans_[n];
    if (!slot) {
        std::lock_guard planner(plannerMutex());
        auto plan = std::make_unique<FftPlan>();
        plan->n = n;
        // Arrays of the plans' own sizes and alignment; the estimate does
        // not touch them.
        RealBuffer r = makeRealBuffer(n);
        ComplexBuffer a = makeComplexBuffer(n / 2 + 1);
        int len = static_cast<int>(n);
        plan->forward = fftw_plan_dft_r2c_1d(len, r.get(), a.get(), FFTW_ESTIMATE);
        plan->inverse = fftw_plan_dft_c2r_1d(len, a.get(), r.get(), FFTW_ESTIMATE);
        if (!plan->forward || !plan->inverse) throw std::bad_alloc();
        slot = std::move(plan);
    }
    return *slot;
}

const FftPlan& recentPlan(std::size_t n, FftPlans& own)
{
    if (n > kMostRecentLength) return own.get(n);
    // Each length in a store of its own, so that the oldest goes alone.
    thread_local std::deque<std::unique_ptr<FftPlans>> recent;
    for (auto& plans : recent)
        if (plans->has(n)) return plans->get(n);
    if (recent.size() == kRecentPlans) recent.pop_front();
    recent.push_back(std::make_unique<FftPlans>());
    return recent.back()->get(n);
}

void forwardSpectrum(const FftPlan& plan, double* in, fftw_complex* spectrum)
{
    fftw_execute_dft_r2c(plan.forward, in, spectrum);
    const std::size_t n = plan.n;
    for (std::size_t k = n / 2 + 1; k < n; ++k) {
        spectrum[k][0] = spectrum[n - k][0];
        spectrum[k][1] = -spectrum[n - k][1];
    }
}

void inverseReal(const FftPlan& plan, const fftw_complex* spectrum, fftw_complex* work, double* out)
{
    const std::size_t n = plan.n;
    const std::size_t half = n / 2;
    work[0][0] = spectrum[0][0];
    work[0][1] = 0.0;
    for (std::size_t k = 1; k <= half; ++k) {
        const fftw_complex& a = spectrum[k];
        const fftw_complex& b = spectrum[n - k];
        work[k][0] = 0.5 * (a[0] + b[0]);
        work[k][1] = 0.5 * (a[1] - b[1]);
    }
    // c2r reads only the real part of the Nyquist bin (n even), which is
    // what the average above leaves there; it overwrites work.
    fftw_execute_dft_c2r(plan.inverse, work, out);
}

namespace {

// Where the series starts, in doubles from the buffer's start: past the r2c
// half spectrum (n + 2 doubles), on a 64-byte boundary, so that the series
// is as aligned as the arrays the plans were made with.
std::size_t seriesOffset(std::size_t n) { return (n + 2 + 7) / 8 * 8; }

}  // namespace

std::size_t lineBufferBins(std::size_t n) { return std::max(n, (seriesOffset(n) + n + 1) / 2); }

double* lineSeries(fftw_complex* buffer, std::size_t n) { return reinterpret_cast<double*>(buffer) + seriesOffset(n); }

void forwardInBuffer(const FftPlan& plan, fftw_complex* buffer)
{
    // The conjugate half overwrites the series, which is then done with.
    forwardSpectrum(plan, lineSeries(buffer, plan.n), buffer);
}

void inverseInBuffer(const FftPlan& plan, fftw_complex* buffer)
{
    // inverseReal's Hermitian part, in place: bin k (k <= n/2) is written
    // after bin n - k is read, and n - k > n/2 but for the Nyquist bin.
    const std::size_t n = plan.n;
    const std::size_t half = n / 2;
    buffer[0][1] = 0.0;
    for (std::size_t k = 1; k <= half; ++k) {
        const double re = 0.5 * (buffer[k][0] + buffer[n - k][0]);
        const double im = 0.5 * (buffer[k][1] - buffer[n - k][1]);
        buffer[k][0] = re;
        buffer[k][1] = im;
    }
    fftw_execute_dft_c2r(plan.inverse, buffer, lineSeries(buffer, n));
}

void inverseRealComplex(std::size_t n, const fftw_complex* spectrum, fftw_complex* work, double* out)
{
    // For tests and checks only.
    ComplexBuffer in = makeComplexBuffer(n);
    std::memcpy(in.get(), spectrum, n * sizeof(fftw_complex));
    fftw_plan p = nullptr;
    {
        const std::lock_guard lock(plannerMutex());
        p = fftw_plan_dft_1d(static_cast<int>(n), in.get(), work, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (!p) throw std::bad_alloc();
    fftw_execute(p);
    for (std::size_t j = 0; j < n; ++j) out[j] = work[j][0];
    const std::lock_guard lock(plannerMutex());
    fftw_destroy_plan(p);
}

}  // namespace brisandel
