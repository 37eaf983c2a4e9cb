// The line pipeline: samples -> trend, extension and padding -> forward FFT
// -> a spectral operation -> inverse FFT -> back to the line's samples.
//
// The FFTs run on worker threads. The spectral operation is called on the
// calling thread only, once per line and in line order: the plug-in's
// exports and its panel belong to the host's user-interface thread, and
// filter runs must not interleave. An operation that keeps no state (the
// kernel called directly) may ask to run on the workers instead.
#pragma once

#include "Precondition.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct SpectrumBin;

namespace brisandel {

class FftPlans;

// Transforms the line's full spectrum (n bins, discrete-Fourier order) in
// place. The pipeline takes the inverse transform's real part and divides by
// nothing: an operation that wants a plain filter divides by n itself, as the
// plug-in's RunFilter2 does.
using SpectralOperation = std::function<void(std::size_t line, SpectrumBin* bins, std::int32_t n)>;

// Uniform samples of line i; called on worker threads, concurrently for
// different lines.
using SampleSource = std::function<std::vector<double>(std::size_t line)>;

// Receives line i's result on the uniform grid; called on worker threads,
// concurrently for different lines.
using ResultSink = std::function<void(std::size_t line, std::vector<double>&& samples)>;

struct PipelineOptions {
    PadOptions pad;
    unsigned threads = 1;    // threads doing FFTs; 1 runs everything on the caller's thread
    double trendGain = 0.0;  // how much of the removed trend goes back into the result
    // Per line: what a slope of 1 per sample of the removed trend adds to
    // every sample of the result (1 / interval for a first derivative along
    // the line); unset adds nothing. Called on worker threads.
    std::function<double(std::size_t line)> trendSlopeGain;
    // The operation runs on the worker threads, concurrently for different
    // lines and in any order.
    bool operationOnWorkers = false;
    // A second operation, always on the worker threads (concurrently for
    // different lines), after the first and before the inverse transform:
    // the part of the work that need not wait for the calling thread.
    SpectralOperation afterOperation;
    // Called on the calling thread after each line's spectral operation.
    std::function<void(std::size_t done, std::size_t total)> progress;
    // Lines offered one at a time, for input that is read as it goes: when
    // set, admit(i) is called on the calling thread, in order, before line i
    // reaches the sample source, and returns false when there is no line i.
    // lineCount is then an upper bound (SIZE_MAX when not known).
    std::function<bool(std::size_t line)> admit;
    // Per line, once admitted: about how many samples it holds. Short lines
    // are then run in work items of several consecutive lines (up to
    // kBatchSamples samples), so that threads meet once per item, not per
    // line. Unset: one line per item.
    std::function<std::size_t(std::size_t line)> lineWeight;
    // Called on a worker for each work item, lines [first, end), before
    // their samples are asked for: lets a reader fetch them in one read.
    std::function<void(std::size_t first, std::size_t end)> prepare;
};

// A work item's size: it closes once its lines reach this many samples, or
// kBatchLines lines.
inline constexpr std::size_t kBatchSamples = 16384;
inline constexpr std::size_t kBatchLines = 512;

// At most this many lines are between admission and their result at once
// with `threads` threads: the work items in flight, 2 per thread and 2 more,
// times kBatchLines (each line longer than kBatchSamples / kBatchLines
// samples makes an item hold fewer).
std::size_t linesInFlight(unsigned threads);

// The threads for the FFTs: the number asked for, else the machine's cores,
// at most 8.
unsigned threadCount(unsigned requested);

void runPipeline(std::size_t lineCount, const SampleSource& samples, const SpectralOperation& operation,
                 const ResultSink& results, const PipelineOptions& options, FftPlans& plans);

}  // namespace brisandel
