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

namespace brisandel {

namespace {

static_assert(sizeof(SpectrumBin) == sizeof(fftw_complex), "a spectrum bin is an fftw_complex");

SpectrumBin* asBins(fftw_complex* p) { return reinterpret_cast<SpectrumBin*>(p); }

// A worker keeps its buffer for the next line up to this many bins (the
// survey's lines of some thousands of samples); a longer line's buffer goes
// with the line, so that a long line's memory is not held twice.
constexpr std::size_t kKeptBins = std::size_t{1} << 20;

// One line between its forward and its inverse transform: its spectrum, and
// its series beside it (lineSeries).
struct LineState {
    PaddedLayout layout;
    ComplexBuffer spectrum;
    std::size_t bins = 0;  // the buffer's size
};

// Per-thread: the plans met.
struct Scratch {
    explicit Scratch(FftPlans& shared) : plans(shared) {}
    ThreadPlans plans;
};

// Line i's samples preconditioned and transformed into the line's buffer,
// which is (re)made when too short for the line's length.
void forwardLine(std::size_t i, const SampleSource& samples, const PipelineOptions& options, Scratch& scratch,
                 LineState& line)
{
    PaddedLayout layout;
    const FftPlan* plan = nullptr;
    {
        // The samples go once they are in the series.
        std::vector<double> v = samples(i);
        layout = padLayout(v.size(), options.pad);
        // A new length is planned before the line's buffer is made: the
        // planner's arrays and the buffer are not held at once.
        plan = &scratch.plans.get(layout.length);
        const std::size_t need = lineBufferBins(layout.length);
        if (!line.spectrum || line.bins < need) {
            line.spectrum.reset();
            line.spectrum = makeComplexBuffer(need);
            line.bins = need;
        }
        precondition(v.data(), layout, options.pad, lineSeries(line.spectrum.get(), layout.length));
    }
    forwardInBuffer(*plan, line.spectrum.get());
    line.layout = layout;
}

// The buffer goes before the result is handed on (a long line's result is
// formatted there) unless `keep` asks for it and it is not a long line's.
void inverseLine(std::size_t i, LineState& line, const ResultSink& results, const PipelineOptions& options,
                 Scratch& scratch, bool keep)
{
    const PaddedLayout& layout = line.layout;
    const std::size_t n = layout.length;
    fftw_complex* spectrum = line.spectrum.get();
    // Work after the operation (a low-pass after the plug-in's factor) runs
    // here, on the worker, before the inverse.
    if (options.afterOperation) options.afterOperation(i, asBins(spectrum), static_cast<std::int32_t>(n));
    inverseInBuffer(scratch.plans.get(n), spectrum);
    std::vector<double> out(layout.count);
    const double slopeGain = options.trendSlopeGain ? options.trendSlopeGain(i) : 0.0;
    cutBack(lineSeries(spectrum, n), layout, options.trendGain, slopeGain, out.data());
    if (!keep || line.bins > kKeptBins) line = LineState{};
    results(i, std::move(out));
}

void runSerial(std::size_t lineCount, const SampleSource& samples, const SpectralOperation& operation,
               const ResultSink& results, const PipelineOptions& options, FftPlans& plans)
{
    Scratch scratch(plans);
    LineState line;
    for (std::size_t i = 0; i < lineCount; ++i) {
        if (options.admit && !options.admit(i)) break;
        if (options.prepare) options.prepare(i, i + 1);
        forwardLine(i, samples, options, scratch, line);
        operation(i, asBins(line.spectrum.get()), static_cast<std::int32_t>(line.layout.length));
        inverseLine(i, line, results, options, scratch, true);
        if (options.progress) options.progress(i + 1, lineCount);
    }
}

std::size_t batchWindow(unsigned threads) { return 2 * static_cast<std::size_t>(std::max(threads, 1u)) + 2; }

// A work item: consecutive lines [first, end), taken by one worker at a
// time. Its flags change under the run's mutex.
struct Batch {
    std::size_t first = 0, end = 0;
    std::vector<LineState> lines;  // between the forward and the inverse pass
    bool forwarded = false;        // the forward pass is done (operation on the caller)
    bool finished = false;         // every line's result is delivered
    std::exception_ptr failure;    // of its first line that failed, which ends the item
};

// The caller's thread admits lines and closes them into work items, keeps at
// most batchWindow() items in flight, runs the operation where it belongs
// to the caller, and waits. Workers take an item whole: with the operation
// on the workers an item goes forward, through the operation and back in one
// pass; otherwise forward, then (after the caller's operation) back. Each
// side wakes the other once per item, not per line.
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
            stop_ = true;
        }
        workCv_.notify_all();
        for (auto& t : workers_) t.join();
    }

    void run()
    {
        const std::size_t window = batchWindow(options_.threads);
        const bool onCaller = !options_.operationOnWorkers;
        auto& flight = flight_;
        std::size_t operated = 0;  // items of flight whose operation the caller has run
        std::size_t admitted = 0, done = 0;
        bool exhausted = false;
        for (;;) {
            while (!exhausted && flight.size() < window) {
                auto batch = std::make_unique<Batch>();
                batch->first = admitted;
                std::size_t weight = 0;
                while (admitted < lineCount_ && admitted - batch->first < kBatchLines && weight < kBatchSamples) {
                    if (options_.admit && !options_.admit(admitted)) {
                        lineCount_ = admitted;
                        break;
                    }
                    weight +=
                        options_.lineWeight ? std::max<std::size_t>(options_.lineWeight(admitted), 1) : kBatchSamples;
                    ++admitted;
                }
                batch->end = admitted;
                if (batch->end == batch->first) {
                    exhausted = true;
                    break;
                }
                {
                    std::lock_guard lock(mutex_);
                    forwardQueue_.push_back(batch.get());
                }
                workCv_.notify_one();
                flight.push_back(std::move(batch));
            }
            if (flight.empty()) break;
            Batch* toOperate = nullptr;
            {
                std::unique_lock lock(mutex_);
                readyCv_.wait(lock, [&] {
                    return flight.front()->failure || flight.front()->finished ||
                           (onCaller && operated < flight.size() && flight[operated]->forwarded);
                });
                if (flight.front()->failure) std::rethrow_exception(flight.front()->failure);
                if (!flight.front()->finished) toOperate = flight[operated].get();
            }
            if (!toOperate) {
                if (!onCaller && options_.progress)
                    for (std::size_t i = flight.front()->first; i < flight.front()->end; ++i)
                        options_.progress(++done, lineCount_);
                flight.pop_front();
                if (onCaller) --operated;
                continue;
            }
            for (std::size_t i = toOperate->first; i < toOperate->end; ++i) {
                LineState& line = toOperate->lines[i - toOperate->first];
                operation_(i, asBins(line.spectrum.get()), static_cast<std::int32_t>(line.layout.length));
                if (options_.progress) options_.progress(++done, lineCount_);
            }
            ++operated;
            {
                std::lock_guard lock(mutex_);
                inverseQueue_.push_back(toOperate);
            }
            workCv_.notify_one();
        }
    }

private:
    void work()
    {
        Scratch scratch(plans_);
        LineState own;  // a line's, on its one pass
        while (true) {
            Batch* batch = nullptr;
            bool inverse = false;
            {
                std::unique_lock lock(mutex_);
                workCv_.wait(lock, [&] { return stop_ || !forwardQueue_.empty() || !inverseQueue_.empty(); });
                if (stop_) return;
                // Inverse transforms first: they free the items' spectra.
                if (!inverseQueue_.empty()) {
                    batch = inverseQueue_.front();
                    inverseQueue_.pop_front();
                    inverse = true;
                } else {
                    batch = forwardQueue_.front();
                    forwardQueue_.pop_front();
                }
            }
            try {
                if (inverse) {
                    for (std::size_t i = batch->first; i < batch->end; ++i) {
                        LineState& line = batch->lines[i - batch->first];
                        inverseLine(i, line, results_, options_, scratch, false);
                    }
                } else {
                    if (options_.prepare) options_.prepare(batch->first, batch->end);
                    if (options_.operationOnWorkers) {
                        for (std::size_t i = batch->first; i < batch->end; ++i) {
                            forwardLine(i, samples_, options_, scratch, own);
                            operation_(i, asBins(own.spectrum.get()), static_cast<std::int32_t>(own.layout.length));
                            inverseLine(i, own, results_, options_, scratch, true);
                        }
                    } else {
                        batch->lines.resize(batch->end - batch->first);
                        for (std::size_t i = batch->first; i < batch->end; ++i) {
                            forwardLine(i, samples_, options_, scratch, batch->lines[i - batch->first]);
                        }
                    }
                }
            } catch (...) {
                // The run stops at this item only once the items before it
                // are done: the failure reported is then the file's first
                // bad line, whichever thread failed first.
                {
                    std::lock_guard lock(mutex_);
                    batch->failure = std::current_exception();
                }
                readyCv_.notify_one();
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                if (inverse || options_.operationOnWorkers)
                    batch->finished = true;
                else
                    batch->forwarded = true;
            }
            readyCv_.notify_one();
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
    std::condition_variable readyCv_;  // only the caller waits here
    std::deque<Batch*> forwardQueue_;
    std::deque<Batch*> inverseQueue_;
    bool stop_ = false;
    // The items in flight, in order; a member, so that they outlive the
    // workers when the run stops on an exception.
    std::deque<std::unique_ptr<Batch>> flight_;
    std::vector<std::thread> workers_;
};

}  // namespace

std::size_t linesInFlight(unsigned threads) { return threads <= 1 ? 1 : batchWindow(threads) * kBatchLines; }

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
    ParallelRun run(lineCount, samples, operation, results, options, plans);
    run.run();
}

}  // namespace brisandel
