// FFTW plans, made once per length and shared by every thread. The forward
// transform uses e^(-i 2 pi j k / n) and, like the inverse, is unnormalised.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fftw3.h>

namespace brisandel {

// FFTW's planner is one for the process and not thread-safe: every plan of
// the program (lines' and grids') is made and destroyed under this lock,
// which also keeps the planner's thread count from leaking from one plan to
// the next.
std::mutex& plannerMutex();

struct FftPlan {
    std::size_t n = 0;
    fftw_plan forward = nullptr;  // real n -> complex n/2 + 1, out of place
    fftw_plan inverse = nullptr;  // complex n/2 + 1 -> real n (c2r), backward, out of place
};

class FftPlans {
public:
    FftPlans() = default;
    FftPlans(const FftPlans&) = delete;
    FftPlans& operator=(const FftPlans&) = delete;
    ~FftPlans();

    // The plans for length n; safe to call from any thread. Plans are made
    // with FFTW_ESTIMATE, which picks the same algorithm on every run, so a
    // result does not depend on timing or on the number of threads.
    const FftPlan& get(std::size_t n);
    bool has(std::size_t n);

private:
    std::mutex mutex_;
    std::map<std::size_t, std::unique_ptr<FftPlan>> plans_;
};

// Buffers aligned for FFTW's SIMD code, as the plans were made with.
template <typename T>
struct FftwFree {
    void operator()(T* p) const { fftw_free(p); }
};
using RealBuffer = std::unique_ptr<double[], FftwFree<double>>;
using ComplexBuffer = std::unique_ptr<fftw_complex[], FftwFree<fftw_complex>>;
RealBuffer makeRealBuffer(std::size_t n);
ComplexBuffer makeComplexBuffer(std::size_t n);

// Full n-bin spectrum of real data in discrete-Fourier order (zero
// wavenumber, positive ones, then negative ones): the r2c half is completed
// with the conjugates X[n-k] = conj(X[k]).
void forwardSpectrum(const FftPlan& plan, double* in, fftw_complex* spectrum);

// Real part of the backward transform of a full spectrum, unscaled, by a
// half-length real inverse of the spectrum's Hermitian part,
// (X[k] + conj(X[n-k])) / 2 for k <= n/2: the real part of the inverse of
// any spectrum is the inverse of that part, so a spectrum that is not quite
// Hermitian (a factor computed apart for k and -k, an imaginary Nyquist bin)
// gives what the complex inverse's real part gives, to rounding. work holds
// n/2 + 1 bins; spectrum is left as it was.
void inverseReal(const FftPlan& plan, const fftw_complex* spectrum, fftw_complex* work, double* out);

// One line's transforms in one buffer: its full spectrum (n bins) and, from
// lineSeries() on, its real series (n doubles), which lie beside the first
// n/2 + 1 bins, so that both transforms run out of place through the plans
// above (the same bits as between buffers of their own), while the line
// holds one buffer instead of a spectrum, a series and a half spectrum.
// lineBufferBins(n) is the buffer's size in bins (a little over n).
std::size_t lineBufferBins(std::size_t n);
double* lineSeries(fftw_complex* buffer, std::size_t n);
// The series at lineSeries() to the full spectrum at the buffer's start.
void forwardInBuffer(const FftPlan& plan, fftw_complex* buffer);
// The full spectrum to the series at lineSeries(), as inverseReal takes it;
// the spectrum is lost.
void inverseInBuffer(const FftPlan& plan, fftw_complex* buffer);

// The same by the full complex inverse (n bins of work), for comparison.
void inverseRealComplex(std::size_t n, const fftw_complex* spectrum, fftw_complex* work, double* out);

// The plans for length n from this thread's few most recent lengths, for
// transforms outside a pipeline run (a line's power spectrum at its own
// length): a survey's lines mostly share theirs, and a plan made once
// serves them all without the planner's lock. Valid until this thread asks
// for kRecentPlans other lengths. A length over kMostRecentLength (a long
// line, whose plan's tables are large) is planned in `own` instead.
inline constexpr std::size_t kRecentPlans = 4;
inline constexpr std::size_t kMostRecentLength = std::size_t(1) << 16;
const FftPlan& recentPlan(std::size_t n, FftPlans& own);

// Per thread: the plans met so far by length, so that a line takes no lock.
class ThreadPlans {
public:
    explicit ThreadPlans(FftPlans& shared) : shared_(shared) {}
    const FftPlan& get(std::size_t n)
    {
        if (last_ && last_->n == n) return *last_;
        for (const FftPlan* p : seen_)
            if (p->n == n) return *(last_ = p);
        last_ = &shared_.get(n);
        seen_.push_back(last_);
        return *last_;
    }

private:
    FftPlans& shared_;
    const FftPlan* last_ = nullptr;
    std::vector<const FftPlan*> seen_;
};

}  // namespace brisandel
