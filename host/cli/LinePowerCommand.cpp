// `brisandel spectrum`: each line's power spectrum, the noise floor and the
// automatic cut-off it gives, and for two columns their coherence and
// admittance (analysis/LinePower.h states the estimates).
#include "Command.h"

#include "core/Errors.h"
#include "core/HostMath.h"
#include "core/LineInput.h"
#include "core/Pipeline.h"
#include "run/SurveyStream.h"
#include "core/LowPass.h"
#include "run/Progress.h"
#include "core/TransformSettings.h"
#include "analysis/LinePower.h"
#include "analysis/LinePowerParts.h"
#include "io/Csv.h"
#include "io/OutputFile.h"
#include "io/Plot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <any>
#include <iterator>
#include <cmath>
#include <map>
#include <cstdio>
#include <optional>

namespace brisandel {

namespace {

class LinePowerCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        input_.add(cmd);
        // One column, or two for their coherence and admittance.
        cmd->remove_option(cmd->get_option("--column"));
        addSettingOption(cmd, "column", columns_,
                         "value column; given twice (A then B), also their coherence and the admittance from A to B")
            ->allow_extra_args(false);
        output_.add(cmd, "spectrum", true);
        band_.addSetting(cmd, "band");
    }

    void validate(Problems& problems) override
    {
        input_.validate(problems);
        output_.validate(problems);
        band_.validate(problems);
        if (columns_.size() > 2) problems.add("--column: at most two columns");
        if (band_.value && (*band_.value != std::floor(*band_.value) || *band_.value > 1e6))
            problems.add("--band: '" + band_.text + "' is not a whole number of wavenumbers");
        if (columns_.size() == 2 && columns_[0] == columns_[1])
            problems.add("--column names the same column '" + columns_[0] + "' twice");
    }

    int run(const GlobalOptions& global) override;
    RunReport* report() override { return &report_; }

private:
    InputGroup input_;
    std::vector<std::string> columns_;
    OutputOptions output_;
    NumberOption band_;
    // Its notes are the summary.
    RunReport report_ = [] {
        RunReport r;
        r.showSummary = false;
        return r;
    }();
};

// A column's unit as people write it, for the plot's labels: from --unit or
// the name's suffix ("bouguer_mgal": mGal), else "units".
std::string displayUnit(const std::string& column, const std::string& given)
{
    const std::string unit = columnUnit(column, given);
    if (unit == "mgal") return "mGal";
    if (unit == "nt") return "nT";
    if (unit == "ugal") return "uGal";
    return unit.empty() ? "units" : unit;
}

// Log power against log wavenumber with the noise floor, wavelengths along
// the top; below it the automatic low-pass's response (one half at the
// cut-off); with two columns their coherence and the admittance's size.
void plotSpectrum(const std::string& path, const std::string& nameA, const std::string* nameB, const std::string& name,
                  const PowerSpectrum& s, const std::optional<CrossSpectrum>& cross, const NoiseCutoff& cut,
                  const std::string& unitOption)
{
    const std::string unitA = displayUnit(nameA, unitOption);
    // Power per unit wavenumber (rad/m): the unit squared times metres.
    PlotPanel power{"log#d10#u power (" + unitA + "#u2#d m)", {}};
    PlotPanel response{"low-pass gain", {}};
    std::vector<double> logK, logPower, floor, gain;
    for (std::size_t m = 0; m < s.power.size(); ++m) {
        logK.push_back(std::log10(s.wavenumber[m]));
        logPower.push_back(std::log10(s.power[m]));
        floor.push_back(std::log10(cut.noiseFloor));
        gain.push_back(cut.wavenumber ? 1.0 / (1.0 + std::pow(s.wavenumber[m] / *cut.wavenumber, 4.0)) : 1.0);
    }
    power.curves = {{logPower, "power"}, {floor, "noise floor", true}};
    if (cut.wavenumber) {
        // The cut-off as a vertical line through both panels' ranges.
        double lo = INFINITY, hi = -INFINITY;
        for (double v : logPower)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        PlotCurve at{{lo, hi}, "cut-off", true};
        at.at = {std::log10(*cut.wavenumber), std::log10(*cut.wavenumber)};
        power.curves.push_back(at);
    }
    response.curves = {{gain, "Butterworth, order 4", false}};
    std::vector<PlotPanel> panels{power, response};
    if (cross && nameB) {
        const std::string unitB = displayUnit(*nameB, "");  // --unit is the first column's
        PlotPanel coherence{"coherence", {{cross->coherence, "coherence " + nameA + " - " + *nameB}}};
        std::vector<double> size;
        for (double z : cross->admittance) size.push_back(std::fabs(z));
        PlotPanel admittance{"|admittance| (" + unitB + "/" + unitA + ")", {{size, "admittance"}}};
        panels.push_back(coherence);
        panels.push_back(admittance);
    }
    // Wavelengths at each power of ten within the range, along the top.
    PlotAxes axes;
    axes.logX = true;
    if (!logK.empty())
        for (int e = -3; e <= 9; ++e) {
            const double wavelength = std::pow(10.0, e);
            const double at = std::log10(kTwoPi / wavelength);
            if (at < logK.front() || at > logK.back()) continue;
            axes.topAt.push_back(at);
            axes.topLabels.push_back(wavelength >= 1000.0 ? shortNumber(wavelength / 1000.0) + " km"
                                                          : shortNumber(wavelength) + " m");
        }
    char cutoff[64] = ": no cut-off";
    if (cut.wavelength) std::snprintf(cutoff, sizeof cutoff, ", cut-off %.4g m", *cut.wavelength);
    const std::string title = "Brisandel spectrum: " + nameA + (name.empty() ? "" : ", line " + name) + cutoff;
    plotPanels(path, title, "wavenumber (rad/m; wavelength along the top)", logK, panels, axes);
}

// One line's estimates, made on a worker: per part (or pair of parts) its
// rows of the table without the line's label, and what the plot and the
// notes need.
struct LineEstimates {
    struct Part {
        SurveyLine line;
        std::string rows;  // each ",numbers...\n", after the label
        PowerSpectrum spectrum;
        std::optional<CrossSpectrum> cross;
        NoiseCutoff cut;
        bool skipped = false;  // no stretch shared with the second column
    };
    std::vector<Part> parts;
    std::vector<Diagnostic> notes;
};

int LinePowerCommand::run(const GlobalOptions& global)
{
    const std::string& inputPath = input_.input.path;
    const std::string output = output_.path(inputPath, output_.name.empty() ? "spectrum" : output_.name);
    if (!output_.plot.empty()) checkPlotPath(output_.plot);
    checkNotInput(inputPath, output);
    checkOutputTarget(output);
    checkDelimitedOutput(output);
    checkDistinctFilesAndReport(inputPath, {{"output file", output}, {"plot", output_.plot}}, global.report);
    const bool two = columns_.size() == 2;
    const auto band = static_cast<std::size_t>(band_.value.value_or(two ? 8.0 : 1.0));

    // The file is indexed, then each line read, estimated and written in
    // turn on the run's threads.
    Progress progress(Progress::modeFor(global.quiet), "spectrum");
    progress.stage("indexing", 0.1, "");
    InputOptions options = input_.input;
    options.diagnostics = global.diagnostics;
    options.readProgress = [&](std::uint64_t done, std::uint64_t size) { progress.update(done, size); };
    if (!columns_.empty()) options.column = columns_[0];
    // Its refusals say what it does: "cannot estimate the spectrum of ...".
    options.action = "estimate the spectrum of";
    const unsigned threads = threadCount(global.threads);
    SurveyStream survey(options, threads);
    // The definition's notes (ASEG-GDF2 attributes not read) as filter gives them.
    reportLinesOf(survey, report_, global);
    const std::string& source = survey.source();
    const std::string nameA = survey.valueName();
    LineVisit visit;
    visit.threads = threads;
    visit.prepared = {survey.valueColumn()};
    std::string nameB;
    if (two) {
        const long b = survey.namedColumn(columns_[1], "--column");
        if (b == survey.xColumn() || b == survey.yColumn() || b == survey.lineColumn())
            throw InputError("cannot " + options.action + " '" + source + "': column '" +
                             survey.format().channels()[static_cast<std::size_t>(b)].name +
                             "' is a coordinate or the line column");
        visit.prepared.push_back(b);
        nameB = survey.format().channels()[static_cast<std::size_t>(b)].name;
    }

    std::vector<std::string> names{"line",        "wavenumber_rad_m", "wavelength", "power",
                                   "log10_power", "power_error",      "dof"};
    if (two)
        names = {"line",       "wavenumber_rad_m", "wavelength", "power_a", "power_b", "coherence", "coherence_error",
                 "admittance", "admittance_error", "phase_deg",  "dof"};
    const NumberFormat format = output_.format();
    OutputFile out(output);
    {
        std::string& b = out.buffer();
        for (std::size_t c = 0; c < names.size(); ++c) {
            if (c) b.push_back(',');
            appendDelimitedCell(b, names[c], ',');
        }
        b.push_back('\n');
    }

    visit.work = [&](VisitedLine& v) {
        LineSpectra spectra = lineSpectra(v, two, nameB, source, band, options.onBadLine);
        LineEstimates e;
        e.notes = std::move(spectra.notes);
        for (LineSpectra::Part& s : spectra.parts) {
            LineEstimates::Part part;
            part.skipped = s.skipped;
            part.cut = s.cut;
            std::string& text = part.rows;
            auto row = [&](const double* values, std::size_t count) {
                for (std::size_t c = 0; c < count; ++c) {
                    text.push_back(',');
                    if (!std::isnan(values[c])) appendNumber(text, values[c], format);
                }
                text.push_back('\n');
            };
            if (s.skipped) {
            } else if (!two) {
                const PowerSpectrum& p = s.spectrum;
                for (std::size_t m = 0; m < p.power.size(); ++m) {
                    const double values[] = {p.wavenumber[m],        kTwoPi / p.wavenumber[m], p.power[m],
                                             std::log10(p.power[m]), p.powerError[m],          p.degreesOfFreedom};
                    row(values, std::size(values));
                }
            } else {
                const CrossSpectrum& c = *s.cross;
                for (std::size_t m = 0; m < c.coherence.size(); ++m) {
                    const double values[] = {
                        c.a.wavenumber[m], kTwoPi / c.a.wavenumber[m], c.a.power[m],    c.b.power[m],
                        c.coherence[m],    c.coherenceError[m],        c.admittance[m], c.admittanceError[m],
                        c.phaseDegrees[m], c.a.degreesOfFreedom};
                    row(values, std::size(values));
                }
            }
            part.spectrum = std::move(s.spectrum);
            part.cross = std::move(s.cross);
            part.line = std::move(s.line);
            e.parts.push_back(std::move(part));
        }
        v.result = std::move(e);
    };

    // Said once the table is written.
    std::vector<Diagnostic> notes;
    std::optional<std::string> firstName;  // of the first line written, for the plot
    PowerSpectrum firstSpectrum;
    std::optional<CrossSpectrum> firstCross;
    NoiseCutoff firstCutoff;
    std::size_t pairsWritten = 0;  // an unnamed line's label is its count
    const std::size_t lineCount = survey.knownLineCount();
    progress.stage("estimating and writing", 0.9);
    visit.deliver = [&](VisitedLine& v) {
        if (lineCount) progress.update(v.index, lineCount);
        auto& e = std::any_cast<LineEstimates&>(v.result);
        for (Diagnostic& d : e.notes) notes.push_back(std::move(d));
        for (LineEstimates::Part& part : e.parts) {
            const SurveyLine& line = part.line;
            ++pairsWritten;
            if (part.skipped) continue;
            // A part of a split line is named as such: its spectrum is its own.
            const std::string label = spectrumLabel(line, pairsWritten);
            std::string& b = out.buffer();
            for (std::size_t at = 0; at < part.rows.size();) {
                const std::size_t end = part.rows.find('\n', at) + 1;
                appendDelimitedCell(b, label, ',');
                b.append(part.rows, at, end - at);
                at = end;
                out.maybeFlush();
            }
            if (!firstName && (output_.plotLine.empty() || line.name == output_.plotLine)) {
                firstName = line.name;
                firstSpectrum = part.cross ? part.cross->a : std::move(part.spectrum);
                firstCross = std::move(part.cross);
                firstCutoff = part.cut;
            }
        }
    };
    survey.visitLines(visit);
    out.commit();
    progress.finish();
    for (Diagnostic& d : notes) diagnose(global.diagnostics, d.severity, std::move(d.text));
    report_.input = inputPath;
    report_.output = output;
    report_.column = nameA;
    if (two) report_.extras.emplace_back("column_b", nameB);
    if (!output_.plot.empty() && !output_.plotLine.empty() && !firstName)
        throw InputError("--plot-line: '" + source + "' has no line '" + output_.plotLine + "' to plot");
    if (!output_.plot.empty() && firstName)
        plotSpectrum(output_.plot, nameA, two ? &nameB : nullptr, *firstName, firstSpectrum, firstCross, firstCutoff,
                     input_.unit);
    return 0;
}

const CommandRegistration kSpectrum{45, "spectrum",
                                    "each line's power spectrum, noise floor and automatic cut-off; coherence and "
                                    "admittance of two columns",
                                    [] { return std::make_unique<LinePowerCommand>(); }};

}  // namespace

}  // namespace brisandel
