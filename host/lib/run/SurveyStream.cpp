#include "SurveyStream.h"

#include <stdexcept>

#include "core/Dummies.h"
#include "core/Errors.h"
#include "core/Fft.h"
#include "io/ColumnChoice.h"
#include "io/Numbers.h"
#include "io/OutputFile.h"
#include "io/SurveyWriter.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <numeric>
#include <tuple>
#include <optional>
#include <thread>

namespace brisandel {

// A line split at its long gaps: its parts run in slots of their own, and
// the last part done writes the whole line, gaps and all, once.
struct SplitLine {
    LineRows rows;
    std::vector<std::uint64_t> rowIndex;
    std::vector<double> result;  // NaN in the gaps
    std::size_t remaining = 0;   // parts not yet done
    std::mutex mutex;
};

struct SurveyStream::Slot {
    LineRows rows;
    SurveyLine line;
    std::vector<double> values;
    bool unread = false;                  // rows still to be read from the indexed file
    std::vector<std::uint64_t> rowIndex;  // file indices of the rows, for a scattered survey
    std::string text;                     // the line formatted for the output
    std::vector<double> added;            // a long line's output values, formatted in pieces as written
    std::size_t dropped = 0;              // rows whose text went after parsing, read again to be written
    std::atomic<bool> done{false};        // its result is in, set on a worker
    std::optional<std::string> skipped;   // why, when the line is left out
    std::shared_ptr<SplitLine> split;     // the whole line, when these rows are one of its parts
    std::size_t part = 0, offset = 0;     // which part, from which of the line's rows
    ReportLine report;
    std::optional<KernelSettings> factor;  // the line's own, from lineFactor
    std::string note;                      // said as the line is written
    std::vector<double> result;            // for onLineWritten only
    long column = -1;                      // the value column when not the run's (visitLines)
    bool unusable = false;                 // kept aside (InputOptions::keepUnusableLines)
};

namespace {

// Lines of at least this many rows are formatted as they are written, in
// pieces of kPieceRows: their formatting then leaves the worker threads for
// the writing one, which for lines this long is a small part of their time.
constexpr std::size_t kRowsInPieces = std::size_t(1) << 18;
constexpr std::size_t kPieceRows = std::size_t(1) << 16;

// Results of a scattered survey, by the rows' index in the file, until the
// rows are written in file order.
class Spill {
public:
    Spill() : file_(std::tmpfile())
    {
        if (!file_) throw InputError(std::string("cannot make a temporary file: ") + std::strerror(errno));
    }
    ~Spill() { std::fclose(file_); }
    Spill(const Spill&) = delete;
    Spill& operator=(const Spill&) = delete;

    void put(std::uint64_t index, double value) { transfer(index, &value, 1, true); }
    void get(std::uint64_t first, double* values, std::size_t count) { transfer(first, values, count, false); }

private:
    void transfer(std::uint64_t first, double* values, std::size_t count, bool write)
    {
        char* p = reinterpret_cast<char*>(values);
        std::size_t left = count * sizeof(double);
        auto at = static_cast<off_t>(first * sizeof(double));
        while (left > 0) {
            const ssize_t n = write ? ::pwrite(fileno(file_), p, left, at) : ::pread(fileno(file_), p, left, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw InputError(std::string("cannot use a temporary file: ") +
                                 (n < 0 ? std::strerror(errno) : "it is shorter than written"));
            p += n;
            at += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    FILE* file_;
};

}  // namespace

SurveyStream::SurveyStream(const InputOptions& options, unsigned threads) : SurveyStream(options, threads, nullptr) {}

SurveyStream::SurveyStream(const InputOptions& options, unsigned threads, std::unique_ptr<FormatReader> reader)
    : options_(options), source_(options, threads, std::move(reader))
{
    // The channels as the reader chose them, and its first line.
    lineColumn_ = source_.lineColumn();
    xColumn_ = source_.xColumn();
    yColumn_ = source_.yColumn();
    valueColumn_ = source_.valueColumn();
    valueName_ = source_.valueName();
    geographic_ = source_.geographic();
    first_ = source_.takeFirst();
    haveFirst_ = true;
}

SurveyStream::~SurveyStream() = default;

std::string SurveyStream::lineColumnHint(const LineRows& rows) const
{
    // A column whose texts change in a few blocks, each text in one block:
    // it tells lines apart.
    const FormatReader& f = source_.format();
    std::vector<std::string_view> cells;
    std::string scratch;
    std::vector<std::vector<std::string>> texts(f.channels().size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        f.cells(rows.row(r), cells, scratch);
        for (std::size_t c = 0; c < cells.size() && c < texts.size(); ++c) texts[c].emplace_back(cells[c]);
    }
    for (std::size_t c = 0; c < texts.size(); ++c) {
        const long column = static_cast<long>(c);
        if (column == valueColumn_ || column == xColumn_ || column == yColumn_ || texts[c].empty()) continue;
        std::size_t blocks = 1;
        std::vector<std::string> seen{texts[c][0]};
        bool oneBlockEach = true;
        for (std::size_t r = 1; r < texts[c].size(); ++r) {
            if (texts[c][r] == texts[c][r - 1]) continue;
            ++blocks;
            oneBlockEach = oneBlockEach && std::find(seen.begin(), seen.end(), texts[c][r]) == seen.end();
            seen.push_back(texts[c][r]);
        }
        if (oneBlockEach && blocks >= 2 && 4 * blocks <= texts[c].size()) return f.channels()[c].name;
    }
    return {};
}

std::size_t SurveyStream::knownLineCount() const { return source_.lineCount().value_or(0); }

void SurveyStream::checkNewChannel(const std::string& channel) const
{
    const char delimiter = source_.format().layout().delimiter;
    checkColumnName(channel, delimiter ? delimiter : ',');
    if (source_.format().find(channel) >= 0)
        throw InputError("cannot " + options_.action + " '" + source() + "': it already has a column '" + channel +
                         "' (see `name`)");
}

std::optional<std::vector<double>> SurveyStream::prepare(Slot& s) const
{
    const FormatReader& f = source_.format();
    const std::string& src = source_.source();
    const std::string cannot = "cannot " + options_.action + " '" + src + "': ";
    const long valueColumn = s.column >= 0 ? s.column : valueColumn_;
    const std::string& valueName = s.column >= 0 ? f.channels()[static_cast<std::size_t>(s.column)].name : valueName_;
    std::vector<double> x, y;
    if (xColumn_ >= 0) {
        const std::size_t channels[] = {static_cast<std::size_t>(valueColumn), static_cast<std::size_t>(xColumn_),
                                        static_cast<std::size_t>(yColumn_)};
        std::vector<double>* const into[] = {&s.values, &x, &y};
        f.values(s.rows, channels, into);
    } else {
        f.values(s.rows, static_cast<std::size_t>(valueColumn), s.values);
    }
    if (!options_.dummiesAsData)
        refuseSuspectDummies(s.values, options_.action, src, valueName,
                             [&s](std::size_t k) { return static_cast<std::size_t>(s.rows.fileLine(k)); });
    s.line = SurveyLine{};
    s.line.name = s.rows.name;
    s.line.part = s.part;
    s.line.rows.resize(s.rows.size());
    std::iota(s.line.rows.begin(), s.line.rows.end(), 0u);
    trimEmptyEnds(s.line, s.values);
    s.skipped.reset();
    s.unusable = options_.keepUnusableLines && s.line.rows.size() < 2;
    if (s.unusable) return std::nullopt;
    GeometryOptions geometry = options_.geometry;
    geometry.action = options_.action;
    geometry.maxGap = options_.maxGap;
    geometry.fileLine = [&s](std::size_t row) { return static_cast<std::size_t>(s.rows.fileLine(row)); };
    if (geometry.perLine) std::tie(geometry.interval, geometry.azimuth) = geometry.perLine(s.rows.name);
    if (lineColumn_ < 0) geometry.lineColumnHint = [&]() { return lineColumnHint(s.rows); };
    try {
        if (geographic_)
            geographicLineGeometry(s.line, x, y, geometry, src);
        else
            lineGeometry(s.line, xColumn_ >= 0 ? &x : nullptr, yColumn_ >= 0 ? &y : nullptr, geometry, src);
        if (!(s.line.interval > 0.0) || !std::isfinite(s.line.interval))
            throw InputError(cannot + lineLabel(s.line) + " has no positive sample interval");
        std::size_t finite = 0;
        for (double v : s.values) finite += std::isfinite(v) ? 1 : 0;
        s.unusable = finite < 2 && options_.keepUnusableLines;
        if (s.unusable) return std::nullopt;
        if (finite < 2)
            throw InputError(cannot + lineLabel(s.line) + " has fewer than 2 values in column '" + valueName + "'");
        if (options_.maxGap && s.part == 0)
            linePartsAtLongGaps(s.values, s.line, options_, src, [&s](std::size_t k) { return s.rows.fileLine(k); });
    } catch (const InputError& e) {
        if (options_.onBadLine == BadLinePolicy::Fail) throw;
        // Left out: a stand-in of two samples keeps the pipeline's
        // order; its result is never written.
        std::string reason = e.what();
        if (reason.rfind(cannot, 0) == 0) reason.erase(0, cannot.size());
        s.skipped = std::move(reason);
        s.line.interval = 1.0;
        s.line.azimuth = 0.0;
        s.line.distance.clear();
        return std::vector<double>(2, 0.0);
    }
    return std::nullopt;
}

const std::optional<KernelSettings>& SurveyStream::factorOf(const SurveyLine& line) const
{
    for (const auto& s : slots_)
        if (&s->line == &line) return s->factor;
    throw std::invalid_argument("SurveyStream::factorOf: not a line of the run");
}

void SurveyStream::firstPass(const std::function<void(const SurveyLine& line, const std::vector<double>& samples)>& fn,
                             unsigned threads)
{
    const std::string& src = source_.source();
    if (!source_.indexed())
        throw InputError("cannot " + options_.action + " '" + src +
                         "': this run reads the survey twice (a value from every line first), and a stream is read "
                         "once: give the survey as a file");
    const std::size_t lines = knownLineCount();
    const bool splitting = options_.maxGap && options_.onLongGap == LongGapPolicy::Split;
    // The run proper says what the parts are.
    InputOptions silent = options_;
    silent.diagnostics = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::size_t failedAt = lines;  // the first line that failed: its error is the run's
    std::exception_ptr failure;
    auto work = [&] {
        Slot s;
        LineRows whole;
        for (std::size_t l = next++; l < lines; l = next++) {
            {
                std::lock_guard lock(mutex);
                if (l > failedAt) return;
            }
            try {
                source_.readLine(l, whole);
                std::vector<LinePart> parts{{0, whole.size()}};
                if (splitting) {
                    source_.format().values(whole, static_cast<std::size_t>(valueColumn_), s.values);
                    SurveyLine named;
                    named.name = whole.name;
                    parts = linePartsAtLongGaps(s.values, named, silent, src,
                                                [&whole](std::size_t k) { return whole.fileLine(k); });
                    // The parts run() makes: resampled lines split at holes
                    // in their stations too.
                    if (options_.geometry.resample && xColumn_ >= 0 && !geographic_) {
                        std::vector<double> x, y;
                        source_.format().values(whole, static_cast<std::size_t>(xColumn_), x);
                        source_.format().values(whole, static_cast<std::size_t>(yColumn_), y);
                        parts = partsBetweenStationHoles(parts, x, y, *options_.maxGap);
                    }
                }
                for (std::size_t p = 0; p < parts.size(); ++p) {
                    s.rows.clear();
                    s.rows.name = whole.name;
                    for (std::size_t k = parts[p].first; k < parts[p].end; ++k)
                        s.rows.add(whole.row(k), whole.fileLine(k));
                    s.part = parts.size() > 1 ? p + 1 : 0;
                    if (prepare(s)) continue;  // left out of the run as well
                    fn(s.line, lineSamples(s.line, s.values, src));
                }
            } catch (...) {
                std::lock_guard lock(mutex);
                if (l < failedAt) failedAt = l, failure = std::current_exception();
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

long SurveyStream::namedColumn(const std::string& name, const char* option) const
{
    return source_.namedColumn(name, option);
}

VisitedPart SurveyStream::preparePart(LineRows& rows, std::size_t part, long column) const
{
    Slot s;
    s.rows = std::move(rows);
    s.part = part;
    s.column = column;
    VisitedPart p;
    try {
        if (prepare(s)) p.skipped = std::move(s.skipped);
    } catch (...) {
        rows = std::move(s.rows);
        throw;
    }
    p.unusable = s.unusable;
    p.line = std::move(s.line);
    rows = std::move(s.rows);
    return p;
}

SurveyStream::Slot& SurveyStream::slot(std::size_t i) const { return *slots_[i % slots_.size()]; }

void SurveyStream::releaseSlot(Slot& s)
{
    // Slots far outnumber the threads, so that short lines run in items of
    // many: a long line's buffers go once it is written, short ones stay for
    // the next line.
    constexpr std::size_t kKeptSamples = 64;
    if (s.rows.size() <= kKeptSamples && s.values.capacity() <= kKeptSamples) {
        s.text.clear();
        return;
    }
    // Swapped with empty ones: assigning an empty string keeps the buffer.
    LineRows rows;
    std::swap(s.rows, rows);
    SurveyLine line;
    std::swap(s.line, line);
    std::vector<double>().swap(s.values);
    std::vector<double>().swap(s.result);
    std::vector<double>().swap(s.added);
    s.dropped = 0;
    std::vector<std::uint64_t>().swap(s.rowIndex);
    std::string().swap(s.text);
}

const SurveyLine& SurveyStream::line(std::size_t i) const { return slot(i).line; }

std::size_t SurveyStream::run(const LineOperation& operation, PipelineOptions pipeline, const Channel& added,
                              const std::string& outputPath)
{
    const FormatReader& f = source_.format();
    const std::string& src = source_.source();
    // A line to plot that the survey lacks fails before the output is
    // begun, where the index knows every line (a stream is checked after).
    if (!plotLine.empty() && source_.indexed()) {
        bool found = false;
        for (std::size_t k = 0; k < knownLineCount() && !found; ++k) found = source_.lineName(k) == plotLine;
        if (!found) throw InputError("`plot_line`: '" + src + "' has no line '" + plotLine + "' to plot");
    }
    // No output: the lines go to onLineWritten alone.
    std::optional<SurveyWriter> output;
    if (!outputPath.empty()) output.emplace(outputPath, source_, numberFormat, history, valueColumn_);
    FormatWriter* writer = output ? &output->format() : nullptr;
    if (output) {
        output->measure(source_, first_);
        output->begin(added);
    }
    // With threads, the file is written on a thread of its own while the
    // lines are run.
    if (output && pipeline.threads > 1) output->writeOnThread();
    auto emit = [&](std::string& text) {
        if (output) output->write(text);
    };
    // A long line is formatted as it is written, a piece of rows at a time,
    // on the writing thread: its whole text would be some 50 bytes a sample
    // more, held until its turn.
    const bool inPieces = writer && !writer->writesByName() && writer->formatsInPieces();
    // The rows' text of such a line from a file goes once its values are
    // parsed, for the transform's time, and is read again by position once
    // the line's spectrum has gone.
    const bool rereading = inPieces && source_.indexed() && !source_.scattered() && !onLineWritten &&
                           !(options_.maxGap && options_.onLongGap == LongGapPolicy::Split);
    auto emitInPieces = [&](const Slot& s) {
        const LineRows& rows = s.rows;
        auto format = [&](std::size_t piece, std::string& text) {
            const std::size_t first = piece * kPieceRows, end = std::min(rows.size(), first + kPieceRows);
            LineRows part;
            part.name = rows.name;
            const std::string_view last = rows.row(end - 1);
            part.reserve(static_cast<std::size_t>(last.data() + last.size() - rows.row(first).data()), end - first);
            for (std::size_t r = first; r < end; ++r) part.add(rows.row(r), rows.fileLine(r));
            text.clear();
            writer->formatLine(f, part, std::span(s.added).subspan(first, end - first), text);
        };
        // As many pieces at once as there are threads, written in order.
        const std::size_t pieces = (rows.size() + kPieceRows - 1) / kPieceRows;
        const std::size_t together = std::clamp<std::size_t>(pipeline.threads, 1, pieces);
        std::vector<std::string> texts(together);
        for (std::size_t first = 0; first < pieces; first += together) {
            const std::size_t end = std::min(pieces, first + together);
            std::vector<std::future<void>> others;
            for (std::size_t p = first + 1; p < end; ++p)
                others.push_back(std::async(std::launch::async, format, p, std::ref(texts[p - first])));
            format(first, texts[0]);
            for (auto& o : others) o.get();
            for (std::size_t p = first; p < end; ++p) emit(texts[p - first]);
        }
    };
    const std::string cannot = "cannot " + options_.action + " '" + src + "': ";

    // Room for every line the pipeline may hold, and one being written;
    // made as lines first reach them.
    slots_.clear();
    slots_.resize(linesInFlight(std::max(1u, pipeline.threads)) + 2);
    const bool scattered = source_.scattered() && writer;
    std::unique_ptr<Spill> spill = scattered ? std::make_unique<Spill>() : nullptr;
    std::size_t admitted = 0, written = 0;
    // A run that left every line out has no result to stand for: it fails,
    // and the output is never put in place.
    std::size_t usable = 0;
    std::optional<std::string> firstSkipped;

    auto failing = [this] {
        std::lock_guard lock(mutex_);
        failed_ = true;
        doneCv_.notify_all();
    };
    // Writes finished lines in order: all up to `need`, then any others done.
    auto writeUpTo = [&](std::size_t need) {
        while (written < admitted) {
            Slot& s = slot(written);
            if (!s.done) {
                if (written >= need) return true;
                // The worker that finishes this line wakes this thread only
                // when it sees it waiting for that line.
                std::unique_lock lock(mutex_);
                waitingFor_ = written;
                doneCv_.wait(lock, [&] { return failed_ || s.done; });
                waitingFor_ = kNobody;
                if (!s.done) return false;
            }
            if (s.skipped || s.report.skipped) {
                if (!firstSkipped) firstSkipped = s.skipped ? s.skipped : s.report.skipped;
            } else {
                ++usable;
            }
            if (!s.added.empty())
                emitInPieces(s);
            else
                emit(s.text);
            if (onLineWritten)
                onLineWritten({s.line, s.rows, s.values, s.result, s.skipped || s.report.skipped, s.offset,
                               s.split ? s.split->rows : s.rows});
            if (onLineReport) onLineReport(std::move(s.report));
            if (!s.note.empty()) note(options_.diagnostics, std::move(s.note), DiagnosticKind::LineCutoff);
            releaseSlot(s);
            ++written;
        }
        return true;
    };

    // The parts of a line split at long gaps wait here for their slots.
    const bool splitting = options_.maxGap && options_.onLongGap == LongGapPolicy::Split;
    std::size_t linesRead = 0;
    std::shared_ptr<SplitLine> splitLine;
    std::vector<LinePart> parts;
    std::size_t nextPart = 0;
    pipeline.admit = [&](std::size_t i) {
        // Lines done go out as soon as the next is admitted; slot i's last
        // line must be out before it is used again.
        if (!writeUpTo(i >= slots_.size() ? i - slots_.size() + 1 : 0)) return false;
        if (!slots_[i % slots_.size()]) slots_[i % slots_.size()] = std::make_unique<Slot>();
        Slot& s = slot(i);
        s.unread = false;
        s.dropped = 0;
        s.split.reset();
        s.part = s.offset = 0;
        if (!splitting) {
            if (i == 0) {
                s.rows = std::move(first_);
            } else if (source_.indexed()) {
                // Read by the worker that parses it.
                if (i >= knownLineCount()) return false;
                s.unread = true;
            } else if (!source_.next(s.rows)) {
                return false;
            }
            if (scattered) source_.rowIndices(i, s.rowIndex);
            s.done = false;
            admitted = i + 1;
            return true;
        }
        if (nextPart == parts.size()) {
            LineRows rows;
            if (linesRead == 0) {
                rows = std::move(first_);
            } else if (source_.indexed()) {
                if (linesRead >= knownLineCount()) return false;
                source_.readLine(linesRead, rows);
            } else if (!source_.next(rows)) {
                return false;
            }
            std::vector<std::uint64_t> rowIndex;
            if (scattered) source_.rowIndices(linesRead, rowIndex);
            ++linesRead;
            // Parsed here, on the reading thread, only where lines may be
            // split: the parts must be known before their slots.
            f.values(rows, static_cast<std::size_t>(valueColumn_), s.values);
            SurveyLine named;
            named.name = rows.name;
            parts = linePartsAtLongGaps(s.values, named, options_, src,
                                        [&rows](std::size_t k) { return rows.fileLine(k); });
            // Resampled lines split at holes in their stations too.
            if (options_.geometry.resample && xColumn_ >= 0 && !geographic_) {
                std::vector<double> x, y;
                f.values(rows, static_cast<std::size_t>(xColumn_), x);
                f.values(rows, static_cast<std::size_t>(yColumn_), y);
                parts = partsBetweenStationHoles(parts, x, y, *options_.maxGap);
            }
            nextPart = 0;
            if (parts.size() <= 1) {
                parts.clear();
                s.rows = std::move(rows);
                s.rowIndex = std::move(rowIndex);
                s.done = false;
                admitted = i + 1;
                return true;
            }
            splitLine = std::make_shared<SplitLine>();
            splitLine->rows = std::move(rows);
            splitLine->rowIndex = std::move(rowIndex);
            splitLine->result.assign(splitLine->rows.size(), std::nan(""));
            splitLine->remaining = parts.size();
        }
        const LinePart p = parts[nextPart++];
        s.rows.clear();
        s.rows.name = splitLine->rows.name;
        for (std::size_t k = p.first; k < p.end; ++k) s.rows.add(splitLine->rows.row(k), splitLine->rows.fileLine(k));
        s.split = splitLine;
        s.part = nextPart;
        s.offset = p.first;
        s.done = false;
        admitted = i + 1;
        return true;
    };
    const SampleSource samples = [&](std::size_t i) {
        try {
            Slot& s = slot(i);
            if (s.unread) source_.readLine(i, s.rows);
            s.factor.reset();
            s.note.clear();
            std::optional<std::vector<double>> standIn = prepare(s);
            if (standIn) return std::move(*standIn);
            if (onLineGeometry) onLineGeometry(s.line);
            std::vector<double> v = lineSamples(s.line, s.values, src);
            if (lineFactor) {
                LineFactor own = lineFactor(s.line, v);
                s.factor = std::move(own.factor);
                s.note = std::move(own.note);
            }
            if (rereading && s.rows.size() >= kRowsInPieces) {
                s.dropped = s.rows.size();
                LineRows none;
                std::swap(s.rows, none);
            }
            return v;
        } catch (...) {
            failing();
            throw;
        }
    };
    const ResultSink results = [&](std::size_t i, std::vector<double>&& grid) {
        try {
            Slot& s = slot(i);
            if (s.dropped) {
                // The line's spectrum is gone by now: its rows' text comes
                // back for the writing.
                source_.readLine(i, s.rows);
                if (s.rows.size() != s.dropped)
                    throw InputError("cannot read '" + src + "': the file changed while it was read");
                s.dropped = 0;
            }
            ReportLine report;
            report.name = s.line.name;
            report.part = s.part;
            report.samples = s.rows.size();
            std::vector<double> v;
            if (s.skipped) {
                v.assign(s.rows.size(), std::nan(""));
                report.interval = report.azimuth = std::nan("");
                report.skipped = s.skipped;
            } else {
                v = rowsFromGrid(s.line, grid);
                if (v.size() != s.rows.size()) {
                    // Empty ends were left out of the line: their results stay empty.
                    std::vector<double> all(s.rows.size(), std::nan(""));
                    for (std::size_t k = 0; k < v.size(); ++k) all[s.line.rows[k]] = v[k];
                    v = std::move(all);
                }
                // Gaps were filled for the transform only; empty ends were none.
                const std::size_t lo = s.line.rows.front(), hi = s.line.rows.back();
                for (std::size_t k = 0; k < v.size(); ++k)
                    if (!std::isfinite(s.values[k])) {
                        v[k] = std::nan("");
                        if (k >= lo && k <= hi) ++report.gapsFilled;
                    }
                report.interval = s.line.interval;
                report.azimuth = s.line.azimuth;
                report.resampled = !s.line.distance.empty();
                // Results that overflowed become gaps; a line with none left
                // fails the run before the output replaces anything, or is
                // left out under --on-bad-line skip.
                std::size_t given = 0, lost = 0;
                for (std::size_t k = 0; k < v.size(); ++k) {
                    if (!std::isfinite(s.values[k])) continue;
                    ++given;
                    if (std::isfinite(v[k])) continue;
                    ++lost;
                    v[k] = std::nan("");
                }
                if (given > 0 && lost == given) {
                    const std::string failure = noFiniteResult(src, s.line, options_.action.c_str());
                    if (options_.onBadLine == BadLinePolicy::Fail) throw NoFiniteResult(failure);
                    std::string reason = failure;
                    if (reason.rfind(cannot, 0) == 0) reason.erase(0, cannot.size());
                    report.skipped = std::move(reason);
                    report.interval = report.azimuth = std::nan("");
                    lost = 0;
                }
                if (lost > 0) {
                    std::lock_guard lock(mutex_);
                    if (nonFinite_ == 0) firstNonFinite_ = lineLabel(s.line);
                    nonFinite_ += lost;
                }
            }
            s.report = std::move(report);
            if (onLineWritten) s.result = v;
            // The plot's line: the first one transformed, as on a run that
            // holds the whole survey.
            if (!s.skipped && !s.report.skipped && (plotLine.empty() || s.line.name == plotLine)) {
                std::lock_guard lock(mutex_);
                if (i < firstIndex_) {
                    firstIndex_ = i;
                    firstLine_ = s.line;
                    firstValues_ = s.values;
                    firstResult_ = v;
                }
            }
            if (s.split) {
                // The whole line once its last part is done, from that
                // part's slot: the slots before it write nothing.
                std::lock_guard lock(s.split->mutex);
                std::copy(v.begin(), v.end(), s.split->result.begin() + static_cast<std::ptrdiff_t>(s.offset));
                if (--s.split->remaining == 0 && writer) {
                    const SplitLine& whole = *s.split;
                    if (scattered) {
                        for (std::size_t k = 0; k < whole.result.size(); ++k)
                            spill->put(whole.rowIndex[k], whole.result[k]);
                    } else {
                        writer->formatLine(f, whole.rows, whole.result, s.text);
                    }
                }
            } else if (scattered) {
                for (std::size_t k = 0; k < v.size(); ++k) spill->put(s.rowIndex[k], v[k]);
            } else if (inPieces && s.rows.size() >= kRowsInPieces) {
                s.added = std::move(v);
            } else if (writer) {
                writer->formatLine(f, s.rows, v, s.text);
            }
            s.done = true;
            if (waitingFor_ == i) {
                std::lock_guard lock(mutex_);
                doneCv_.notify_all();
            }
        } catch (...) {
            failing();
            throw;
        }
    };
    const std::size_t known = knownLineCount();
    if (pipeline.progress) {
        auto progress = pipeline.progress;
        pipeline.progress = [progress, known](std::size_t done, std::size_t) { progress(done, known); };
    }
    pipeline.lineWeight = [&](std::size_t i) {
        const Slot& s = slot(i);
        return s.unread ? source_.rowCount(i) : s.rows.size();
    };
    pipeline.prepare = [&](std::size_t first, std::size_t end) {
        // The item's unread lines, in runs that follow one another in the
        // file: one read for each run.
        for (std::size_t from = first; from < end;) {
            if (!slot(from).unread) {
                ++from;
                continue;
            }
            std::size_t to = from;
            while (to < end && slot(to).unread) ++to;
            try {
                source_.readLines(from, to, [&](std::size_t k) -> LineRows& { return slot(k).rows; });
            } catch (...) {
                failing();
                throw;
            }
            for (; from < to; ++from) slot(from).unread = false;
        }
    };
    if (afterOperation)
        pipeline.afterOperation = [&](std::size_t i, SpectrumBin* bins, std::int32_t n) {
            if (!slot(i).skipped) afterOperation(slot(i).line, bins, n);
        };
    FftPlans plans;
    runPipeline(
        std::numeric_limits<std::size_t>::max(), samples,
        [&](std::size_t i, SpectrumBin* bins, std::int32_t n) {
            // A skipped line's stand-in is no line: its spectrum would count
            // towards the largest gain, and the plug-in would filter it.
            if (!slot(i).skipped) operation(slot(i).line, bins, n);
        },
        results, pipeline, plans);
    writeUpTo(admitted);
    if (output) output->drain();
    warnNonFinite(nonFinite_, firstNonFinite_, options_.diagnostics);

    if (scattered) {
        // The rows in the file's order, each with its line's result; runs
        // of one line apart only by records that are no data (a comment)
        // go out as one, so that a writer starts that line once.
        LineRows rows;
        std::vector<double> v;
        const auto& runs = source_.runs();
        for (std::size_t k = 0, next = 0; k < runs.size(); k = next) {
            rows.clear();
            v.clear();
            for (next = k; next < runs.size() && runs[next].line == runs[k].line; ++next) {
                source_.readRun(next, rows);
                v.resize(rows.size());
                spill->get(source_.firstRow(next), v.data() + (v.size() - runs[next].rows), runs[next].rows);
            }
            rows.name = source_.lineName(runs[k].line);
            std::string text;
            writer->formatLine(f, rows, v, text);
            emit(text);
        }
    }
    if (usable == 0 && firstSkipped) throw InputError(cannot + "every line was skipped; the first: " + *firstSkipped);
    if (output) output->finish();
    return admitted;
}

}  // namespace brisandel
