// What the desktop host tells about a run besides its result: each
// diagnostic with its weight and, where one click can mend it, the remedy.
// The window hands them to a receiver (the message bar); anything that
// yields diagnostics can feed the same receiver. No Qt here.
#pragma once

#include "core/Errors.h"

#include <string>
#include <utility>
#include <vector>

namespace brisandel {
class PluginHost;
struct Diagnostic;
}  // namespace brisandel

namespace brisandel::gui {

struct SettingSources;
struct ShownSurvey;

enum class Severity {
    Note,     // worth knowing; the result is sound
    Warning,  // the result may not be what was meant
    Refusal   // nothing was filtered or saved
};

enum class Remedy { None, LowPassAuto, OpenIgrf, Resample, SplitAtGaps };

// The button's text for a remedy ("Low-pass (auto)"); "" for none.
const char* remedyLabel(Remedy remedy);

struct Diagnostic {
    Severity severity = Severity::Note;
    std::string text;
    Remedy remedy = Remedy::None;
};

class DiagnosticReceiver {
public:
    virtual ~DiagnosticReceiver() = default;
    // A new run begins: what was said of the last one goes.
    virtual void clearDiagnostics() = 0;
    virtual void addDiagnostic(const Diagnostic& diagnostic) = 0;
};

// The largest gain over which a result is mostly the noise of field data
// (the command line warns from the same figure).
inline constexpr double kLargeGain = 1000.0;
// The gap rule's start value: missing values in a row filled at most.
inline constexpr int kStartMaxGap = 10;

// Panel settings a run must not go on with: density, susceptibility or
// field intensity 0 as the panel reads them (an empty field reads as 0).
std::vector<Diagnostic> refusals(const PluginHost& host);
// Settings that are the panel's start values rather than the user's, and a
// field from the reference field at the panel's start location.
std::vector<Diagnostic> startValueWarnings(const PluginHost& host, const SettingSources& sources);
// A gain over kLargeGain without a low-pass.
std::vector<Diagnostic> gainWarnings(double largestGain, bool lowPass);
// A reading failure of the input, in the window's words, with the remedy
// the library gave it (resampling for irregular spacing, splitting for a
// long gap).
Diagnostic inputFailure(const std::string& message, InputRemedy remedy = InputRemedy::None);
// A library's message with the settings it names in the window's words:
// `max_gap` is "max gap", `on_long_gap=split` is "on long gap split".
std::string windowText(const std::string& message);
// What the run did to the lines: those split at long gaps (how many parts),
// those skipped, and results that came out infinite or NaN where the input
// had a value (written as empty cells).
std::vector<Diagnostic> runNotes(const ShownSurvey& survey, const std::vector<double>& result, int maxGap);
// What the run itself said (the library's notes and warnings: each line's
// low-pass cut-off, the survey's, the spread of the lines' own), as the
// window shows it; none for what runNotes says in the window's words.
std::vector<Diagnostic> libraryNotes(const std::vector<brisandel::Diagnostic>& said);

// A field's text (id, text) the panel reads with a thousands separator
// outside groups of three digits; none when every one reads as it looks.
std::vector<Diagnostic> groupingNotes(const std::vector<std::pair<int, std::string>>& texts);

// The label of a panel field, without its colon ("Density").
std::string fieldName(int id);

}  // namespace brisandel::gui
