#include "Fft.h"

#include <new>

namespace brisandel {

RealBuffer makeRealBuffer(std::size_t n)
{
    // Length 0 still allocates one element, so a null pointer can only mean that memory ran out.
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

namespace {

// FFTW's planner is one for the process and not thread-safe: every set of
// plans (the pipeline's, a line's spectrum on a worker) makes and destroys
// its plans under this lock.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

}  // namespace

FftPlans::~FftPlans()
{
    std::lock_guard planner(plannerMutex());
    for (auto& [n, plan] : plans_) {
        fftw_destroy_plan(plan->forward);
        fftw_destroy_plan(plan->inverse);
    }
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
        RealBuffer r = makeRealBuffer(n);
        ComplexBuffer a = makeComplexBuffer(n);
        ComplexBuffer b = makeComplexBuffer(n);
        int len = static_cast<int>(n);
        plan->forward = fftw_plan_dft_r2c_1d(len, r.get(), a.get(), FFTW_ESTIMATE);
        plan->inverse = fftw_plan_dft_1d(len, a.get(), b.get(), FFTW_BACKWARD, FFTW_ESTIMATE);
        if (!plan->forward || !plan->inverse) throw std::bad_alloc();
        slot = std::move(plan);
    }
    return *slot;
}

void forwardSpectrum(const FftPlan& plan, double* in, fftw_complex* spectrum)
{
    fftw_execute_dft_r2c(plan.forward, in, spectrum);
    const std::size_t n = plan.n;
    // For n = 8 the transform fills bins 0 to 4; bins 5, 6 and 7 are the conjugates of 3, 2 and 1.
    for (std::size_t k = n / 2 + 1; k < n; ++k) {
        spectrum[k][0] = spectrum[n - k][0];
        spectrum[k][1] = -spectrum[n - k][1];
    }
}

void inverseReal(const FftPlan& plan, fftw_complex* spectrum, fftw_complex* work, double* out)
{
    fftw_execute_dft(plan.inverse, spectrum, work);
    for (std::size_t j = 0; j < plan.n; ++j) out[j] = work[j][0];
}

}  // namespace brisandel
