#include "core/Fft.h"
#include "core/Pipeline.h"

#include "FilterSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

using namespace brisandel;

namespace {

std::vector<std::vector<double>> randomLines(std::size_t count, std::size_t length)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> noise;
    std::vector<std::vector<double>> lines(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Lengths differ from line to line: 5 lines of length 60 get 60 to 64 samples, so odd and
        // even counts both occur. The fixed seed makes each call give the same values.
        lines[i].resize(length + i % 7);
        for (auto& v : lines[i]) v = noise(rng);
    }
    return lines;
}

std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& lines, const SpectralOperation& op,
                                     PipelineOptions options)
{
    FftPlans plans;
    std::vector<std::vector<double>> out(lines.size());
    runPipeline(
        lines.size(), [&](std::size_t i) { return lines[i]; }, op,
        [&](std::size_t i, std::vector<double>&& v) { out[i] = std::move(v); }, options, plans);
    return out;
}

// n is the number of bins, which padding can make larger than the line's own sample count.
void divideByN(std::size_t, SpectrumBin* bins, std::int32_t n)
{
    for (std::int32_t j = 0; j < n; ++j) {
        bins[j].re /= n;
        bins[j].im /= n;
    }
}

// A derivative-like factor i k (k in bins), divided by n, so that results
// are not trivial.
void derivativeFactor(SpectrumBin* b, std::int32_t n)
{
    for (std::int32_t j = 0; j < n; ++j) {
        // The upper half of the bins holds negative frequencies: for n = 8, j = 4 gives k = 4, and
        // j = 5 to 7 give -3 to -1.
        double k = j <= n / 2 ? j : j - n;
        // Both parts are worked out before either is stored, since each needs the other's old
        // value: i k (re + i im) = -k im + i k re.
        double re = -b[j].im * k, im = b[j].re * k;
        b[j].re = re / n;
        b[j].im = im / n;
    }
}

}  // namespace

TEST(Pipeline, SpectrumIsFullAndInDiscreteFourierOrderWithNegativeExponent)
{
    // sin(2 pi 3 j / n) has X[3] = -i n/2 and X[n-3] = +i n/2 under e^(-i...).
    const std::size_t n = 16;
    std::vector<std::vector<double>> lines(1, std::vector<double>(n));
    for (std::size_t j = 0; j < n; ++j) lines[0][j] = std::sin(2.0 * M_PI * 3.0 * j / n);
    std::vector<SpectrumBin> seen;
    PipelineOptions options;
    // Without padding there are 16 bins and the sine's three periods fall on bin 3; padding would
    // change the bin count and move the peak.
    options.pad.mode = PadMode::None;
    options.trendGain = 1.0;
    run(
        lines,
        [&](std::size_t, SpectrumBin* b, std::int32_t count) {
            // Copied before the division, which works in place: the expected height of 8 is n/2 of
            // the unscaled spectrum.
            seen.assign(b, b + count);
            divideByN(0, b, count);
        },
        options);
    ASSERT_EQ(seen.size(), n);
    // The sine's own trend is removed first; its slope leaks into every bin
    // a little, so compare with a tolerance well below n/2.
    EXPECT_NEAR(seen[3].im, -8.0, 0.6);
    EXPECT_NEAR(seen[13].im, 8.0, 0.6);
    // A real input makes bins 3 and 13 conjugates of each other. The removed trend is real too, so
    // its leakage keeps this symmetry and the tolerance can be tight.
    EXPECT_NEAR(seen[3].re, seen[13].re, 1e-12);
    EXPECT_NEAR(seen[3].im, -seen[13].im, 1e-12);
}

TEST(Pipeline, IdentityGivesTheInputBackInEveryPaddingMode)
{
    auto lines = randomLines(5, 60);
    for (PadMode mode : {PadMode::None, PadMode::Mirror, PadMode::Zero}) {
        PipelineOptions options;
        options.pad.mode = mode;
        // The trend is taken off before the transform; a gain of 1 brings it back whole, without
        // which the input could not return.
        options.trendGain = 1.0;
        auto out = run(lines, divideByN, options);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(out[i].size(), lines[i].size());
            for (std::size_t j = 0; j < lines[i].size(); ++j) ASSERT_NEAR(out[i][j], lines[i][j], 1e-12);
        }
    }
}

TEST(Pipeline, ThreadsChangeNothingAndOperationsRunInOrderOnTheCaller)
{
    auto lines = randomLines(40, 300);
    const auto caller = std::this_thread::get_id();
    std::vector<std::size_t> order;
    auto op = [&](std::size_t i, SpectrumBin* b, std::int32_t n) {
        EXPECT_TRUE(std::this_thread::get_id() == caller);
        // This push has no lock, so the operation must stay on the calling thread, as the check
        // above demands.
        order.push_back(i);
        derivativeFactor(b, n);
    };
    PipelineOptions one;
    auto a = run(lines, op, one);
    // Drops the first run's entries, so that the order checked below is that of the four-thread
    // run alone.
    order.clear();
    PipelineOptions four;
    four.threads = 4;
    auto b = run(lines, op, four);
    ASSERT_EQ(order.size(), lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(double)), 0) << i;
    // An operation without state may run on the workers: same results.
    auto stateless = [](std::size_t, SpectrumBin* b, std::int32_t n) { derivativeFactor(b, n); };
    // The operation above cannot be used here, as it records the order and expects the caller's
    // thread; this one captures nothing.
    four.operationOnWorkers = true;
    auto c = run(lines, stateless, four);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(std::memcmp(a[i].data(), c[i].data(), a[i].size() * sizeof(double)), 0) << i;
}

// A throw anywhere in the run, on the caller or on a worker, reaches the
// caller as itself, and the workers stop.
TEST(Pipeline, AFailureAnywhereStopsTheRunWithItsOwnError)
{
    auto lines = randomLines(20, 50);
    struct Case {
        const char* where;
        bool operationOnWorkers;
    } cases[] = {{"operation", false}, {"operation", true}, {"samples", false}, {"results", false}};
    for (const auto& c : cases) {
        for (unsigned threads : {1u, 3u}) {
            PipelineOptions options;
            options.threads = threads;
            options.operationOnWorkers = c.operationOnWorkers;
            const std::string where = c.where;
            auto fail = [&](const char* place, std::size_t i) {
                // Only the named callback throws, and only for the sixth of 20 lines, so the run
                // is under way with lines still to come.
                if (where == place && i == 5) throw std::runtime_error(std::string(place) + " of line 5");
            };
            FftPlans plans;
            try {
                runPipeline(
                    lines.size(),
                    [&](std::size_t i) {
                        fail("samples", i);
                        return lines[i];
                    },
                    [&](std::size_t i, SpectrumBin* b, std::int32_t n) {
                        fail("operation", i);
                        divideByN(i, b, n);
                    },
                    [&](std::size_t i, std::vector<double>&&) { fail("results", i); }, options, plans);
                ADD_FAILURE() << where << " on " << threads << " threads: no error";
            } catch (const std::runtime_error& e) {
                // An exact match shows that the error arrives unwrapped, whichever thread threw
                // it.
                EXPECT_EQ(std::string(e.what()), where + " of line 5") << threads;
            }
        }
    }
}

TEST(Pipeline, OfferedLinesStayWithinTheWindowAndEndWhereTheInputEnds)
{
    // Lines offered one at a time (input read as it goes): the run ends at
    // the first refusal, and no line is read more than the window ahead of
    // the operation, so memory does not grow with the input.
    const auto lines = randomLines(40, 64);
    for (unsigned threads : {1u, 3u}) {
        // The most lines that may be admitted but not yet operated on: 6 with one thread, 14 with
        // three.
        const std::size_t window = 4 * std::size_t(threads) + 2;
        std::size_t admitted = 0, operated = 0, furthest = 0;
        std::vector<int> done(lines.size(), 0);
        FftPlans plans;
        PipelineOptions options;
        options.threads = threads;
        options.admit = [&](std::size_t i) {
            // Each index is offered once and in order. The refusal at 25 leaves the count as it
            // is, so 25 lines, 0 to 24, are admitted.
            EXPECT_EQ(i, admitted);
            if (i == 25) return false;
            ++admitted;
            // Measured just after an admission, when the lead over the operation is at its
            // largest.
            furthest = std::max(furthest, admitted - operated);
            return true;
        };
        // The line count is the largest size_t, so nothing but a refusal from admit ends the run.
        runPipeline(
            std::size_t(-1), [&](std::size_t i) { return lines[i]; },
            [&](std::size_t i, SpectrumBin*, std::int32_t) {
                EXPECT_EQ(i, operated);
                ++operated;
            },
            [&](std::size_t i, std::vector<double>&& v) {
                EXPECT_EQ(v.size(), lines[i].size());
                ++done[i];
            },
            options, plans);
        EXPECT_EQ(operated, 25u) << threads;
        // Lines already admitted when the refusal comes must still be finished, each exactly once,
        // and the refused ones must give no result.
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(done[i], i < 25 ? 1 : 0) << i;
        EXPECT_LE(furthest, window) << threads;
    }
}

// Lines weighed by their samples run in work items of consecutive lines:
// every item is prepared once, before its lines' samples are asked for, the
// items cover the lines in order, the lines held at once stay within
// linesInFlight, and 1, 2 and 8 threads give the same bits, whether the
// operation runs on the caller or on the workers.
TEST(Pipeline, WorkItemsOfShortLinesChangeNoBitAndStayBounded)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise;
    std::vector<std::vector<double>> lines;
    for (std::size_t i = 0; i < 6000; ++i) lines.emplace_back(2 + i % 7);          // tiny
    for (std::size_t i = 0; i < 300; ++i) lines.emplace_back(2 + (i * 53) % 900);  // mixed
    for (std::size_t i = 0; i < 5; ++i) lines.emplace_back(30000 + 77 * i);        // long
    for (auto& line : lines)
        for (double& v : line) v = noise(rng);
    std::vector<std::vector<double>> reference;
    for (bool onWorkers : {false, true}) {
        for (unsigned threads : {1u, 2u, 8u}) {
            std::mutex m;
            std::vector<int> prepared(lines.size(), 0);
            std::size_t held = 0, mostHeld = 0, admitted = 0;
            PipelineOptions options;
            options.threads = threads;
            options.operationOnWorkers = onWorkers;
            options.admit = [&](std::size_t i) {
                if (i >= lines.size()) return false;
                const std::lock_guard lock(m);
                ++admitted;
                mostHeld = std::max(mostHeld, ++held);
                return true;
            };
            options.lineWeight = [&](std::size_t i) { return lines[i].size(); };
            options.prepare = [&](std::size_t first, std::size_t end) {
                const std::lock_guard lock(m);
                EXPECT_LT(first, end);
                std::size_t samples = 0;
                for (std::size_t i = first; i < end; ++i) {
                    ++prepared[i];
                    samples += lines[i].size();
                }
                // An item closes at its limit: only its last line may pass it.
                EXPECT_LE(end - first, kBatchLines);
                EXPECT_LT(samples - lines[end - 1].size(), kBatchSamples);
            };
            std::vector<std::vector<double>> out(lines.size());
            FftPlans plans;
            runPipeline(
                std::size_t(-1),
                [&](std::size_t i) {
                    const std::lock_guard lock(m);
                    EXPECT_EQ(prepared[i], 1) << i;
                    return lines[i];
                },
                [](std::size_t, SpectrumBin* b, std::int32_t n) { derivativeFactor(b, n); },
                [&](std::size_t i, std::vector<double>&& v) {
                    out[i] = std::move(v);
                    const std::lock_guard lock(m);
                    --held;
                },
                options, plans);
            EXPECT_EQ(admitted, lines.size());
            EXPECT_LE(mostHeld, linesInFlight(threads)) << threads;
            if (threads > 1) {
                EXPECT_GT(mostHeld, 4 * std::size_t(threads) + 2) << "short lines in items of many";
            }
            if (reference.empty()) {
                reference = out;
                continue;
            }
            for (std::size_t i = 0; i < lines.size(); ++i)
                ASSERT_EQ(std::memcmp(reference[i].data(), out[i].data(), out[i].size() * sizeof(double)), 0)
                    << i << " on " << threads << " threads";
        }
    }
}

// The inverse is a half-length real transform of the spectrum's Hermitian
// part; the complex inverse's real part is the same sum. On Hermitian
// spectra (what a real factor gives) and on spectra that are not (a factor
// computed apart for k and -k, an imaginary Nyquist bin), the two agree to
// 8 units in the last place of the largest result, at every length.
TEST(Pipeline, HalfLengthRealInverseMatchesTheComplexInverse)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> noise;
    FftPlans plans;
    for (std::size_t n : {2u, 3u, 7u, 16u, 81u, 1000u, 24576u, 30870u}) {
        for (bool hermitian : {true, false}) {
            ComplexBuffer x = makeComplexBuffer(n), work = makeComplexBuffer(n);
            for (std::size_t k = 0; k < n; ++k) x[k][0] = noise(rng), x[k][1] = noise(rng);
            if (hermitian) {
                x[0][1] = 0.0;
                for (std::size_t k = 1; k < n - k; ++k) x[n - k][0] = x[k][0], x[n - k][1] = -x[k][1];
                if (n % 2 == 0) x[n / 2][1] = 0.0;
            }
            std::vector<double> half(n), full(n);
            RealBuffer out = makeRealBuffer(n);
            inverseReal(plans.get(n), x.get(), work.get(), out.get());
            std::copy(out.get(), out.get() + n, half.begin());
            inverseRealComplex(n, x.get(), work.get(), full.data());
            double largest = 0.0, worst = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                largest = std::max(largest, std::fabs(full[j]));
                worst = std::max(worst, std::fabs(half[j] - full[j]));
            }
            EXPECT_LE(worst, 8.0 * std::ldexp(largest, -52)) << n << (hermitian ? " hermitian" : " not hermitian");
        }
    }
}

namespace {

// The line through its own buffers, one for each step, as the pipeline once
// held them: the pipeline's single buffer must give these bits.
std::vector<double> throughSeparateBuffers(const std::vector<double>& v, const PadOptions& pad, FftPlans& plans)
{
    PaddedLayout layout = padLayout(v.size(), pad);
    const std::size_t n = layout.length;
    RealBuffer series = makeRealBuffer(n), out = makeRealBuffer(n);
    ComplexBuffer spectrum = makeComplexBuffer(n), work = makeComplexBuffer(n / 2 + 1);
    precondition(v.data(), layout, pad, series.get());
    forwardSpectrum(plans.get(n), series.get(), spectrum.get());
    derivativeFactor(reinterpret_cast<SpectrumBin*>(spectrum.get()), static_cast<std::int32_t>(n));
    inverseReal(plans.get(n), spectrum.get(), work.get(), out.get());
    std::vector<double> result(v.size());
    cutBack(out.get(), layout, 0.0, 0.0, result.data());
    return result;
}

}  // namespace

TEST(Pipeline, OneBufferPerLineGivesTheBitsOfSeparateBuffersForShortAndLongLines)
{
    // Odd and even padded lengths, and a line whose buffer is past what a
    // worker keeps (it goes before the result is handed on), between short
    // ones that reuse a kept buffer.
    std::mt19937 rng(5);
    std::normal_distribution<double> noise;
    std::vector<std::vector<double>> lines;
    for (std::size_t length : {300, 301, 4097, 200000, 77, 4096, 5}) {
        lines.emplace_back(length);
        for (double& v : lines.back()) v = noise(rng);
    }
    for (const PadMode mode : {PadMode::Odd, PadMode::None}) {
        PadOptions pad;
        pad.mode = mode;
        FftPlans plans;
        std::vector<std::vector<double>> expected;
        for (const auto& v : lines) expected.push_back(throughSeparateBuffers(v, pad, plans));
        for (const unsigned threads : {1u, 3u})
            for (const bool onWorkers : {false, true}) {
                PipelineOptions options;
                options.pad = pad;
                options.threads = threads;
                options.operationOnWorkers = onWorkers;
                const auto got = run(
                    lines, [](std::size_t, SpectrumBin* b, std::int32_t n) { derivativeFactor(b, n); }, options);
                for (std::size_t i = 0; i < lines.size(); ++i)
                    ASSERT_EQ(std::memcmp(got[i].data(), expected[i].data(), got[i].size() * sizeof(double)), 0)
                        << "line " << i << ", " << threads << " threads" << (onWorkers ? ", on the workers" : "");
            }
    }
}
