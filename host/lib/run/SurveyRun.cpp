/*
 * Drives one survey from opened input to written output. The constructor opens the stream and
 * connects progress and report to it; run then picks the low-pass cut-off, builds the line
 * operation from the plug-in or the kernel chain, and hands it to the stream. The stream calls
 * back through hooks that refer to run's own locals, some of them on worker threads, so shared
 * results are gathered under mutexes and the hooks are emptied when run is left. Warnings about
 * the run as a whole follow once all lines are through.
 */
#include "SurveyRun.h"

#include "core/Projection.h"
#include "core/TransformSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace brisandel {

namespace {

// The plug-in's factor capped in magnitude, its phase kept, as the kernel
// chain's cap does. The factor is the operation's response to a spectrum of
// ones, times n (RunFilter2 divides by n).
LineOperation cappedOperation(LineOperation plugin, double maxGain)
{
    // The probe buffer lives in the closure and is reused from line to line, which is why the
    // lambda is mutable; one such operation must not run on two threads at once. The plug-in runs
    // twice per line, and the cap is right only if it applies the same factor both times.
    return [plugin = std::move(plugin), maxGain,
            ones = std::vector<SpectrumBin>()](const SurveyLine& line, SpectrumBin* bins, std::int32_t n) mutable {
        // Filled again for each line, because the plug-in overwrote the ones with its response.
        ones.assign(static_cast<std::size_t>(n), SpectrumBin{1.0, 0.0});
        plugin(line, ones.data(), n);
        plugin(line, bins, n);
        const double count = static_cast<double>(n);
        for (std::int32_t j = 0; j < n; ++j) {
            const double gain = std::hypot(ones[j].re, ones[j].im) * count;
            // Written as a negation so that a NaN gain is left alone too. Otherwise a gain of 8
            // under a cap of 2 gives a scale of 0.25, and scaling both parts alike keeps the
            // phase.
            if (!(gain > maxGain)) continue;
            const double scale = maxGain / gain;
            bins[j].re = bins[j].re * scale;
            bins[j].im = bins[j].im * scale;
        }
    };
}

std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The shortest and longest of the lines' own cut-offs, gathered on the
// pipeline's threads.
struct CutoffSpread {
    std::mutex mutex;
    // Starting values for which the spread test in run is false, so a run that gathers no cut-off
    // gives no warning.
    double shortest = INFINITY, longest = 0.0;
};

}  // namespace

SurveyRun::SurveyRun(SurveyRunSettings settings, DiagnosticSink* diagnostics, RunReport* report, Progress* progress)
    : settings_(std::move(settings)), diagnostics_(diagnostics), report_(report), progress_(progress)
{
    if (progress_) progress_->stage("indexing", 0.1, "");
    // A copy, so that settings_.input keeps the caller's own values while the stream gets this
    // run's diagnostics and progress.
    InputOptions input = settings_.input;
    input.diagnostics = diagnostics_;
    if (progress_)
        input.readProgress = [p = progress_](std::uint64_t done, std::uint64_t size) { p->update(done, size); };
    survey_ = std::make_unique<SurveyStream>(input, std::max(1u, settings_.threads),
                                             settings_.reader ? settings_.reader() : nullptr);
    survey_->plotLine = settings_.plotLine;
    // Filled only once the stream is open, as the column's name comes from it; if opening throws,
    // the report's input and column stay as they were. The hook keeps the bare pointer, so the
    // report must outlive the stream's use of it.
    if (report_) {
        survey_->onLineReport = [r = report_](ReportLine&& line) { r->addLine(std::move(line)); };
        report_->input = settings_.input.path;
        report_->column = survey_->valueName();
    }
    // The format's word on how it was read, before anything of the run.
    formatNotes(diagnostics_, survey_->reader().notes());
}

SurveyRun::~SurveyRun() = default;

SurveyRunResult SurveyRun::run(const std::string& stage)
{
    SurveyStream& survey = *survey_;
    const SurveyRunSettings& s = settings_;
    SurveyRunResult result;
    // Recorded here and not in the constructor, because the caller may still change the output and
    // the added channel through settings() before the run.
    if (report_) {
        report_->output = s.output;
        report_->outputColumn = s.added.name;
    }

    // The stream's hooks hold this call's locals: none outlives it.
    struct Unhook {
        SurveyStream& survey;
        // A destructor does this so that the hooks are also emptied when an exception ends the
        // run.
        ~Unhook()
        {
            survey.onLineGeometry = {};
            survey.lineFactor = {};
            survey.afterOperation = {};
            survey.onLineWritten = {};
        }
    } unhook{survey};
    OffLineTally offLine;
    const bool projected = s.input.geometry.project.has_value();
    survey.onLineGeometry = [&](const SurveyLine& line) {
        // Tallied before the caller's own check, which may throw to stop the run.
        if (projected) offLine.add(line.offLine, line.offLineRms, line.rows.size());
        if (onLineGeometry) onLineGeometry(line);
    };

    // The low-pass: a first pass over the survey for its one cut-off, then
    // each line's factor (and, per line, its note) as its spectrum is taken.
    CutoffSpread spread;
    const LowPassRequest request = s.lowPass;
    if (request.mode != LowPassRequest::Mode::Off) {
        std::optional<double> surveyCut;
        // A cut-off given by the caller spares the whole first pass.
        if (request.mode == LowPassRequest::Mode::Survey && s.surveyCutoff) {
            surveyCut = s.surveyCutoff;
            note(diagnostics_, "low-pass cut-off for the survey: " + shortNumber(*surveyCut) + " (given)",
                 DiagnosticKind::SurveyCutoff);
        } else if (request.mode == LowPassRequest::Mode::Survey) {
            if (progress_) progress_->stage("finding the cut-off", 0.3, "");
            std::mutex mutex;
            std::vector<NoiseCutoff> estimates;
            survey.firstPass(
                [&](const SurveyLine& line, const std::vector<double>& samples) {
                    // Worked out before the lock is taken, so that workers wait for each other
                    // only to append. The estimates end up in the order the threads finish, not in
                    // that of the survey.
                    NoiseCutoff c = lineCutoff(samples, line.interval);
                    std::lock_guard lock(mutex);
                    estimates.push_back(std::move(c));
                },
                std::max(1u, s.threads));
            surveyCut = surveyCutoff(estimates);
            note(diagnostics_, surveyCutoffNote(surveyCut, estimates.size()), DiagnosticKind::SurveyCutoff);
        }
        // Runs on the workers for each line. The cut-off and the request are captured by value,
        // but spread by reference, which ties this hook to the current call. onLineCutoff also
        // hears of lines without a cut-off; the spread takes only those that have one.
        survey.lineFactor = [this, request, surveyCut, &spread,
                             name = s.lowPassName](const SurveyLine& line, const std::vector<double>& samples) {
            LineLowPass own = lineLowPass(request, line, samples, surveyCut, name.c_str());
            if (request.mode == LowPassRequest::Mode::PerLine && onLineCutoff) onLineCutoff(line, own.wavelength);
            if (own.wavelength && request.mode == LowPassRequest::Mode::PerLine) {
                std::lock_guard lock(spread.mutex);
                spread.shortest = std::min(spread.shortest, *own.wavelength);
                spread.longest = std::max(spread.longest, *own.wavelength);
            }
            return SurveyStream::LineFactor{std::move(own.factor), std::move(own.note)};
        };
        // Stays empty in per-line mode, where no single cut-off holds for the survey.
        result.cutoff = request.mode == LowPassRequest::Mode::Fixed ? std::optional(request.wavelength) : surveyCut;
    }
    std::function<const std::optional<KernelSettings>&(const SurveyLine&)> lineFactorOf;
    // Left empty without a low-pass. The trailing return type matters: a lambda returning by value
    // would give the std::function a reference to a temporary.
    if (survey.lineFactor) lineFactorOf = [&survey](const SurveyLine& l) -> const auto&
        {
            return survey.factorOf(l);
        };

    if (progress_) progress_->stage(stage, 0.9);
    PipelineOptions pipeline;
    pipeline.pad = s.pad;
    pipeline.threads = std::max(1u, s.threads);
    if (progress_) pipeline.progress = [p = progress_](std::size_t done, std::size_t total) { p->update(done, total); };
    // The operation writes here through a pointer, so it has to live until survey.run returns and
    // is read only afterwards.
    double largestGain = 0.0;
    LineOperation operation;
    if (s.plugin) {
        PluginRunExtras extras;
        extras.after = s.chain;
        extras.lineFactorOf = lineFactorOf;
        extras.largestGain = &largestGain;
        // The kernel's factors and the low-pass run on the workers, beside
        // the reading and the FFTs, not on the plug-in's thread.
        extras.afterOnWorkers = &survey.afterOperation;
        operation = pluginOperation(*s.plugin, s.panel, pipeline, extras);
        // pluginOperation is not passed the cap, so it is wrapped around the result;
        // transformOperation below takes it as an argument.
        if (s.maxGain) operation = cappedOperation(std::move(operation), *s.maxGain);
    } else {
        operation = transformOperation(
            s.chain, s.maxGain, pipeline, [&survey](std::size_t i) -> const SurveyLine& { return survey.line(i); },
            &largestGain, lineFactorOf);
    }
    survey.numberFormat = s.numbers;
    survey.history = s.history;
    survey.onLineWritten = onLine;
    result.lines = survey.run(operation, pipeline, s.added, s.output);
    // Closes the bar before the messages below go out. The same Progress shows nothing for a
    // further run, as its finished state is not reset.
    if (progress_) progress_->finish();
    // The plug-in's figure was taken without the cap, so it is limited here to match what was
    // applied.
    if (s.plugin && s.maxGain) largestGain = std::min(largestGain, *s.maxGain);
    result.largestGain = largestGain;

    // Lines over the same ground filtered this differently stripe a grid.
    if (spread.longest > kCutoffSpreadWarning * spread.shortest)
        warn(diagnostics_,
             "the lines' cut-offs range from " + shortNumber(spread.shortest) + " to " + shortNumber(spread.longest) +
                 ", more than a factor of " + shortNumber(kCutoffSpreadWarning) +
                 ": neighbouring lines are smoothed differently and a grid of them stripes; " + s.lowPassName +
                 " auto-survey takes one cut-off for all lines",
             DiagnosticKind::CutoffSpread);
    if (projected) note(diagnostics_, offLine.text(), DiagnosticKind::OffLine);
    // Only the cut-off goes into the report here; the largest gain goes back to the caller in the
    // result.
    if (report_ && result.cutoff) report_->cutoffWavelength = result.cutoff;
    return result;
}

// Without stored distances the stations are taken as evenly spaced from 0: an interval of 25 gives
// 0, 25, 50. With no line run the result is empty.
std::vector<double> SurveyRun::plottedDistances() const
{
    const SurveyLine& line = plottedLine();
    if (!line.distance.empty()) return line.distance;
    std::vector<double> d(line.rows.size());
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = line.interval * static_cast<double>(i);
    return d;
}

}  // namespace brisandel
