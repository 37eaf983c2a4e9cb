// What the desktop host does besides drawing: reading a survey, filtering it
// through the plug-in (and a chain of kernel transforms after it) as a
// survey run, the columns a measured magnetic profile may come from, and
// the run's summary.
// No Qt here; the window only shows what these give.
#pragma once

#include "core/LineInput.h"
#include "core/LowPass.h"
#include "plugin_host/PluginHost.h"
#include "run/SurveyRun.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brisandel::gui {

// One kernel transform applied after the plug-in's: continuation (value: the
// height, m, positive up), lowpass and highpass (value: the cut-off
// wavelength in the coordinates' unit; order: the Butterworth order), or a
// derivative (value: its order).
struct ChainStep {
    std::string type;
    double value = 0.0;
    double order = 4.0;
};

// The transforms that fit after the plug-in's: those that need no physical
// settings of their own.
const std::vector<std::string>& chainTypes();
// "lowpass 2000 m (order 4)", for lists and the summary.
std::string describeStep(const ChainStep& step);
// The unit of the result after the chain: nT, or nT/m^order after
// derivatives.
std::string chainUnit(const std::vector<ChainStep>& chain);
// The output column's name: pseudomag_nt, with the steps' names after it.
std::string outputColumn(const std::vector<ChainStep>& chain);

// The survey as the window shows it, read line by line as every run reads
// it: each line (each part of a line split at long gaps) with its geometry
// and values; the whole lines' rows as read are kept for the columns shown
// beside the result and for the runs after the first.
struct ShownLine {
    SurveyLine line;             // its geometry; line.rows index its rows (the empty ends left out)
    std::vector<double> values;  // the value column, per row
    std::size_t firstRow = 0;    // its first row among the survey's
};

struct ShownSurvey {
    std::string source;
    std::string valueName;
    std::vector<std::string> columns;  // numeric columns that are neither coordinates nor the line
    std::string xName, yName;          // the coordinates' columns; empty when none
    std::vector<ShownLine> lines;
    std::size_t rows = 0;  // of every line, in line order (a line's gaps between its parts included)
    // The whole lines as read, in order, and the first row of each.
    std::vector<LineRows> wholeLines;
    std::vector<std::size_t> wholeFirstRow;
    // The file's reader, which reads the rows' cells.
    std::shared_ptr<const SurveyRun> reader;

    // A column's numbers per row (NaN for empty cells); throws InputError.
    std::vector<double> column(const std::string& name) const;
};

// Reads the survey with the input's rules (InputError for what the run
// would refuse).
ShownSurvey readSurvey(const InputOptions& options, unsigned threads);

struct FilterRun {
    std::vector<double> values;  // per row of the survey, NaN where the input has a gap
    // The largest magnitude of the plug-in's factor over every line's bins
    // (nT per mGal), from a spectrum of ones through RunFilter2.
    double largestGain = 0.0;
    std::optional<double> surveyCutoff;  // the low-pass's one cut-off (auto-survey)
    // What the run said (the library's diagnostics), in order.
    std::vector<brisandel::Diagnostic> said;
};

// The command-line host's filter run over the survey's kept lines
// (DataLoaded and RunFilter2 per line, on this thread; FFTs on `threads`
// workers), with the chain after the plug-in's transform and the low-pass
// after the chain; with an output, over the file read again and written as
// `filter` writes it (its bytes). Throws InputError for a step whose value
// the kernel cannot use, and for what the run refuses.
FilterRun filterSurvey(PluginHost& host, const ShownSurvey& survey, const InputOptions& options,
                       const std::vector<ChainStep>& chain, const LowPassRequest& lowPass, unsigned threads,
                       const std::string& output = {}, const std::string& column = {});

// The columns where a measured magnetic profile may be: the numeric ones
// without the filtered column.
std::vector<std::string> measuredCandidates(const ShownSurvey& survey);
// The candidate whose name says magnetic (mag, tmi, _nt), else "".
std::string defaultMeasured(const std::vector<std::string>& candidates);
// Distance of each row of the line from its first, in km.
std::vector<double> distancesKm(const SurveyLine& line);

// The profile's folder, made where it is missing, so that the panel's write
// of the location can succeed on an account that never had one; "" when it
// is there, else why it cannot be made.
std::string makeProfileFolder(const std::string& profilePath);

// Where the run's settings came from, as the window saw the user act.
struct SettingSources {
    std::set<int> typed;          // panel fields the user typed into since the field was last filled
    bool typeChosen = false;      // the user chose a magnetization type
    bool locationEdited = false;  // the location was accepted in the reference-field editor this session
};

// Two lines for the status bar: every setting with its value and source;
// then the reference field (model, date, location) where the panel's field
// came from it, the largest gain, the chain and the lines.
std::string runSummary(PluginHost& host, const SettingSources& sources, const ShownSurvey& survey, const FilterRun& run,
                       const std::vector<ChainStep>& chain);

}  // namespace brisandel::gui
