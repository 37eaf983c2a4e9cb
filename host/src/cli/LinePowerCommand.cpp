// `brisandel spectrum`: each line's power spectrum, the noise floor and the
// automatic cut-off it gives, and for two columns their coherence and
// admittance (analysis/LinePower.h states the estimates).
#include "cli/Command.h"

#include "Errors.h"
#include "HostMath.h"
#include "LineInput.h"
#include "LowPass.h"
#include "Progress.h"
#include "TransformSettings.h"
#include "analysis/LinePower.h"
#include "io/Csv.h"
#include "io/OutputFile.h"
#include "io/Plot.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <optional>

namespace brisandel {

namespace {

// The framework's calls build on one another: addOptions binds the members, the parse fills them,
// validate turns the text of --band into band_.value, and run reads the results. run gathers the
// whole table in memory and writes it after the last line, so a line that throws leaves no
// half-written table behind.
class LinePowerCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override
    {
        input_.add(cmd);
        // One column, or two for their coherence and admittance.
        cmd->remove_option(cmd->get_option("--column"));
        // InputGroup has just bound --column to a single string, and CLI11 refuses a second option
        // of the same name, hence the removal. From here the names land in columns_, so run has to
        // copy them into its InputOptions itself. Without extra arguments one --column takes one
        // name, and the word after it can still be INPUT.
        cmd->add_option("--column", columns_,
                        "value column; given twice (A then B), also their coherence and the admittance from A to B")
            ->allow_extra_args(false)
            ->type_name("COLUMN")
            ->default_str("the only numeric column that is no coordinate, distance, elevation, time or line number");
        output_.add(cmd, "spectrum", true);
        band_.add(cmd, "--band", "neighbouring wavenumbers averaged per estimate", NumberOption::Rule::Positive, "N");
        cmd->get_option("--band")->default_str("1; 8 for two columns");
    }

    void validate(Problems& problems) override
    {
        input_.validate(problems);
        output_.validate(problems);
        band_.validate(problems);
        if (columns_.size() > 2) problems.add("--column: at most two columns");
        // The Positive rule has already refused 0, negatives and infinity, so fractions and sizes
        // are left to test: 2.5 differs from its floor 2, and the bound of 1e6 keeps run's
        // conversion to size_t in range. An empty value was not given or is already reported, and
        // adds no second message.
        if (band_.value && (*band_.value != std::floor(*band_.value) || *band_.value > 1e6))
            problems.add("--band: '" + band_.text + "' is not a whole number of wavenumbers");
        // A column against itself has coherence 1 and admittance 1 at all wavenumbers, which tells
        // nothing.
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
    // The comparisons are with lower-case names; a unit not listed here is shown just as
    // columnUnit gives it.
    const std::string unit = columnUnit(column, given);
    if (unit == "mgal") return "mGal";
    if (unit == "nt") return "nT";
    if (unit == "ugal") return "uGal";
    return unit.empty() ? "units" : unit;
}

// Log power against log wavenumber with the noise floor, wavelengths along
// the top; below it the automatic low-pass's response (one half at the
// cut-off); with two columns their coherence and the admittance's size.
void plotSpectrum(const std::string& path, const PreparedInput& a, const PreparedInput* b, const std::string& name,
                  const PowerSpectrum& s, const std::optional<CrossSpectrum>& cross, const NoiseCutoff& cut,
                  const std::string& unitOption)
{
    const std::string unitA = displayUnit(a.valueName, unitOption);
    // Power per unit wavenumber (rad/m): the unit squared times metres.
    PlotPanel power{"log#d10#u power (" + unitA + "#u2#d m)", {}};
    PlotPanel response{"low-pass gain", {}};
    std::vector<double> logK, logPower, floor, gain;
    // The four vectors stay in step, one entry per wavenumber. Without a cut-off the gain is 1
    // throughout, as nothing is filtered. With one, twice the cut-off's wavenumber gives 1 / (1 +
    // 2^4), about 0.059.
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
        // A power of 0 has the logarithm minus infinity, which would stretch the line without end,
        // so its ends come from the finite values.
        for (double v : logPower)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        PlotCurve at{{lo, hi}, "cut-off", true};
        // Both points share one abscissa, which makes the line vertical; like logK it is a
        // logarithm, since the axis is.
        at.at = {std::log10(*cut.wavenumber), std::log10(*cut.wavenumber)};
        power.curves.push_back(at);
    }
    response.curves = {{gain, "Butterworth, order 4", false}};
    std::vector<PlotPanel> panels{power, response};
    if (cross && b) {
        const std::string unitB = displayUnit(b->valueName, "");  // --unit is the first column's
        PlotPanel coherence{"coherence", {{cross->coherence, "coherence " + a.valueName + " - " + b->valueName}}};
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
            // A wavelength of 1000 m lies at log10(2 pi / 1000), about -2.2, and is labelled "1
            // km"; 100 m lies at about -1.2. The range test takes the first and last of logK as
            // its ends, so the wavenumbers must rise along the spectrum.
            const double at = std::log10(kTwoPi / wavelength);
            if (at < logK.front() || at > logK.back()) continue;
            axes.topAt.push_back(at);
            axes.topLabels.push_back(wavelength >= 1000.0 ? shortNumber(wavelength / 1000.0) + " km"
                                                          : shortNumber(wavelength) + " m");
        }
    char cutoff[64] = ": no cut-off";
    if (cut.wavelength) std::snprintf(cutoff, sizeof cutoff, ", cut-off %.4g m", *cut.wavelength);
    const std::string title = "Brisandel spectrum: " + a.valueName + (name.empty() ? "" : ", line " + name) + cutoff;
    plotPanels(path, title, "wavenumber (rad/m; wavelength along the top)", logK, panels, axes);
}

// A line's samples for an estimate: lineSamples, its failure said as
// what this command does.
std::vector<double> estimatedSamples(const ProfileLine& line, const std::vector<double>& values,
                                     const std::string& source)
{
    try {
        return lineSamples(line, values, source);
    } catch (const InputError& e) {
        // Searching backwards from position 0 finds the words only at the very start. A message
        // that begins otherwise is thrown again with its text unchanged.
        std::string text = e.what();
        const std::string filter = "cannot filter ";
        if (text.rfind(filter, 0) == 0) text.replace(0, filter.size(), "cannot estimate the spectrum of ");
        throw InputError(text);
    }
}

// The stretches of each line that both columns have, as pairs of lines on
// the same rows: a long gap in one column splits the line there for both.
// A line with no such stretch comes back with an empty B.
std::vector<std::pair<ProfileLine, ProfileLine>> sharedParts(const std::vector<ProfileLine>& a,
                                                             const std::vector<ProfileLine>& b)
{
    // With rows 0 to 99 in A and B cut into 0 to 39 and 60 to 99, A's line meets both of B's
    // pieces and gives two pairs of 40 rows. The cut works the other way round too: two pieces in
    // A each meet B's whole line. Pieces are matched by line name, then by row.
    std::vector<std::pair<ProfileLine, ProfileLine>> pairs;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const ProfileLine& la = a[i];
        const std::size_t first = pairs.size();
        for (const ProfileLine& lb : b) {
            if (lb.name != la.name || lb.rows.empty() || la.rows.empty()) continue;
            // Equal rows need no cutting, and each column keeps the line as its own preparation
            // made it.
            if (lb.rows == la.rows) {
                pairs.emplace_back(la, lb);
                continue;
            }
            // The copy keeps A's name, interval and other line settings; the rows and distances
            // are then filled with what B has as well.
            ProfileLine part = la;
            part.rows.clear();
            part.distance.clear();
            for (std::size_t k = 0; k < la.rows.size(); ++k) {
                const std::uint32_t r = la.rows[k];
                // A cheap range test that spares the search for rows outside B's piece. The binary
                // search needs B's rows in ascending order.
                if (r < lb.rows.front() || r > lb.rows.back()) continue;
                if (!std::binary_search(lb.rows.begin(), lb.rows.end(), r)) continue;
                part.rows.push_back(r);
                if (!la.distance.empty()) part.distance.push_back(la.distance[k]);
            }
            // One shared row has no spacing, so it makes no stretch.
            if (part.rows.size() < 2) continue;
            // Distances from the part's own first station.
            if (!part.distance.empty()) {
                const double start = part.distance.front();
                for (double& d : part.distance) d -= start;
            }
            // B's half is a copy of A's, not of B's own line: the same rows in the same order, so
            // that the samples of the two columns correspond one to one in the cross spectrum.
            ProfileLine partB = part;
            pairs.emplace_back(std::move(part), std::move(partB));
        }
        if (pairs.size() == first) pairs.emplace_back(la, ProfileLine{});
    }
    // The parts of a line numbered along it, where it is cut at all.
    std::map<std::string, std::size_t> count, next;
    // Counting comes first because a line's first piece must already know whether others follow. A
    // name seen once gets part 0, which run leaves out of the label; a name seen twice gets parts
    // 1 and 2.
    for (const auto& p : pairs) ++count[p.first.name];
    for (auto& p : pairs) p.first.part = p.second.part = count[p.first.name] > 1 ? ++next[p.first.name] : 0;
    return pairs;
}

int LinePowerCommand::run(const GlobalOptions& global)
{
    const std::string& inputPath = input_.input.path;
    const std::string output = output_.path(inputPath, output_.name.empty() ? "spectrum" : output_.name);
    // The paths are checked before anything is read, so a refused one costs no computing.
    if (!output_.plot.empty()) checkPlotPath(output_.plot);
    checkNotInput(inputPath, output);
    checkOutputTarget(output);
    checkDelimitedOutput(output);
    checkDistinctFilesAndReport(inputPath, {{"output file", output}, {"plot", output_.plot}}, global.report);
    const bool two = columns_.size() == 2;
    // Two columns need averaging: from a single wavenumber the coherence comes out as 1 whatever
    // the data, so the default there is 8 estimates and not 1.
    const auto band = static_cast<std::size_t>(band_.value.value_or(two ? 8.0 : 1.0));

    Progress progress(Progress::modeFor(global.quiet), "spectrum");
    progress.stage("reading", 0.4, "");
    InputOptions options = input_.input;
    options.diagnostics = global.diagnostics;
    options.readProgress = [&](std::uint64_t done, std::uint64_t size) { progress.update(done, size); };
    if (!columns_.empty()) options.column = columns_[0];
    PreparedInput a = prepareInput(options);
    std::optional<PreparedInput> b;
    if (two) {
        options.column = columns_[1];
        // The second column comes from the table already read, as standard input cannot be read
        // twice. The options differ from the first call's in the column alone, so both columns get
        // the same treatment of gaps and geometry.
        b = prepareInput(a.table, options);
    }

    std::vector<std::string> names{"line",        "wavenumber_rad_m", "wavelength", "power",
                                   "log10_power", "power_error",      "dof"};
    if (two)
        names = {"line",       "wavenumber_rad_m", "wavelength", "power_a", "power_b", "coherence", "coherence_error",
                 "admittance", "admittance_error", "phase_deg",  "dof"};
    // The line's name, then the numbers.
    std::vector<std::string> labels;
    // One vector fewer than there are names, since the line's name goes into labels. Column c of
    // names is therefore columns[c - 1], which push below allows for.
    std::vector<std::vector<double>> columns(names.size() - 1);
    // Said once the table is written.
    std::vector<Diagnostic> notes;
    // Optional rather than an empty string, because a line without a name is a line to plot as
    // well.
    std::optional<std::string> firstName;  // of the first line written, for the plot
    PowerSpectrum firstSpectrum;
    std::optional<CrossSpectrum> firstCross;
    NoiseCutoff firstCutoff;
    progress.stage("estimating", 0.5);
    // B's lines are A's, but for those skipped or split for B's own gaps:
    // the stretches both have are paired.
    std::vector<std::pair<ProfileLine, ProfileLine>> pairs;
    if (two)
        pairs = sharedParts(a.lines, b->lines);
    else
        for (const ProfileLine& l : a.lines) pairs.emplace_back(l, ProfileLine{});
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        progress.update(i, pairs.size());
        const ProfileLine& line = pairs[i].first;
        const ProfileLine* lineB = nullptr;
        if (two) {
            if (!pairs[i].second.rows.empty()) lineB = &pairs[i].second;
            if (!lineB) {
                const std::string why = "has no stretch with values in column '" + b->valueName +
                                        "' too (skipped there, or all in a long gap)";
                // Under Fail one line without a shared stretch ends the run; under the other
                // policy it is left out with a warning, and no rows of it reach the table.
                if (options.onBadLine == BadLinePolicy::Fail)
                    throw InputError("cannot take the spectrum of '" + a.table.source + "': " + lineLabel(line) + " " +
                                     why);
                notes.push_back({Severity::Warning, "skipped " + lineLabel(line) + ": it " + why});
                continue;
            }
        }
        // A part of a split line is named as such: its spectrum is its own.
        const std::string label = (line.name.empty() ? std::to_string(i + 1) : line.name) +
                                  (line.part > 0 ? "_part" + std::to_string(line.part) : std::string());
        const std::vector<double> va = estimatedSamples(line, a.values, a.table.source);
        if (va.size() < 4)
            throw InputError("cannot take the spectrum of " + lineLabel(line) + ": fewer than 4 samples");
        // The cut-off comes from a spectrum taken without --band, and from the first column alone,
        // so neither a wider band nor a second column moves it.
        const NoiseCutoff cut = estimateCutoff(powerSpectrum(va, line.interval));
        // No power at all up there is no floor of 0: there is none to tell.
        notes.push_back(
            {Severity::Note,
             lineLabel(line) + ": " +
                 (cut.noiseFloor > 0.0 ? "noise floor " + shortNumber(cut.noiseFloor) + " squared units per rad/m; "
                                       : std::string("no noise floor; ")) +
                 (cut.wavelength ? "cut-off " + shortNumber(*cut.wavelength) : "no cut-off: " + cut.reason)});
        auto push = [&](std::size_t c, double v) { columns[c - 1].push_back(v); };
        if (!two) {
            const PowerSpectrum s = powerSpectrum(va, line.interval, band);
            // The first line that qualifies is kept and later ones are passed over, so with a
            // split line the plot shows the first part that is estimated.
            if (!firstName && (output_.plotLine.empty() || line.name == output_.plotLine)) {
                firstName = line.name;
                firstSpectrum = s;
                firstCutoff = cut;
            }
            for (std::size_t m = 0; m < s.power.size(); ++m) {
                labels.push_back(label);
                push(1, s.wavenumber[m]);
                // This divides by the wavenumber, and the plot takes its logarithm, so the
                // estimates must leave out wavenumber 0.
                push(2, kTwoPi / s.wavenumber[m]);
                push(3, s.power[m]);
                push(4, std::log10(s.power[m]));
                push(5, s.powerError[m]);
                push(6, s.degreesOfFreedom);
            }
        } else {
            const std::vector<double> vb = estimatedSamples(*lineB, b->values, b->table.source);
            const CrossSpectrum s = crossSpectrum(va, vb, line.interval, band);
            if (!firstName && (output_.plotLine.empty() || line.name == output_.plotLine)) {
                firstName = line.name;
                firstSpectrum = s.a;
                firstCross = s;
                firstCutoff = cut;
            }
            for (std::size_t m = 0; m < s.coherence.size(); ++m) {
                labels.push_back(label);
                // The leading 0.0 stands in the place of the line's name, so that values and names
                // share their indices. It is not pushed, as the loop below starts at 1; a new
                // column has to go into both lists at the same position.
                const double values[] = {0.0,
                                         s.a.wavenumber[m],
                                         kTwoPi / s.a.wavenumber[m],
                                         s.a.power[m],
                                         s.b.power[m],
                                         s.coherence[m],
                                         s.coherenceError[m],
                                         s.admittance[m],
                                         s.admittanceError[m],
                                         s.phaseDegrees[m],
                                         s.a.degreesOfFreedom};
                for (std::size_t c = 1; c < names.size(); ++c) push(c, values[c]);
            }
        }
    }
    progress.stage("writing", 0.1, "");
    writeCsvColumns(names, columns, output, std::vector<NumberFormat>(columns.size(), output_.format()), labels);
    progress.finish();
    // Said after progress.finish, so that the notes do not run into the progress display. The
    // texts are moved out, and notes is not read again.
    for (Diagnostic& d : notes) diagnose(global.diagnostics, d.severity, std::move(d.text));
    report_.input = inputPath;
    report_.output = output;
    report_.column = a.valueName;
    if (two) report_.extras.emplace_back("column_b", b->valueName);
    // Tested after the loop, because only then is it known whether a line of that name was
    // estimated. The table and the notes are already out when this throws.
    if (!output_.plot.empty() && !output_.plotLine.empty() && !firstName)
        throw InputError("--plot-line: '" + a.table.source + "' has no line '" + output_.plotLine + "' to plot");
    if (!output_.plot.empty() && firstName)
        plotSpectrum(output_.plot, a, b ? &*b : nullptr, *firstName, firstSpectrum, firstCross, firstCutoff,
                     input_.unit);
    return 0;
}

// A constant at namespace scope, constructed during static initialization. The lambda makes a new
// LinePowerCommand at each call, so no parsed option carries over from one to the next.
const CommandRegistration kSpectrum{45, "spectrum",
                                    "each line's power spectrum, noise floor and automatic cut-off; coherence and "
                                    "admittance of two columns",
                                    [] { return std::make_unique<LinePowerCommand>(); }};

}  // namespace

}  // namespace brisandel
