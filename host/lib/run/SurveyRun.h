// One run over a survey, as every face drives it: the input and the
// settings in, each line read, transformed (the plug-in's filter or a chain
// of kernel transforms, a low-pass in the same pass) and written in turn,
// the output, the report's lines and every diagnostic out. The faces only
// translate their own words (options, widgets, keywords) into the settings.
#pragma once

#include "Diagnostics.h"
#include "core/KernelCall.h"
#include "core/LineInput.h"
#include "core/LowPass.h"
#include "core/Pipeline.h"
#include "plugin_host/PluginHost.h"
#include "Progress.h"
#include "RunReport.h"
#include "SurveyStream.h"
#include "io/Numbers.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brisandel {

struct SurveyRunSettings {
    // The survey and how its lines are read; its diagnostics and progress
    // are the run's own.
    InputOptions input;
    // The lines from elsewhere than the file at input.path (kept in
    // memory); unset: that file.
    std::function<std::unique_ptr<FormatReader>()> reader;
    unsigned threads = 1;

    // The operation: the plug-in's filter when plugin is set (panel typed
    // into its panel for every line, unless empty; chain after its factor),
    // else the chain of kernel transforms alone. The host must live on the
    // thread that runs the survey.
    PluginHost* plugin = nullptr;
    PanelSettings panel;
    std::vector<KernelSettings> chain;
    // The factor's magnitude capped at this, its phase kept.
    std::optional<double> maxGain;

    // A Butterworth low-pass in the same pass: fixed, each line's own, or
    // one for the survey (a first pass over every line finds it).
    LowPassRequest lowPass;
    // The survey's cut-off when already known (a first pass made
    // elsewhere, over every part of a survey run in pieces): no first pass.
    std::optional<double> surveyCutoff;
    // The face's word for the low-pass in its messages; a mark (`lowpass`) is
    // spelled by the face that prints it.
    std::string lowPassName = "`lowpass`";

    PadOptions pad;

    // Where the input's rows go with the result added as `added`: a path,
    // "-" for standard output; empty: nowhere (the lines go to onLine).
    std::string output;
    Channel added;
    NumberFormat numbers;
    // The program and its arguments, for a format that records them.
    std::string history;
    // The line kept for a plot, by name; empty: the first one transformed.
    std::string plotLine;
};

struct SurveyRunResult {
    std::size_t lines = 0;  // lines and parts of lines run
    // The largest magnitude of the factor applied over every line's bins
    // (after the cap of maxGain).
    double largestGain = 0.0;
    // The low-pass's cut-off for the whole survey: the fixed one, or the
    // one the first pass found.
    std::optional<double> cutoff;
};

class SurveyRun {
public:
    // Opens and indexes the input and chooses its columns. diagnostics,
    // report and progress are the caller's and may be null; the notes of
    // the input's format go to diagnostics first (aboutInput); the report
    // gets the input, its column and every line run (all of them only
    // where report->keepLines).
    // Throws InputError.
    SurveyRun(SurveyRunSettings settings, DiagnosticSink* diagnostics, RunReport* report = nullptr,
              Progress* progress = nullptr);
    ~SurveyRun();
    SurveyRun(const SurveyRun&) = delete;
    SurveyRun& operator=(const SurveyRun&) = delete;

    // The survey opened, for what a face checks or names from it before the
    // run (the value column, the format's channels).
    const SurveyStream& survey() const { return *survey_; }
    // The settings, for what a face sets once the input is known (the
    // added channel's name and unit, the output path).
    SurveyRunSettings& settings() { return settings_; }
    const SurveyRunSettings& settings() const { return settings_; }

    // Called on a worker thread once per line once its geometry is known,
    // for a face's own checks of it (throw InputError to stop the run).
    std::function<void(const SurveyLine& line)> onLineGeometry;
    // Each line's own cut-off (none: no noise floor) as the per-line
    // low-pass finds it, on a worker thread, in no order.
    std::function<void(const SurveyLine& line, std::optional<double> wavelength)> onLineCutoff;
    // Each line as it is written, in order, on the calling thread.
    std::function<void(const SurveyStream::WrittenLine& line)> onLine;

    // Runs every line: the first pass for a survey cut-off, then the lines
    // through the operation to the output. stage: what the progress calls
    // the pass ("filtering and writing"). Throws InputError.
    SurveyRunResult run(const std::string& stage);

    // The plot's line (see plotLine): empty rows when none was run.
    const SurveyLine& plottedLine() const { return survey_->firstLine(); }
    const std::vector<double>& plottedValues() const { return survey_->firstValues(); }
    const std::vector<double>& plottedResult() const { return survey_->firstResult(); }
    // Its distances along the line, from its first station.
    std::vector<double> plottedDistances() const;

private:
    SurveyRunSettings settings_;
    DiagnosticSink* diagnostics_;
    RunReport* report_;
    Progress* progress_;
    std::unique_ptr<SurveyStream> survey_;
};

// The spread of the lines' own cut-offs over which a warning says so.
inline constexpr double kCutoffSpreadWarning = 2.0;

}  // namespace brisandel
