// What the desktop host does besides drawing: filtering a prepared input
// through the plug-in (and a chain of kernel transforms after it), the
// columns a measured magnetic profile may come from, and the run's summary.
// No Qt here; the window only shows what these give.
#pragma once

#include "LineInput.h"
#include "PluginHost.h"

#include <optional>
#include <set>
#include <span>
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

struct FilterRun {
    std::vector<double> values;  // per row of the input, NaN where the input has a gap
    // The largest magnitude of the plug-in's factor over every line's bins
    // (nT per mGal), from a spectrum of ones through RunFilter2.
    double largestGain = 0.0;
};

// The command-line host's filter run (DataLoaded and RunFilter2 per line,
// on this thread; FFTs on options.threads workers) with the chain after the
// plug-in's transform. Throws InputError for a step whose value the kernel
// cannot use.
// lineAfter: a low-pass factor per line (or empty), after the chain.
FilterRun filterThroughPlugin(PluginHost& host, const PreparedInput& input, const std::vector<ChainStep>& chain,
                              const PipelineOptions& options,
                              std::span<const std::optional<KernelSettings>> lineAfter = {});

// Numeric columns that are neither coordinates nor the line: what may be
// filtered, or shown beside the result.
std::vector<std::string> dataColumns(const PreparedInput& input);
// The same without the filtered column: where a measured magnetic profile
// may be.
std::vector<std::string> measuredCandidates(const PreparedInput& input);
// The candidate whose name says magnetic (mag, tmi, _nt), else "".
std::string defaultMeasured(const std::vector<std::string>& candidates);
// A column's numbers per row (NaN for empty cells); throws InputError.
std::vector<double> columnValues(const PreparedInput& input, const std::string& name);
// Distance of each row of the line from its first, in km.
std::vector<double> distancesKm(const ProfileLine& line);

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
std::string runSummary(PluginHost& host, const SettingSources& sources, const PreparedInput& input,
                       const FilterRun& run, const std::vector<ChainStep>& chain);

}  // namespace brisandel::gui
