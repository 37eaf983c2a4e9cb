// A survey run line by line from its file to the output: each line is read,
// parsed, transformed, formatted and written in order, with a bounded number
// of lines in memory at once, whatever the size of the survey.
#pragma once

#include "core/KernelCall.h"
#include "core/LineInput.h"
#include "LineVisit.h"
#include "core/Pipeline.h"
#include "core/SurveyLine.h"
#include "RunReport.h"
#include "io/LineFormat.h"
#include "io/LineSource.h"
#include "io/SurveyReader.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brisandel {

class SurveyStream {
public:
    // Opens the input and chooses its columns from the channel names and the
    // first line's rows; a file is indexed on up to `threads` threads.
    // Throws InputError.
    explicit SurveyStream(const InputOptions& options, unsigned threads = 1);
    // The same over the lines of a reader of the caller's (lines kept in
    // memory); options.path names them in messages.
    SurveyStream(const InputOptions& options, unsigned threads, std::unique_ptr<FormatReader> reader);
    ~SurveyStream();

    const std::string& source() const { return source_.source(); }
    const FormatReader& format() const { return source_.format(); }
    // The survey as opened: its channels, the choice of them, its notes.
    const SurveyReader& reader() const { return source_; }
    const std::string& valueName() const { return valueName_; }
    // The coordinates' channels (x and y, or longitude and latitude); -1
    // when the lines have none.
    long xChannel() const { return xColumn_; }
    long yChannel() const { return yColumn_; }
    // Lines in the survey when known before the run (a regular file), else 0.
    std::size_t knownLineCount() const;

    // Throws InputError when the input already has the output channel.
    void checkNewChannel(const std::string& channel) const;

    // Line i's geometry: valid from its sample source on (so in the spectral
    // operation and the trend's slope gain) until it is written.
    const SurveyLine& line(std::size_t i) const;

    // Called on a worker thread once per line, after its geometry is known.
    std::function<void(const SurveyLine& line)> onLineGeometry;

    // A factor of the line's own after the run's operation (a low-pass at a
    // cut-off from its spectrum), and a note said as the line is written, in
    // line order. Called on a worker thread once per line with its samples,
    // as the spectrum is taken of them (gaps filled, trend removed). Unset:
    // none. The operation looks the factor up by factorOf.
    struct LineFactor {
        std::optional<KernelSettings> factor;
        std::string note;
    };
    std::function<LineFactor(const SurveyLine& line, const std::vector<double>& samples)> lineFactor;
    // The factor lineFactor gave a line of the run (as passed to the
    // operation), during the run.
    const std::optional<KernelSettings>& factorOf(const SurveyLine& line) const;

    // A pass over the whole survey before run(), for a value that needs
    // every line (a survey-wide cut-off): fn gets each line (each part of a
    // line split at long gaps), with the samples lineFactor would get, on up
    // to `threads` threads at once, in no order. Lines that the run would
    // skip are left out; an error is the first failing line's. Needs a file
    // (a stream is read once): throws InputError otherwise.
    void firstPass(const std::function<void(const SurveyLine& line, const std::vector<double>& samples)>& fn,
                   unsigned threads);

    // Every line read and prepared as run() would, worked on and delivered
    // in order (LineVisit.h): the first line's error in file order is the
    // visit's, and a long-gap split is warned of as its line is delivered.
    // A stream is visited once. Throws InputError when every line was
    // skipped. (LineVisit.cpp)
    void visitLines(const LineVisit& visit);
    // The column a setting names (a case-only match as --column finds it);
    // throws InputError naming the option when the file has none.
    long namedColumn(const std::string& name, const char* option) const;
    long lineColumn() const { return lineColumn_; }
    long xColumn() const { return xColumn_; }
    long yColumn() const { return yColumn_; }
    long valueColumn() const { return valueColumn_; }
    bool geographic() const { return geographic_; }

    // Runs the operation over every line and writes the input's rows with
    // the result added as channel `added`, to outputPath (through an
    // OutputFile; empty: nothing is written). Returns the number of lines.
    std::size_t run(const LineOperation& operation, PipelineOptions pipeline, const Channel& added,
                    const std::string& outputPath);

    // Given every line run, in order, on the calling thread as the line is
    // written, for the run report; skipped ones (with BadLinePolicy::Skip)
    // with their reason. Nothing is kept per line here.
    std::function<void(ReportLine&& line)> onLineReport;

    // Each line (each part of a line split at long gaps) as it is written,
    // on the calling thread, in order: for a face that shows the lines.
    // result holds one value per row, NaN at gaps and for a line left out;
    // offset is the part's first row in its whole line, lineRows.
    struct WrittenLine {
        const SurveyLine& line;
        const LineRows& rows;
        const std::vector<double>& values;
        const std::vector<double>& result;
        bool skipped;
        std::size_t offset;
        const LineRows& lineRows;
    };
    std::function<void(const WrittenLine& line)> onLineWritten;

    // A second operation on the worker threads, after the first, for each
    // line not skipped; unset: none. See PipelineOptions::afterOperation.
    LineOperation afterOperation;

    // How the added values are written; set before run().
    NumberFormat numberFormat;
    // The run that makes the output (program, version, command line), for
    // a format that records it in its metadata (netCDF's history); set
    // before run().
    std::string history;

    // The plot's line by name (its first part); empty: the first line
    // transformed. Set before run().
    std::string plotLine;
    // The first line with its values and results, for a plot (none when
    // plotLine names no line).
    const SurveyLine& firstLine() const { return firstLine_; }
    const std::vector<double>& firstValues() const { return firstValues_; }
    const std::vector<double>& firstResult() const { return firstResult_; }

private:
    struct Slot;
    Slot& slot(std::size_t i) const;
    // Reads the slot's values and geometry; a line left out (BadLinePolicy::
    // Skip) gets a stand-in's samples, returned. Throws InputError.
    std::optional<std::vector<double>> prepare(Slot& s) const;
    static void releaseSlot(Slot& s);
    // Rows of one part of a line through prepare() for a value column;
    // rows are moved in and back.
    VisitedPart preparePart(LineRows& rows, std::size_t part, long column) const;
    std::string lineColumnHint(const LineRows& rows) const;

    InputOptions options_;
    SurveyReader source_;
    long valueColumn_ = -1, lineColumn_ = -1, xColumn_ = -1, yColumn_ = -1;
    bool geographic_ = false;  // x and y are longitude and latitude
    std::string valueName_;
    LineRows first_;  // the first line, read to choose the columns
    bool haveFirst_ = false;
    bool visited_ = false;  // a stream's lines were taken by visitLines

    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex mutex_;
    std::condition_variable doneCv_;
    static constexpr std::size_t kNobody = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> waitingFor_{kNobody};  // the line the writing thread waits for
    bool failed_ = false;

    std::size_t nonFinite_ = 0;   // results that overflowed, made gaps
    std::string firstNonFinite_;  // the first line that had one
    std::size_t firstIndex_ = std::numeric_limits<std::size_t>::max();
    SurveyLine firstLine_;
    std::vector<double> firstValues_, firstResult_;
};

}  // namespace brisandel
