/*
 * Takes each line through padding, a forward FFT, a spectral operation and an inverse FFT, and
 * hands the result cut back to the line's own rows to a sink. With one thread or one line this is
 * a plain loop on the calling thread. Otherwise workers do the transforms while the calling thread
 * offers line indices in order and, unless the operation is left to the workers, runs it between
 * the two transforms. A line's state waits in a map under the mutex between its stages. Of several
 * failures, the one from the earliest line is thrown.
 */
#include "Pipeline.h"

#include "Fft.h"

#include "FilterSpectrum.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace brisandel {

namespace {

static_assert(sizeof(SpectrumBin) == sizeof(fftw_complex), "a spectrum bin is an fftw_complex");

// Views the spectrum in place, without a copy, so an operation writes straight into the buffer
// that the inverse transform reads.
SpectrumBin* asBins(fftw_complex* p) { return reinterpret_cast<SpectrumBin*>(p); }

// One line between its forward and its inverse transform.
struct LineState {
    PaddedLayout layout;
    ComplexBuffer spectrum;
    bool ready = false;
};

// Per-thread scratch, grown to the largest length met.
struct Scratch {
    // Set last in reserve(): if an allocation throws, it still names a length that both buffers
    // can hold.
    std::size_t capacity = 0;
    RealBuffer real;
    ComplexBuffer work;
    void reserve(std::size_t n)
    {
        if (n <= capacity) return;
        real = makeRealBuffer(n);
        work = makeComplexBuffer(n);
        capacity = n;
    }
};

// The spectrum belongs to the line, since another thread may take it on, while the padded samples
// stay in the thread's scratch and are overwritten by its next line.
std::unique_ptr<LineState> forwardLine(std::size_t i, const SampleSource& samples, const PipelineOptions& options,
                                       FftPlans& plans, Scratch& scratch)
{
    auto state = std::make_unique<LineState>();
    std::vector<double> v = samples(i);
    state->layout = padLayout(v.size(), options.pad);
    const std::size_t n = state->layout.length;
    const FftPlan& plan = plans.get(n);
    scratch.reserve(n);
    precondition(v.data(), state->layout, options.pad, scratch.real.get());
    state->spectrum = makeComplexBuffer(n);
    forwardSpectrum(plan, scratch.real.get(), state->spectrum.get());
    state->ready = true;
    return state;
}

void inverseLine(std::size_t i, LineState& state, const ResultSink& results, const PipelineOptions& options,
                 FftPlans& plans, Scratch& scratch)
{
    const std::size_t n = state.layout.length;
    const FftPlan& plan = plans.get(n);
    scratch.reserve(n);
    inverseReal(plan, state.spectrum.get(), scratch.work.get(), scratch.real.get());
    // The result is in scratch.real by now, so the spectrum's memory goes back before the output
    // is allocated and the sink runs.
    state.spectrum.reset();
    std::vector<double> out(state.layout.count);
    // Asked only here, after the line's samples have been read, so the gain may depend on what the
    // sample source found out about the line.
    const double slopeGain = options.trendSlopeGain ? options.trendSlopeGain(i) : 0.0;
    cutBack(scratch.real.get(), state.layout, options.trendGain, slopeGain, out.data());
    results(i, std::move(out));
}

void runSerial(std::size_t lineCount, const SampleSource& samples, const SpectralOperation& operation,
               const ResultSink& results, const PipelineOptions& options, FftPlans& plans)
{
    Scratch scratch;
    for (std::size_t i = 0; i < lineCount; ++i) {
        // A refusal ends the run without an error: the lines before it are the whole run.
        if (options.admit && !options.admit(i)) break;
        auto state = forwardLine(i, samples, options, plans, scratch);
        operation(i, asBins(state->spectrum.get()), static_cast<std::int32_t>(state->layout.length));
        inverseLine(i, *state, results, options, plans, scratch);
        if (options.progress) options.progress(i + 1, lineCount);
    }
}

// Keeps the arguments by reference, so they must outlive the object. The queues, the map, the
// failure and the counts are shared under mutex_; lineCount_ is the calling thread's alone.
class ParallelRun {
public:
    ParallelRun(std::size_t lineCount, const SampleSource& samples, const SpectralOperation& operation,
                const ResultSink& results, const PipelineOptions& options, FftPlans& plans)
        : lineCount_(lineCount), samples_(samples), operation_(operation), results_(results), options_(options),
          plans_(plans)
    {
        for (unsigned t = 0; t < options.threads; ++t) workers_.emplace_back([this] { work(); });
    }
    ParallelRun(const ParallelRun&) = delete;
    ParallelRun& operator=(const ParallelRun&) = delete;

    ~ParallelRun()
    {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock, so that a worker about to sleep can't miss it. Lines still
            // queued are dropped; a line being worked on is finished before the join returns.
            stop_ = true;
        }
        workCv_.notify_all();
        for (auto& t : workers_) t.join();
    }

    void run()
    {
        // Lines in flight are bounded, so memory does not grow with the file.
        const std::size_t window = 4 * static_cast<std::size_t>(options_.threads) + 2;
        std::size_t submitted = 0;
        for (std::size_t i = 0; i < lineCount_; ++i) {
            // Offered lines are read here, outside the lock, while the
            // workers go on with the lines before them.
            while (options_.admit && submitted < lineCount_ && submitted < i + window) {
                if (!options_.admit(submitted)) {
                    lineCount_ = submitted;
                    break;
                }
                std::lock_guard lock(mutex_);
                forwardQueue_.push_back(submitted++);
                workCv_.notify_one();
            }
            if (i >= lineCount_) break;
            LineState* state = nullptr;
            {
                std::unique_lock lock(mutex_);
                while (!options_.admit && submitted < lineCount_ && submitted < i + window)
                    forwardQueue_.push_back(submitted++);
                workCv_.notify_all();
                // A failure stops the run at its line only: the lines before
                // it go on, so that the one reported is the file's first bad
                // line whichever thread failed first.
                readyCv_.wait(lock, [&] {
                    if (failedAt_ <= i) return true;
                    auto at = lines_.find(i);
                    return at != lines_.end() && at->second->ready;
                });
                if (failedAt_ <= i) failAfterEarlierLines(lock, i);
                // The pointer outlives the lock: the state is on the heap, and no worker takes it
                // from the map until its index is in inverseQueue_.
                state = lines_.find(i)->second.get();
            }
            if (!options_.operationOnWorkers)
                operation_(i, asBins(state->spectrum.get()), static_cast<std::int32_t>(state->layout.length));
            {
                std::lock_guard lock(mutex_);
                inverseQueue_.push_back(i);
            }
            workCv_.notify_one();
            // Counts lines passed on to their inverse transform, which may not have finished yet.
            if (options_.progress) options_.progress(i + 1, lineCount_);
        }
        std::unique_lock lock(mutex_);
        // The last lines can still fail in their inverse transform, after the loop has stopped
        // looking, hence the check below.
        readyCv_.wait(lock, [&] { return settled_ == lineCount_; });
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // Waits until every line before `line` has had its inverse transform
    // (or failed there), then throws the failure of the earliest line.
    [[noreturn]] void failAfterEarlierLines(std::unique_lock<std::mutex>& lock, std::size_t line)
    {
        // Every line before this one is already in inverseQueue_ or beyond, so the count must get
        // there. failure_ is read only afterwards, as an earlier line may replace it meanwhile.
        readyCv_.wait(lock, [&] { return settled_ >= line; });
        std::rethrow_exception(failure_);
    }

    void fail(std::size_t line)
    {
        std::lock_guard lock(mutex_);
        if (line < failedAt_) {
            failedAt_ = line;
            failure_ = std::current_exception();
        }
    }

    void work()
    {
        Scratch scratch;
        while (true) {
            std::size_t i = 0;
            bool inverse = false;
            {
                std::unique_lock lock(mutex_);
                workCv_.wait(lock, [&] { return stop_ || !forwardQueue_.empty() || !inverseQueue_.empty(); });
                if (stop_) return;
                // Inverse transforms first: they free a line's spectrum.
                if (!inverseQueue_.empty()) {
                    i = inverseQueue_.front();
                    inverseQueue_.pop_front();
                    inverse = true;
                } else {
                    i = forwardQueue_.front();
                    forwardQueue_.pop_front();
                }
            }
            try {
                if (inverse) {
                    std::unique_ptr<LineState> state;
                    {
                        std::lock_guard lock(mutex_);
                        auto at = lines_.find(i);
                        // Taken out under the lock, then transformed without it, so other workers
                        // can go on.
                        state = std::move(at->second);
                        lines_.erase(at);
                    }
                    try {
                        inverseLine(i, *state, results_, options_, plans_, scratch);
                    } catch (...) {
                        // Recorded before the line counts as settled, so a waiter that sees the
                        // count also sees the failure. Without the count below, run() would wait
                        // for ever.
                        fail(i);
                        std::lock_guard lock(mutex_);
                        ++settled_;
                        readyCv_.notify_all();
                        continue;
                    }
                    std::lock_guard lock(mutex_);
                    ++finished_;
                    ++settled_;
                } else {
                    auto state = forwardLine(i, samples_, options_, plans_, scratch);
                    if (options_.operationOnWorkers)
                        operation_(i, asBins(state->spectrum.get()), static_cast<std::int32_t>(state->layout.length));
                    std::lock_guard lock(mutex_);
                    lines_[i] = std::move(state);
                }
            } catch (...) {
                // A line that fails here never enters lines_ and is not settled; run() learns of
                // it from failedAt_ when it reaches that line.
                fail(i);
            }
            readyCv_.notify_all();
        }
    }

    std::size_t lineCount_;
    const SampleSource& samples_;
    const SpectralOperation& operation_;
    const ResultSink& results_;
    const PipelineOptions& options_;
    FftPlans& plans_;

    std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable readyCv_;
    std::deque<std::size_t> forwardQueue_;
    std::deque<std::size_t> inverseQueue_;
    // The lines between their forward and inverse transforms: a window's worth.
    std::unordered_map<std::size_t, std::unique_ptr<LineState>> lines_;
    std::size_t finished_ = 0;
    std::size_t settled_ = 0;  // lines whose inverse transform is done or failed
    std::exception_ptr failure_;
    std::size_t failedAt_ = std::numeric_limits<std::size_t>::max();  // the earliest failed line
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

// The cap of 8 holds only for the automatic choice: 16 hardware threads give 8, but a request for
// 12 gives 12.
unsigned threadCount(unsigned requested)
{
    if (requested > 0) return requested;
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : std::min(n, 8u);
}

void runPipeline(std::size_t lineCount, const SampleSource& samples, const SpectralOperation& operation,
                 const ResultSink& results, const PipelineOptions& options, FftPlans& plans)
{
    if (options.threads <= 1 || lineCount <= 1) {
        runSerial(lineCount, samples, operation, results, options, plans);
        return;
    }
    // If run() throws, the destructor stops and joins the workers before the exception reaches the
    // caller, so none still uses the arguments.
    ParallelRun run(lineCount, samples, operation, results, options, plans);
    run.run();
}

}  // namespace brisandel
