// What a run did, for the user and for scripts: the lines, the settings with
// where each came from, the reference field, the largest gain, the output
// and the time taken. Every host and command fills one; the CLI prints its
// summary on standard error and writes it as JSON with --report.
#pragma once

#include "Diagnostics.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace brisandel {

// Where a setting's value came from.
enum class SettingSource { Option, Profile, ReferenceField, StartValue };
const char* sourceName(SettingSource source);  // "option", "profile", "reference-field", "start-value"

struct ReportSetting {
    std::string name;                         // e.g. "density"
    std::variant<double, std::string> value;  // a number, or a word ("induced")
    std::string unit;                         // e.g. "kg/m^3"; empty for none
    SettingSource source = SettingSource::Option;
};

struct ReportLine {
    std::string name;  // "" for a file without a line column
    std::size_t samples = 0;
    double interval = 0.0;       // the coordinates' unit
    double azimuth = 0.0;        // degrees clockwise from north
    std::size_t gapsFilled = 0;  // samples without a value, filled for the transform
    bool resampled = false;
    std::optional<std::string> skipped;  // the reason, when the line was skipped
    std::size_t part = 0;                // 1-based part of a line split at long gaps; 0: the whole line
};

struct ReportReferenceField {
    std::string model;                                 // e.g. "IGRF-14"
    std::string date;                                  // YYYY-MM-DD
    double longitude = 0, latitude = 0, altitude = 0;  // degrees, degrees, m
    SettingSource locationSource = SettingSource::Option;
    double declination = 0, inclination = 0, intensity = 0;  // degrees, degrees, nT
};

class RunReport {
public:
    std::string version;
    std::string command;                 // "filter", "transform", ...
    std::vector<std::string> arguments;  // the whole argument list after the program's name
    std::string input, output;
    std::string column, outputColumn;
    // Every line when keepLines (the JSON report lists them), else none:
    // the summary needs only the totals.
    std::vector<ReportLine> lines;
    bool keepLines = true;
    struct LineTotals {
        std::size_t lines = 0, used = 0, samples = 0, gaps = 0;               // used: lines and parts of lines
        double intervalLo = 0, intervalHi = 0, azimuthLo = 0, azimuthHi = 0;  // over the lines used
        std::vector<std::string> skipped;                                     // "line 'A': reason"
        std::string lastName;                                                 // of the last line used
    } totals;
    std::vector<ReportSetting> settings;
    std::optional<ReportReferenceField> referenceField;
    std::optional<double> maxGain;           // largest magnitude of the factor applied
    std::string maxGainUnit;                 // e.g. " nT/mGal"; empty for a plain ratio
    std::optional<double> cutoffWavelength;  // the coordinates' unit
    // Every diagnostic of the run, as its sink was handed them (see
    // Diagnostics.h): warnings, and notes (per-line cut-offs, the stored
    // location, a line split at long gaps).
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
    // Further keys of a command (name, number or text), in order.
    std::vector<std::pair<std::string, std::variant<double, std::string>>> extras;
    double elapsedSeconds = 0.0;
    // Whether the CLI prints summary() after the run: false for a command
    // whose output is its own summary (igrf) or that prints its own.
    bool showSummary = true;

    // Sets a setting (replacing one of the same name).
    void set(const std::string& name, std::variant<double, std::string> value, const std::string& unit,
             SettingSource source);
    const ReportSetting* find(const std::string& name) const;

    // A diagnostic into warnings or notes (the input format's notes go
    // with the warnings).
    void add(const Diagnostic& diagnostic);

    // A line: into the totals, and into lines when keepLines.
    void addLine(ReportLine line);

    // The summary: a few lines of text, each ending in a newline.
    std::string summary() const;
    // The same as a JSON object (keys listed in the class), with a newline.
    std::string json() const;
};

}  // namespace brisandel
