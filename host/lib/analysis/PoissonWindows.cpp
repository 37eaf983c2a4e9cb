/*
 * Fits the magnetic values of survey lines against the pseudo-magnetic anomaly of their gravity in
 * moving windows, and turns the fits into output columns, tallies and notes. For each line,
 * poissonLine runs the gravity spectrum through the unit pseudo-magnetic factor, optionally
 * low-passes both sides alike, and hands full-length arrays to fitLineWindows. That function
 * gathers them at the line's rows, places the window centres and gets fits, depth scales and
 * statuses, all indexed by centre. PoissonTally accumulates those windows; poissonGain and
 * poissonSummary then read the totals, so they belong after the last add.
 */
#include "PoissonWindows.h"

#include "core/Errors.h"
#include "core/Fft.h"
#include "FilterSpectrum.h"
#include "core/KernelCall.h"
#include "io/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisandel {

namespace {

// More windows than samples only resamples the fits; far more exhausts the
// memory (a step given in kilometres on a line in metres).
constexpr double kMostWindowsPerSample = 100.0;

// Throws InputError when the step asks for over 100 windows per sample. The message quotes the
// step as the user typed it if that text is there, otherwise the number in use.
void checkWindowCount(double length, double step, const SurveyLine& line, const std::string& stepText)
{
    // The + 1 counts the centre at distance 0. A 1000 m line with a 0.5 m step has 2001 windows;
    // with 11 samples the limit is 1100, so it is refused. The count stays a double, so a tiny
    // step cannot overflow an integer.
    const double windows = length / step + 1.0;
    const double samples = static_cast<double>(line.rows.size());
    if (windows > kMostWindowsPerSample * samples)
        throw InputError("`step=" + (stepText.empty() ? formatNumber(step) : stepText) + "`: " + lineLabel(line) +
                         " of " + formatNumber(length) + " with " + std::to_string(line.rows.size()) +
                         " samples would have " + formatNumber(std::floor(windows)) + " windows, more than " +
                         formatNumber(kMostWindowsPerSample) + " per sample; give a step of at least " +
                         formatNumber(length / (kMostWindowsPerSample * samples)));
}

}  // namespace

// Gathers full-length values into line order: element i belongs to the line's i-th sample.
// line.rows holds indices into values, so values must reach past the largest of them.
std::vector<double> atRows(const SurveyLine& line, const std::vector<double>& values)
{
    std::vector<double> v(line.rows.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = values[line.rows[i]];
    return v;
}

// The result keeps a pointer to line, not a copy, so line must outlive it and stay at its address.
// With transformed false only the optional x and y of series are read, and each centre still gets
// an empty fit, so the line keeps its place in the output.
LineWindows fitLineWindows(const SurveyLine& line, bool transformed, const PoissonSeries& series,
                           const PoissonWindowOptions& options)
{
    LineWindows r;
    r.line = &line;
    // A line of one sample has no geometry: one empty window at it.
    const bool hasGeometry = line.rows.size() >= 2;
    // A single sample gets distance 0 and step 1, which gives 0 / 1 + 1 = 1 centre, whatever step
    // the options ask for. Otherwise a step that was not given falls back to the line's sample
    // interval.
    const std::vector<double> distance = hasGeometry ? lineDistances(line) : std::vector<double>{0.0};
    const double step = hasGeometry ? options.step.value_or(line.interval) : 1.0;
    // Must come before windowCentres, which would already allocate the oversized list.
    checkWindowCount(distance.back(), step, line, options.stepText);
    r.centres = windowCentres(distance.back(), step);
    // Coordinates are optional and come as a pair; without both, r.x and r.y stay empty.
    if (series.x && series.y) {
        r.x = interpolate(distance, atRows(line, *series.x), r.centres);
        r.y = interpolate(distance, atRows(line, *series.y), r.centres);
    }
    WindowCriteria criteria;
    criteria.minCorrelation = options.minCorrelation;
    criteria.minAmplitude = options.minAmplitude;
    if (!transformed) {
        r.fits.assign(r.centres.size(), PoissonFit{});
        r.depthScales.assign(r.centres.size(), NAN);
    } else {
        // These are the values to fit, low-passed if that was asked for. The noise level below is
        // taken from the measured values instead, because a low-pass would hide the scatter it is
        // meant to gauge.
        const std::vector<double> mag = atRows(line, *series.magnetic);
        r.fits = options.solveDirection ? fitPoissonWindowsWithDirection(distance, mag, atRows(line, *series.first),
                                                                         atRows(line, *series.second), r.centres,
                                                                         options.window, options.trend)
                                        : fitPoissonWindows(distance, mag, atRows(line, *series.first), r.centres,
                                                            options.window, options.trend);
        r.depthScales = gravityHalfWidths(distance, atRows(line, *series.gravity), r.centres, options.window);
        criteria.noise = noiseLevel(atRows(line, *series.measured));
    }
    // Runs for untransformed lines too, so status and frame stay parallel to fits and centres.
    // Without a solved direction f.direction is NaN, and so is the frame angle.
    for (const PoissonFit& f : r.fits) {
        r.status.push_back(windowStatus(f, criteria));
        r.frame.push_back(frameDirection(f.direction, line.azimuth, options.frameAzimuth));
    }
    return r;
}

namespace {

// One line through the pipeline on the calling thread: its result at its
// rows, NaN where values has a gap.
void filterPart(const SurveyLine& line, const std::vector<double>& values, const std::string& source,
                const std::function<void(SpectrumBin*, std::int32_t)>& operation, PipelineOptions pipeline,
                FftPlans& plans, std::vector<double>& out)
{
    // pipeline is a by-value copy, so these overrides do not reach the caller's settings. One
    // thread keeps the work of a line on the calling thread.
    pipeline.threads = 1;
    pipeline.operationOnWorkers = true;
    pipeline.progress = {};
    runPipeline(
        1, [&](std::size_t) { return lineSamples(line, values, source); },
        [&](std::size_t, SpectrumBin* bins, std::int32_t n) { operation(bins, n); },
        [&](std::size_t, std::vector<double>&& grid) {
            const std::vector<double> rows = rowsFromGrid(line, grid);
            // Writes at this line's rows only, so successive lines can fill the same full-length
            // array. Whether a row is a gap is decided by the input values, not by the filtered
            // result.
            for (std::size_t k = 0; k < line.rows.size(); ++k) {
                const std::size_t r = line.rows[k];
                out[r] = std::isfinite(values[r]) ? rows[k] : std::nan("");
            }
        },
        pipeline, plans);
}

}  // namespace

// Skipped parts leave no trace in the result; unusable ones are kept as lines with transformed
// false. lines and transformed therefore run in parallel, while directions has an entry for
// transformed lines only.
PoissonLineFit poissonLine(const std::vector<VisitedPart>& parts, const std::vector<double>& gravity,
                           const std::vector<double>& measured, const std::vector<double>* x,
                           const std::vector<double>* y,
                           const std::function<PoissonDirections(std::size_t)>& directions,
                           const PoissonLineSettings& settings, FftPlans& plans)
{
    const LowPassRequest& request = settings.lowPass;
    const bool lowPassed = request.mode != LowPassRequest::Mode::Off;
    const bool solveDirection = settings.windows.solveDirection;
    const std::string& source = settings.source;
    const std::size_t rows = gravity.size();
    PoissonLineFit r;
    // Starts as NaN, so rows of skipped or unusable parts can never pass for an anomaly of zero.
    r.first.assign(rows, std::nan(""));
    if (solveDirection) r.second.assign(rows, std::nan(""));
    r.magnetic = lowPassed ? std::vector<double>(rows, std::nan("")) : measured;
    for (const VisitedPart& p : parts) {
        if (p.skipped) continue;
        r.lines.push_back(p.line);
        r.transformed.push_back(!p.unusable);
        if (p.unusable) {
            // Left out of the transform: its magnetic values as they are.
            if (lowPassed)
                for (std::uint32_t row : p.line.rows) r.magnetic[row] = measured[row];
            continue;
        }
        const SurveyLine& line = p.line;
        // The index counts the lines transformed so far, not the parts: for usable, skipped,
        // unusable, usable the callback gets 0 and then 1.
        const PoissonDirections d = directions(r.directions.size());
        r.directions.push_back(d);
        // Stays empty without a low-pass, and also when lineLowPass returns no factor; the code
        // below tests it before each use.
        std::optional<KernelSettings> factor;
        if (lowPassed) {
            LineLowPass l =
                lineLowPass(request, line, lineSamples(line, gravity, source), settings.surveyCutoff, "`lowpass`");
            factor = std::move(l.factor);
            if (!l.note.empty()) r.lowPassNotes.push_back(std::move(l.note));
            if (l.wavelength && request.mode == LowPassRequest::Mode::PerLine) r.cutoffs.push_back(*l.wavelength);
        }
        // The kernel keeps nothing between calls; the factor is 0 at k = 0,
        // so the removed trend stays out.
        PipelineOptions unitPipeline = settings.pipeline;
        unitPipeline.trendGain = 0.0;
        // Fills into for one magnetization and raises r.unitGain, which ends as the largest gain
        // over the transformed lines and, with a solved direction, over both components.
        auto anomaly = [&](UnitMagnetization m, std::vector<double>& into) {
            filterPart(
                line, gravity, source,
                [&](SpectrumBin* bins, std::int32_t n) {
                    // This step already divides by n, so nothing more is scaled here. The low-pass
                    // then acts on the same spectrum, giving the anomaly the smoothing the
                    // magnetic values get below; smoothing one side alone would bias the fitted
                    // ratio.
                    applyUnitPseudoMagnetic(d, m, bins, n, line.interval, line.azimuth);
                    if (factor) callKernel(*factor, bins, bins, n, line.interval, line.azimuth);
                },
                unitPipeline, plans, into);
            // Capped at 2^30 so that the cast to a 32-bit count cannot overflow.
            const auto count = static_cast<std::int32_t>(std::min<std::size_t>(line.rows.size(), 1u << 30));
            r.unitGain = std::max(
                r.unitGain, largestUnitGain(d, m, count, line.interval, line.azimuth, factor ? &*factor : nullptr));
        };
        anomaly(solveDirection ? UnitMagnetization::AlongLine : UnitMagnetization::Given, r.first);
        if (solveDirection) anomaly(UnitMagnetization::Down, r.second);
        if (lowPassed) {
            // The magnetic line through the same low-pass (see
            // lowPassMagnetic); the trend goes back.
            std::vector<double> through(measured);
            std::size_t finite = 0;
            for (std::uint32_t row : line.rows) finite += std::isfinite(through[row]) ? 1 : 0;
            // A line with fewer than two finite magnetic values goes through as zeros. filterPart
            // then sees no gaps there, so it is the loop after all the parts that puts the
            // measured gaps back.
            if (finite < 2)
                for (std::uint32_t row : line.rows) through[row] = 0.0;
            PipelineOptions magneticPipeline = settings.pipeline;
            magneticPipeline.trendGain = 1.0;
            filterPart(
                line, through, source,
                [&](SpectrumBin* bins, std::int32_t n) {
                    if (factor) callKernel(*factor, bins, bins, n, line.interval, line.azimuth);
                    // The low-pass does not scale by n as the pseudo-magnetic step does, so the
                    // division the inverse transform needs is done here, with or without a factor.
                    const double count = static_cast<double>(n);
                    for (std::int32_t j = 0; j < n; ++j) {
                        bins[j].re = bins[j].re / count;
                        bins[j].im = bins[j].im / count;
                    }
                },
                magneticPipeline, plans, r.magnetic);
        }
    }
    // Gaps stay gaps.
    if (lowPassed)
        for (std::size_t k = 0; k < rows; ++k)
            if (!std::isfinite(measured[k])) r.magnetic[k] = measured[k];
    PoissonSeries series;
    series.magnetic = &r.magnetic;
    series.measured = &measured;
    series.first = &r.first;
    // Empty unless the direction is solved for, the one case in which fitLineWindows reads it.
    series.second = &r.second;
    series.gravity = &gravity;
    series.x = x;
    series.y = y;
    // Runs only once r.lines is complete: each LineWindows points at its element, and a later
    // push_back could reallocate the vector and leave those pointers dangling.
    for (std::size_t k = 0; k < r.lines.size(); ++k)
        r.windows.push_back(fitLineWindows(r.lines[k], r.transformed[k], series, settings.windows));
    // The windows point into lines, whose storage moves with the result.
    return r;
}

// The order here is the column order. Direction and trend columns appear only when they were
// fitted: 11 columns without either, 15 with both.
std::vector<PoissonColumn> poissonColumns(bool direction, bool trend)
{
    using C = PoissonColumn;
    std::vector<C> columns{C::Ratio, C::RatioError, C::Intercept, C::Correlation};
    if (direction) columns.insert(columns.end(), {C::Direction, C::DirectionError, C::ApparentInclination});
    if (trend) columns.push_back(C::Trend);
    columns.insert(columns.end(),
                   {C::Misfit, C::MagneticRange, C::PseudoRange, C::Samples, C::DepthScale, C::WindowShort, C::Status});
    return columns;
}

// The switch has no default, so compilers that check enum switches can warn when a new column
// lacks a name. The empty string is for values outside the enum.
const char* poissonColumnName(PoissonColumn column)
{
    switch (column) {
    case PoissonColumn::Ratio: return "ratio_a_m2_per_kg";
    case PoissonColumn::RatioError: return "ratio_error";
    case PoissonColumn::Intercept: return "intercept_nt";
    case PoissonColumn::Correlation: return "correlation";
    case PoissonColumn::Direction: return "direction_deg";
    case PoissonColumn::DirectionError: return "direction_error_deg";
    case PoissonColumn::ApparentInclination: return "apparent_inclination_deg";
    case PoissonColumn::Trend: return "trend_nt_per_m";
    case PoissonColumn::Misfit: return "misfit_nt";
    case PoissonColumn::MagneticRange: return "magnetic_range_nt";
    case PoissonColumn::PseudoRange: return "pseudomag_range_nt";
    case PoissonColumn::Samples: return "samples";
    case PoissonColumn::DepthScale: return "depth_scale_m";
    case PoissonColumn::WindowShort: return "window_short";
    case PoissonColumn::Status: return "status";
    }
    return "";
}

// c indexes the centres and is not checked. NaN stands for a cell without a number.
double poissonCell(const LineWindows& r, std::size_t c, PoissonColumn column, double window)
{
    const PoissonFit& f = r.fits[c];
    switch (column) {
    case PoissonColumn::Ratio: return f.ratio;
    case PoissonColumn::RatioError: return f.ratioError;
    case PoissonColumn::Intercept: return f.intercept;
    case PoissonColumn::Correlation: return f.correlation;
    case PoissonColumn::Direction: return f.direction;
    case PoissonColumn::DirectionError: return f.directionError;
    case PoissonColumn::ApparentInclination: return r.frame[c];
    case PoissonColumn::Trend: return f.trend;
    case PoissonColumn::Misfit: return f.misfit;
    case PoissonColumn::MagneticRange: return f.magneticRange;
    case PoissonColumn::PseudoRange: return f.pseudoRange;
    // An empty window's count of 0 is given as NaN, like its other fit values.
    case PoissonColumn::Samples: return f.fitted() ? static_cast<double>(f.samples) : NAN;
    // An anomaly wider than the line has no depth scale to give.
    case PoissonColumn::DepthScale: return std::isinf(r.depthScales[c]) ? NAN : r.depthScales[c];
    // An infinite depth scale still gives 1 here although the depth column shows NaN: any finite
    // window is short for an anomaly wider than the line.
    case PoissonColumn::WindowShort:
        if (std::isnan(r.depthScales[c])) return NAN;
        return windowShort(window, r.depthScales[c]) ? 1.0 : 0.0;
    // The status is a word, so it has no numeric value; statusName supplies the text.
    case PoissonColumn::Status: return NAN;
    }
    return NAN;
}

// The counters nest: an empty window, one of low correlation and one that counts as a fit give
// total 3, fitted 2, good 1. Low correlation has no counter of its own.
void PoissonTally::add(const LineWindows& r, double window)
{
    for (std::size_t c = 0; c < r.fits.size(); ++c) {
        ++total;
        const PoissonFit& f = r.fits[c];
        if (!f.fitted()) continue;
        ++fitted;
        // Considers every fitted window, even those under the thresholds, so that poissonGain has
        // a ratio to fall back on when none counts as a fit. On a tie the earlier window stays.
        if (std::fabs(f.correlation) > bestCorrelation) {
            bestCorrelation = std::fabs(f.correlation);
            bestRatio = std::fabs(f.ratio);
        }
        if (r.status[c] == WindowStatus::LowAmplitude) ++small;
        if (r.status[c] != WindowStatus::Fit) continue;
        ++good;
        if (windowShort(window, r.depthScales[c])) ++shortWindows;
        if (f.ratio < 0.0) ++negative;
        // Magnitudes, because the ratios serve as a gain; the sign is counted in negative.
        fitRatios.push_back(std::fabs(f.ratio));
    }
}

std::string PoissonGain::subject() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", ratio);
    return "the pseudo-magnetic transform at the " +
           std::string(fromFits ? "fits' median ratio " : "best-correlated window's ratio ") + text +
           " A m2/kg (nT per mGal)";
}

// Scales the gain for a unit ratio to a typical body: a unit gain of 50 with a ratio of 0.02 gives
// 1. The median keeps a few extreme windows from setting the value. If nothing was fitted, g goes
// back with its default ratio and gain.
PoissonGain poissonGain(double unitGain, const PoissonTally& tally)
{
    PoissonGain g;
    const SpilledValues& ratios = tally.fitRatios;
    g.fromFits = !ratios.empty();
    if (g.fromFits)
        g.ratio = ratios.nth(ratios.size() / 2);
    else if (!std::isnan(tally.bestRatio))
        g.ratio = tally.bestRatio;
    else
        return g;
    g.gain = unitGain * g.ratio;
    return g;
}

// Expects the tally of the whole run together with the options the windows were fitted with, since
// the thresholds are quoted from them.
std::vector<std::string> poissonSummary(const PoissonTally& tally, const PoissonWindowOptions& options, bool induced)
{
    auto shortNumber = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::string(text);
    };
    // The 5 repeats kAmplitudeOverMisfit, as "twice" below repeats kWindowPerDepthScale; change
    // the texts along with the constants.
    const std::string amplitude = std::isnan(options.minAmplitude)
                                      ? "5 times the rms misfit or the magnetic noise level"
                                      : formatNumber(options.minAmplitude) + " nT";
    std::vector<std::string> notes;
    notes.push_back("poisson: " + std::to_string(tally.good) + " of " + std::to_string(tally.total) +
                    " windows fit (|correlation| >= " + formatNumber(options.minCorrelation) +
                    ", scaled pseudo-magnetic range at least " + amplitude + "); " +
                    std::to_string(tally.total - tally.fitted) + " empty, " + std::to_string(tally.small) +
                    " too small in amplitude");
    notes.push_back("poisson: " + std::to_string(tally.shortWindows) +
                    " of the fits in windows shorter than twice the gravity anomaly's half-width (window_short)");
    if (options.solveDirection)
        notes.push_back("poisson: apparent_inclination_deg is seen toward azimuth " +
                        shortNumber(std::round(options.frameAzimuth * 1e3) / 1e3) + " deg");
    // The magnetization is taken along the field, so a negative ratio is a
    // body magnetized against it (remanence) or a wrong field.
    if (!options.solveDirection && induced && tally.negative > 0)
        notes.push_back("negative ratios: magnetization against the field; try `solve_direction` (" +
                        std::to_string(tally.negative) + " of " + std::to_string(tally.good) + " fits)");
    return notes;
}

}  // namespace brisandel
