// A run's output, by every command and face alike: the input's rows with
// one channel added, in the format the registry gives the output's
// extension (else the input's own), written through an OutputFile (a
// temporary file renamed over the target when complete, never the input)
// with the format's companion file beside it (ASEG-GDF2's definition),
// committed together.
#pragma once

#include "LineFormat.h"
#include "Numbers.h"
#include "OutputFile.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brisandel {

class SurveyReader;
class WriterThread;

class SurveyWriter {
public:
    // The writer for outputPath ("-": standard output) from this input.
    // numbers: how the added values are written; history: the run as one
    // line (netCDF's history); sourceChannel: the input channel the added
    // one is computed from (-1: none). Throws InputError when the output
    // is the input (or its definition), cannot be written, or is of a
    // format that holds each line's points together while the input's
    // lines lie apart.
    SurveyWriter(const std::string& outputPath, const SurveyReader& input, const NumberFormat& numbers,
                 const std::string& history, long sourceChannel);
    SurveyWriter(const SurveyWriter&) = delete;
    SurveyWriter& operator=(const SurveyWriter&) = delete;
    ~SurveyWriter();

    // The format's writer: lines are formatted by it on worker threads
    // (FormatWriter::formatLine), and measured by it before begin() where
    // it measuresLines().
    FormatWriter& format() { return *writer_; }
    const FormatWriter& format() const { return *writer_; }

    // Where the format's layout needs every line first (ASEG-GDF2's field
    // widths and types): the first line (as the reader gave it), then
    // every further one read by position; a stream, read once, gives its
    // first line alone. Before begin().
    void measure(const SurveyReader& input, const LineRows& first);
    // The header records, with the added channel, before the first line.
    void begin(const Channel& added);
    // From here on the file is written on a thread of its own, so that the
    // thread handing lines on (and running the plug-in) does not wait for
    // it; short texts gathered into pieces of about a megabyte, a few held
    // at once. Nothing for a format that writes by name.
    void writeOnThread();
    // A line's text as formatLine made it, in line order; the text may be
    // taken (left empty). Throws what writing met.
    void write(std::string& text);
    // Every text given so far is in the file; throws what writing met.
    void drain();
    // The records after the last line, then the output (and its companion)
    // committed in place of the target.
    void finish();

private:
    std::string path_;
    const FormatReader& input_;
    std::unique_ptr<FormatWriter> writer_;
    bool byName_ = false;
    std::optional<OutputFile> out_;
    std::unique_ptr<WriterThread> thread_;  // after out_, which it writes: it goes first
};

}  // namespace brisandel
