// What the library has to tell about a run besides its result: warnings
// (the result may not be what was meant) and notes (what was chosen, per
// line or for the survey). The library never prints: it hands each one to
// the sink its caller owns, which prints it (the CLI), shows it (the desktop
// host), raises it as a Python warning, and puts it in the run report.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brisandel {

enum class Severity { Note, Warning };

// What a diagnostic is about, for a face that shows some of them its own
// way (the desktop host says the long-gap splits and the overflowed
// results in its words) or offers a remedy: faces key on the kind, never
// on the wording.
enum class DiagnosticKind {
    Other,
    FormatNote,        // how the input's format was read (aboutInput)
    LineSplitAtGaps,   // a line cut at its long gaps, its parts transformed each on its own
    NonFiniteResults,  // results that overflowed, written as empty cells
    LineCutoff,        // a line's own low-pass cut-off
    SurveyCutoff,      // the survey's low-pass cut-off
    CutoffSpread,      // the lines' own cut-offs far apart
    OffLine,           // how far the stations lie off their projected lines
};

struct Diagnostic {
    Severity severity = Severity::Note;
    std::string text;  // one sentence, no program name, no trailing newline
    // How the input's format was read (an attribute the reader does not
    // use), not what the run did: said as a note even to a quiet face, kept
    // in the report beside the warnings.
    bool aboutInput = false;
    DiagnosticKind kind = DiagnosticKind::Other;
};

class DiagnosticSink {
public:
    virtual ~DiagnosticSink() = default;
    // Called from any thread, one call at a time per sink (diagnose() below
    // serialises): lines are worked on several threads.
    virtual void take(const Diagnostic& diagnostic) = 0;
};

// Hands a diagnostic to a sink; nothing without one.
inline void diagnose(DiagnosticSink* sink, Severity severity, std::string text,
                     DiagnosticKind kind = DiagnosticKind::Other)
{
    if (!sink) return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    sink->take(Diagnostic{severity, std::move(text), kind == DiagnosticKind::FormatNote, kind});
}
inline void warn(DiagnosticSink* sink, std::string text, DiagnosticKind kind = DiagnosticKind::Other)
{
    diagnose(sink, Severity::Warning, std::move(text), kind);
}
inline void note(DiagnosticSink* sink, std::string text, DiagnosticKind kind = DiagnosticKind::Other)
{
    diagnose(sink, Severity::Note, std::move(text), kind);
}
// The notes of the input's format (FormatReader::notes), each aboutInput.
inline void formatNotes(DiagnosticSink* sink, const std::vector<std::string>& notes)
{
    if (!sink) return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    for (const std::string& text : notes)
        sink->take(Diagnostic{Severity::Note, text, true, DiagnosticKind::FormatNote});
}

// Keeps every diagnostic, in order: for a face that shows them after the run.
class DiagnosticList : public DiagnosticSink {
public:
    void take(const Diagnostic& diagnostic) override { items.push_back(diagnostic); }
    std::vector<Diagnostic> items;
};

}  // namespace brisandel
