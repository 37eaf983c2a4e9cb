/*
 * Runs transforms, spectra and the gravity-magnetic fit over survey columns held in memory,
 * through the same survey stream that reads files. The table's rows are first grouped into lines
 * whose records are just row indices, and ColumnReader presents those lines and the columns to
 * SurveyRun or SurveyStream as a file format. Transforms go through runSurvey, which writes each
 * result back at its row; the tables come from visits, where a work callback leaves a line's
 * result in an std::any and a deliver callback appends it. The deliver callbacks take no lock, so
 * they rely on being called one at a time. The reader only points at the lines and columns, so
 * both must outlive the run.
 */
#include "SurveyLines.h"

#include "CallThreads.h"
#include "core/Errors.h"
#include "core/HostMath.h"
#include "core/KernelCall.h"
#include "core/Pipeline.h"
#include "io/LineFormat.h"
#include "io/SurveyReader.h"
#include "io/Numbers.h"
#include "io/Text.h"
#include "analysis/LinePowerParts.h"
#include "core/Fft.h"

#include <algorithm>
#include <any>
#include <atomic>
#include <exception>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace brisandel::python {

namespace {

// Below this |theta| the reductions and pseudo-gravity amplify by more than
// about 11; over this gain noise becomes most of a result. The command
// line's thresholds.
constexpr double kThetaWarning = 0.3;

// Six significant digits without trailing zeros, for names and messages: 250.0 gives "250" and
// 1234567 gives "1.23457e+06". Too coarse for a value that is read back; formatNumber serves
// there.
std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The first match in header order wins. -1 means no such column, which chooseColumns tests as
// "below zero".
long findColumn(const std::vector<std::string>& header, std::string_view name)
{
    for (std::size_t i = 0; i < header.size(); ++i)
        if (sameName(header[i], name)) return static_cast<long>(i);
    return -1;
}

// work(k) for every line k in [0, count), spread over a few threads.
void forEachLine(std::size_t count, const std::function<void(std::size_t)>& work)
{
    constexpr std::size_t kLinesPerThread = 16;  // fewer: not worth a thread
    // callThreads() is thread-local, so it has to be read here, on the calling thread; a pool
    // thread would see its own 0. The division rounds down: 40 lines allow 40 / 16 = 2 threads,
    // and fewer than 32 lines are done on the calling thread alone.
    const std::size_t threads = std::min<std::size_t>(threadCount(callThreads()), count / kLinesPerThread);
    if (threads < 2) {
        for (std::size_t k = 0; k < count; ++k) work(k);
        return;
    }
    // The threads share one counter, and fetch_add hands each index out once, so a thread with
    // short lines simply takes more of them. The order in which lines finish is open: work(k) may
    // write only what belongs to line k.
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < count;) work(k);
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread runs the worker too, as the last of the `threads`.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
}

// maxGainOption adds `max_gain` to the advice; callers whose own interface takes no such option
// pass false, so that the message does not name one the user cannot give.
std::string largeGainWarning(double largestGain, const std::string& what, bool maxGainOption)
{
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s amplified some wavelengths by %.3g (over %g): the noise of field data there becomes most of "
                  "the result; `lowpass` auto (or a wavelength)%s tames it",
                  what.c_str(), largestGain, kGainWarning, maxGainOption ? " or `max_gain`" : "");
    return text;
}

// The name of one step within a chain's channel name. Parameters go in only where they tell two
// steps of the same kind apart.
std::string stepLabel(const ResolvedTransform& t, const KernelSettings& k)
{
    switch (t.code) {
    case Continuation: {
        // The sign gives the direction and the size the distance: a base of 50 with a depthTop of
        // 150 gives -100, hence "continued_down_100m". Zero counts as up.
        const double up = k.continuationBase - k.depthTop;
        return std::string("continued_") + (up >= 0.0 ? "up_" : "down_") + shortNumber(std::fabs(up)) + "m";
    }
    case AlongLineDerivative:
    case VerticalDerivative:
        // Order 1 is the plain derivative and adds nothing; order 1.5 adds "_order_1.5".
        return std::string(t.info->channel) +
               (k.derivativeOrder == 1.0 ? "" : "_order_" + shortNumber(k.derivativeOrder));
    case ButterworthLowPass:
    case ButterworthHighPass:
        // The settings hold the cut-off as a wavenumber; the name shows the wavelength. A cut-off
        // of 2 pi / 1000 gives "_1000m", the six digits hiding any rounding of the division.
        return std::string(t.info->channel) + "_" + shortNumber(kTwoPi / k.butterworthCutoff) + "m";
    default: return t.info->channel;
    }
}

// Only a fixed cut-off has a wavelength known before the run, so the automatic modes are named by
// their kind and not by a number.
std::string lowPassSuffix(const LowPassRequest& r)
{
    switch (r.mode) {
    case LowPassRequest::Mode::Off: return "";
    case LowPassRequest::Mode::Fixed: return "_lowpass_" + shortNumber(r.wavelength) + "m";
    case LowPassRequest::Mode::PerLine: return "_lowpass_auto";
    case LowPassRequest::Mode::Survey: return "_lowpass_auto_survey";
    }
    return "";
}

}  // namespace

// The order matters: the line column is settled first, then the coordinates, which are told of it,
// then the value column, which is told of both. `numeric` needs one entry per header column.
ColumnChoice chooseColumns(const std::vector<std::string>& header, const std::vector<bool>& numeric,
                           const InputOptions& options, const std::string& source)
{
    // The survey reader's own choice, so that a table in memory and a file
    // with the same header give the same columns.
    ColumnChoice c;
    // A column named by the caller is looked up by that name alone. Otherwise the order of
    // lineChannelNames decides, not that of the header: once c.line is set, the remaining names
    // are passed over. If none matches, c.line stays negative and the table has no line column.
    if (!options.lineColumn.empty())
        c.line = namedColumn(header, source, options.lineColumn, "`line_column`");
    else
        for (const char* name : lineChannelNames())
            if (c.line < 0) c.line = findColumn(header, name);
    const CoordinateColumns xy = chooseCoordinates(header, c.line, options, source);
    c.x = xy.x;
    c.y = xy.y;
    c.geographic = xy.geographic;
    c.value = chooseValueColumn(
        header, [&] { return numeric; }, c.line, xy, options, source);
    // Catches a text column that the caller named explicitly, before anything tries to use its
    // values.
    if (!numeric[static_cast<std::size_t>(c.value)])
        throw InputError("cannot " + options.action + " '" + source + "': column '" +
                         header[static_cast<std::size_t>(c.value)] + "' holds no numbers");
    return c;
}

// Changes the columns in place: after it, a gap is always NaN, which is why streamOptions can drop
// the nodata values. It has to run before the columns are handed to a run.
void checkColumns(SurveyColumns& columns, const InputOptions& options)
{
    const std::string cannot = "cannot " + options.action + " '" + columns.source + "': ";
    if (columns.values.empty()) throw InputError(cannot + "it has no data rows");
    // Rows are stored in the lines as 32-bit indices, so a longer table could not be addressed.
    if (columns.values.size() > std::numeric_limits<std::uint32_t>::max())
        throw InputError(cannot + "more than 2^32 rows");
    // Infinity is tested before nodata, so it is refused even when listed as a nodata value. The
    // nodata match is exact: with -9999 listed, -9999.0 becomes NaN and -9999.5 stays. The row in
    // the message counts from 0.
    auto gaps = [&](std::vector<double>& v) {
        for (double& x : v) {
            if (std::isinf(x))
                throw InputError(cannot + "an infinite value in row " + std::to_string(&x - v.data()) +
                                 " (gaps are NaN)");
            if (!options.nodata.empty() &&
                std::find(options.nodata.begin(), options.nodata.end(), x) != options.nodata.end())
                x = std::nan("");
        }
    };
    gaps(columns.values);
    if (columns.x) gaps(*columns.x);
    if (columns.y) gaps(*columns.y);
}

// Expects one interval and one azimuth per line, and one more offset than lines: offsets {0, 3, 5}
// check intervals[0] and [1]. Unlike checkColumns it changes nothing, so nodata values are not
// looked for here.
void checkRagged(const std::vector<double>& values, const std::vector<std::size_t>& offsets,
                 const std::vector<double>& intervals, const std::vector<double>& azimuths, const InputOptions& options)
{
    const std::string cannot = "cannot " + options.action + " 'values': ";
    if (values.size() > std::numeric_limits<std::uint32_t>::max()) throw InputError(cannot + "more than 2^32 values");
    for (double v : values)
        if (std::isinf(v)) throw InputError(cannot + "an infinite value (gaps are NaN)");
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        // Written as !(x > 0) so that NaN, which compares false with everything, is refused along
        // with zero and negatives; isfinite then catches infinity.
        if (!(intervals[i] > 0.0) || !std::isfinite(intervals[i]))
            throw InputError("`interval`: '" + formatNumber(intervals[i]) + "' is not a positive finite number");
        if (!std::isfinite(azimuths[i]))
            throw InputError("`azimuth`: '" + formatNumber(azimuths[i]) + "' is not a finite number");
    }
}

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads b for the whole length of a. The casts
    // are needed because tolower is undefined for a negative char, which a byte of a non-ASCII
    // name can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
               return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
           });
}

// The inverse of what columnLines and raggedLines store: a record is the four bytes of a row
// index, in the machine's own byte order. It is copied out with memcpy because the bytes in a
// line's text need not be aligned for a uint32_t.
std::uint32_t rowOf(std::string_view record)
{
    std::uint32_t row = 0;
    std::memcpy(&row, record.data(), sizeof row);
    return row;
}

// ColumnLines as a format of whole lines: the run asks it for lines and
// their values, never for records.
class ColumnReader : public FormatReader, public LineStore {
public:
    // channels_ and data_ run in parallel, and their order is relied on elsewhere: the value
    // column is 0, the coordinates are 1 and 2 when both are given, and the second column comes
    // last. So the second column is channel 3 with coordinates and channel 1 without.
    ColumnReader(const ColumnLines& lines, const ColumnValues& columns) : lines_(lines)
    {
        channels_.push_back({lines.valueName, "", std::nullopt});
        data_.push_back(columns.values);
        if (columns.x && columns.y) {
            // Names of their own, whatever the value column is called.
            channels_.push_back({columns.geographic ? "longitude" : "x", "", std::nullopt});
            channels_.push_back({columns.geographic ? "latitude" : "y", "", std::nullopt});
            // The stream finds its columns by name, so a value column called "X" would be confused
            // with the coordinate "x". Both coordinates then get an underscore, and streamOptions
            // asks the reader for the names actually used.
            if (equalsIgnoreCase(lines.valueName, channels_[1].name) ||
                equalsIgnoreCase(lines.valueName, channels_[2].name)) {
                channels_[1].name += "_";
                channels_[2].name += "_";
            }
            data_.push_back(columns.x);
            data_.push_back(columns.y);
        }
        // Must stay the last channel: spectrumTable and poissonTable find it as channelCount() -
        // 1.
        if (columns.second) {
            channels_.push_back({columns.secondName, "", std::nullopt});
            data_.push_back(columns.second);
        }
    }
    const char* formatName() const override { return "columns"; }
    const LineStore* lineStore() const override { return this; }
    RecordKind classify(std::string_view, std::uint64_t) override { return RecordKind::Data; }
    const std::vector<Channel>& channels() const override { return channels_; }
    // Nothing to group: the rows were already sorted into lines before the reader was made.
    void groupBy(long) override {}
    long groupChannel() const override { return -1; }
    std::string lineName(std::string_view, std::uint64_t) const override { return {}; }
    // Samples come out in the line's order, wherever its rows lie in the table: a line of rows 4,
    // 7 and 9 gives column[4], column[7] and column[9]. Gaps are written as NaN so that out keeps
    // one entry per row.
    void values(const LineRows& line, std::size_t channel, std::vector<double>& out) const override
    {
        const std::vector<double>& column = *data_[channel];
        out.resize(line.size());
        for (std::size_t r = 0; r < line.size(); ++r) {
            const double v = column[rowOf(line.row(r))];
            out[r] = isGap(v, channel) ? std::nan("") : v;
        }
    }
    void cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const override
    {
        const std::uint32_t row = rowOf(record);
        scratch.clear();
        // Only the end positions are noted while scratch grows, since an append may move its
        // buffer and leave earlier views dangling. The views are cut afterwards: texts "1.5" and
        // "20" make "1.520" with ends 3 and 5. They stay valid only until scratch is next changed.
        std::vector<std::size_t> ends;
        for (const std::vector<double>* column : data_) {
            scratch += formatNumber((*column)[row]);
            ends.push_back(scratch.size());
        }
        out.clear();
        std::size_t begin = 0;
        for (std::size_t end : ends) {
            out.push_back(std::string_view(scratch).substr(begin, end - begin));
            begin = end;
        }
    }

    std::size_t lineCount() const override { return lines_.lines.size(); }
    std::string_view lineName(std::size_t k) const override { return lines_.lines[k].name; }
    std::size_t rowCount(std::size_t k) const override { return lines_.lines[k].size(); }
    void readLine(std::size_t k, LineRows& out) const override { out = lines_.lines[k]; }

    const std::string& channelName(std::size_t k) const { return channels_[k].name; }
    std::size_t channelCount() const { return channels_.size(); }

private:
    // A reference, and data_ below holds plain pointers: the reader owns none of the samples, and
    // the caller keeps them alive for as long as the reader is used.
    const ColumnLines& lines_;
    std::vector<Channel> channels_;
    std::vector<const std::vector<double>*> data_;
};

// The zero byte keeps name and part apart: without it, part 12 of "L1" and part 2 of "L11" would
// share the key "L112".
std::string partKey(const SurveyLine& line) { return line.name + '\0' + std::to_string(line.part); }

}  // namespace

ColumnLines columnLines(const std::string& source, const std::string& valueName,
                        const std::vector<std::uint32_t>* lineIds, const std::vector<std::string>& lineNames,
                        std::size_t rows)
{
    ColumnLines out;
    out.source = source;
    out.valueName = valueName;
    // Each line's rows in order; ids are numbered in order of first
    // appearance, so they index the lines.
    std::vector<std::vector<std::uint32_t>> grouped(lineIds ? lineNames.size() : 1);
    if (!lineIds) {
        grouped[0].resize(rows);
        for (std::size_t r = 0; r < rows; ++r) grouped[0][r] = static_cast<std::uint32_t>(r);
    } else {
        // Counting first lets each group be reserved at its exact size, so the second pass never
        // reallocates.
        std::vector<std::size_t> counts(grouped.size(), 0);
        for (std::uint32_t id : *lineIds) ++counts[id];
        for (std::size_t l = 0; l < grouped.size(); ++l) grouped[l].reserve(counts[l]);
        for (std::size_t r = 0; r < rows; ++r) grouped[(*lineIds)[r]].push_back(static_cast<std::uint32_t>(r));
    }
    // Sized before the threads start, so that each one fills its own element and the vector itself
    // never moves under them.
    out.lines.resize(grouped.size());
    forEachLine(grouped.size(), [&](std::size_t k) {
        LineRows& line = out.lines[k];
        if (lineIds) line.name = lineNames[k];
        // The record is a view of the loop variable's own bytes, so the line has to keep the bytes
        // and not the view. rowOf reads them back later.
        for (std::uint32_t r : grouped[k])
            line.add(std::string_view(reinterpret_cast<const char*>(&r), sizeof r), std::uint64_t(r) + 2);
        // Swapping with an empty vector releases the memory at once, where clear() would keep it.
        // The indices are thus not held twice for the whole table until the function ends.
        std::vector<std::uint32_t>().swap(grouped[k]);
    });
    return out;
}

namespace {

// The options of a stream over the reader: the columns by the names it
// gives them.
InputOptions streamOptions(const ColumnLines& lines, const ColumnValues& columns, const InputOptions& options,
                           const ColumnReader& reader)
{
    // The caller's column names belong to the original header and mean nothing to the reader,
    // whose channels have names of their own. All of them are therefore replaced or cleared.
    InputOptions o = options;
    o.path = lines.source;
    o.nodata.clear();  // already gaps in the columns
    o.column = lines.valueName;
    o.lineColumn.clear();
    o.xColumn.clear();
    o.yColumn.clear();
    o.lonColumn.clear();
    o.latColumn.clear();
    // The same condition as in the reader's constructor. With only one coordinate, channel 1 would
    // be the second column or not exist at all.
    if (columns.x && columns.y) {
        (columns.geographic ? o.lonColumn : o.xColumn) = reader.channelName(1);
        (columns.geographic ? o.latColumn : o.yColumn) = reader.channelName(2);
    }
    return o;
}

}  // namespace

// Offsets {0, 3, 3, 5} make three lines named "0", "1" and "2" with 3, 0 and 2 rows; an empty line
// is kept, so the names still match the caller's numbering. A single line stays unnamed. At least
// one offset is needed, or the subtraction below would wrap around.
ColumnLines raggedLines(const std::vector<std::size_t>& offsets)
{
    ColumnLines out;
    out.source = "values";
    out.valueName = "values";
    const std::size_t lines = offsets.size() - 1;
    out.lines.resize(lines);
    for (std::size_t i = 0; i < lines; ++i) {
        LineRows& line = out.lines[i];
        if (lines > 1) line.name = std::to_string(i);
        for (std::size_t r = offsets[i]; r < offsets[i + 1]; ++r) {
            const auto row = static_cast<std::uint32_t>(r);
            line.add(std::string_view(reinterpret_cast<const char*>(&row), sizeof row), row);
        }
    }
    return out;
}

// The callbacks set here refer to locals of this function, so they are valid only while run.run()
// is working. onLineGeometry is passed through and may throw to stop the run, as runChain's check
// does.
RunOutcome runSurvey(const ColumnLines& lines, const ColumnValues& columns, const InputOptions& options,
                     SurveyRunSettings settings, const std::function<void(const SurveyLine& line)>& onLineGeometry)
{
    RunOutcome out;
    auto reader = std::make_unique<ColumnReader>(lines, columns);
    // Taken while the reader is still held here; the factory two lines on gives it away.
    settings.input = streamOptions(lines, columns, options, *reader);
    // Copied now because settings is moved into the run before the mode is needed again.
    const LowPassRequest::Mode mode = settings.lowPass.mode;
    // Hands over the one reader, so it can serve a single call: a second would get a null pointer.
    settings.reader = [&reader] { return std::move(reader); };
    settings.output.clear();
    DiagnosticList diagnostics;
    RunReport report;  // for the lines left out, and why
    SurveyRun run(std::move(settings), &diagnostics, &report);
    std::mutex mutex;
    std::map<std::string, std::optional<double>> cutoffs;
    run.onLineCutoff = [&](const SurveyLine& line, std::optional<double> wavelength) {
        // The lock lets the cut-offs arrive from several threads. They are kept by line and part,
        // and put into the order of out.lines after the run.
        std::lock_guard lock(mutex);
        cutoffs[partKey(line)] = wavelength;
    };
    // Starts as NaN so that a row no line writes to reads as a gap, not as zero.
    out.values.assign(columns.values->size(), std::nan(""));
    run.onLineGeometry = onLineGeometry;
    run.onLine = [&out](const SurveyStream::WrittenLine& w) {
        // Results go back by table row, so the output lines up with the input columns however the
        // rows were grouped. This comes before the skip test, so a skipped part writes its rows
        // too but adds no entry to out.lines.
        for (std::size_t r = 0; r < w.rows.size(); ++r) out.values[rowOf(w.rows.row(r))] = w.result[r];
        if (w.skipped || w.line.rows.empty()) return;
        RunLine l;
        l.name = w.line.name;
        l.part = w.line.part;
        // Two steps of indexing: w.line.rows holds positions within w.rows, whose records hold
        // table rows. If w.rows covers the rows 10, 14 and 18 and the part begins at position 1,
        // firstRow is 14.
        l.firstRow = rowOf(w.rows.row(w.line.rows.front()));
        l.samples = w.line.rows.size();
        l.interval = w.line.interval;
        l.azimuth = w.line.azimuth;
        l.resampled = !w.line.distance.empty();
        out.lines.push_back(std::move(l));
    };
    SurveyRunResult result;
    try {
        result = run.run(options.action);
    } catch (const NoFiniteResult& e) {
        // The input's fault, not the program's: Python's ValueError.
        throw InputError(e.what());
    }
    out.largestGain = result.largestGain;
    out.cutoff = result.cutoff;
    // Gives lineCutoffs one entry per entry of out.lines, in the same order, with nullopt where no
    // cut-off was reported. The key below must be built exactly as partKey builds it.
    if (mode == LowPassRequest::Mode::PerLine)
        for (const RunLine& l : out.lines) {
            const auto c = cutoffs.find(l.name + '\0' + std::to_string(l.part));
            out.lineCutoffs.push_back(c == cutoffs.end() ? std::nullopt : c->second);
        }
    for (const Diagnostic& d : diagnostics.items)
        (d.severity == Severity::Warning ? out.warnings : out.notes).push_back(d.text);
    // A part left out is told twice: as a warning to show, and as a label and reason that a
    // program can read.
    for (const ReportLine& r : report.lines) {
        if (!r.skipped) continue;
        SurveyLine line;
        line.name = r.name;
        line.part = r.part;
        out.warnings.push_back(lineLabel(line) + " is left out: " + *r.skipped);
        out.skipped.emplace_back(lineLabel(line), *r.skipped);
    }
    // Nothing run is no result: the run fails as the lines' visit does.
    if (out.lines.empty() && !out.skipped.empty())
        throw InputError("cannot " + options.action + " '" + lines.source +
                         "': every line was skipped; the first: " + out.skipped.front().second);
    return out;
}

// Estimates each usable part's cut-off without running a transform. A thread count of 0 is taken
// as 1 here, not as the machine's.
std::vector<LineCutoff> lineCutoffs(const ColumnLines& lines, const ColumnValues& columns, const InputOptions& options,
                                    unsigned threads)
{
    auto owned = std::make_unique<ColumnReader>(lines, columns);
    InputOptions o = streamOptions(lines, columns, options, *owned);
    o.diagnostics = nullptr;  // the lines' warnings were said as they were made
    SurveyStream survey(o, std::max(1u, threads), std::move(owned));
    LineVisit visit;
    visit.threads = std::max(1u, threads);
    visit.quiet = true;
    // Writes only to v.result, so lines can be worked on side by side. The type stored must be
    // exactly the one deliver casts to, or any_cast throws.
    visit.work = [&](VisitedLine& v) {
        std::vector<LineCutoff> cut;
        for (const VisitedPart& p : v.parts[0]) {
            if (!p.usable()) continue;
            // Only name and part are copied: enough to identify the line, without carrying its
            // samples along.
            SurveyLine line;
            line.name = p.line.name;
            line.part = p.line.part;
            cut.push_back(
                {std::move(line), lineCutoff(lineSamples(p.line, v.values[0], survey.source()), p.line.interval)});
        }
        v.result = std::move(cut);
    };
    std::vector<LineCutoff> out;
    visit.deliver = [&](VisitedLine& v) {
        auto& cut = std::any_cast<std::vector<LineCutoff>&>(v.result);
        for (LineCutoff& c : cut) out.push_back(std::move(c));
    };
    survey.visitLines(visit);
    return out;
}

namespace {

// A run of the survey run; no rows (an empty array): nothing to run,
// nothing to say.
RunOutcome streamed(const SurveySource& source, const LowPassChoice& lowPass, const PipelineOptions& pipeline,
                    SurveyRunSettings settings, const std::function<void(const SurveyLine& line)>& onLineGeometry = {})
{
    // Has to come before the run: with no rows nothing could be computed, and an empty array would
    // end in an error instead of an empty result.
    if (source.columns.values->empty()) return {};
    // The low-pass, padding and threads given here replace whatever the settings held.
    settings.lowPass = lowPass.request;
    settings.surveyCutoff = lowPass.knownSurveyCutoff;
    settings.pad = pipeline.pad;
    settings.threads = pipeline.threads;
    return runSurvey(*source.lines, source.columns, source.options, std::move(settings), onLineGeometry);
}

}  // namespace

// chain and steps run in parallel, one entry per step. The field and cut-off checks ride along as
// the geometry callback, since they need each line's azimuth and interval, which are known only
// once the line is made.
RunOutcome runChain(const std::vector<KernelSettings>& chain, const std::vector<ResolvedTransform>& steps,
                    std::optional<double> maxGain, const LowPassChoice& lowPass, PipelineOptions pipeline,
                    const SurveySource& source)
{
    // Per step, the smallest |theta| over the lines, known once all are made.
    std::mutex thetaMutex;
    // Infinity as the start means that a step which never divides by theta stays above the
    // threshold and gives no warning.
    std::vector<double> smallest(chain.size(), INFINITY);
    const auto checkLine = [&](const SurveyLine& line) {
        for (std::size_t k = 0; k < chain.size(); ++k) {
            // A cut-off shorter than two intervals passes nothing but aliased bins.
            if (steps[k].code == ButterworthLowPass || steps[k].code == ButterworthHighPass) {
                const double wavelength = kTwoPi / chain[k].butterworthCutoff;
                // At an interval of 50 the shortest cut-off allowed is 100: one of 80 stops the
                // run with the line's name, while exactly 100 passes.
                if (wavelength < 2.0 * line.interval)
                    throw InputError("`cutoff`: a cut-off of " + formatNumber(wavelength) +
                                     " is shorter than two sample intervals of " + lineLabel(line) + " (" +
                                     formatNumber(2.0 * line.interval) + ")");
            }
            if (dividesByTheta(steps[k].code)) {
                // Computed before the lock is taken, so that threads wait only for the comparison.
                const double theta = smallestTheta(chain[k], line.azimuth);
                std::lock_guard lock(thetaMutex);
                smallest[k] = std::min(smallest[k], theta);
            }
        }
    };
    SurveyRunSettings s;
    s.chain = chain;
    s.maxGain = maxGain;
    RunOutcome out = streamed(source, lowPass, pipeline, std::move(s), checkLine);
    // The field's warnings first, as they were said before the run.
    std::vector<std::string> field;
    for (std::size_t k = 0; k < chain.size(); ++k) {
        // The negated test also passes over NaN. The gain printed below is |theta| to the minus
        // power: 0.2 with a power of 2 gives 25, and a theta of 0 prints as inf.
        if (!(smallest[k] < kThetaWarning)) continue;
        char text[320];
        std::snprintf(text, sizeof text,
                      "the field is nearly horizontal in the plane of a line (smallest |theta| %.3g): %s "
                      "amplifies by up to %.3g%s",
                      smallest[k], steps[k].info->name, std::pow(smallest[k], -thetaPower(steps[k].code)),
                      maxGain ? "" : "; consider `max_gain`");
        field.push_back(text);
    }
    out.warnings.insert(out.warnings.begin(), field.begin(), field.end());
    const bool lowPassed =
        lowPass.request.mode != LowPassRequest::Mode::Off ||
        std::any_of(chain.begin(), chain.end(), [](const KernelSettings& k) { return k.code == ButterworthLowPass; });
    // Said only when nothing already limits the gain: a requested low-pass, a Butterworth low-pass
    // among the steps, or `max_gain` each silence it.
    if (std::any_of(chain.begin(), chain.end(), amplifiesShortWavelengths) && !lowPassed && !maxGain &&
        out.largestGain > kGainWarning)
        out.warnings.push_back(
            largeGainWarning(out.largestGain, steps.size() == 1 ? steps[0].info->name : "transform chain", true));
    return out;
}

RunOutcome runPlugin(PluginHost& host, const PanelSettings& settings, const LowPassChoice& lowPass,
                     PipelineOptions pipeline, const SurveySource& source)
{
    SurveyRunSettings s;
    s.plugin = &host;
    s.panel = settings;
    RunOutcome out = streamed(source, lowPass, pipeline, std::move(s));
    // The low-pass is the only limit on the gain here, so the advice leaves `max_gain` out.
    if (lowPass.request.mode == LowPassRequest::Mode::Off && out.largestGain > kGainWarning)
        out.warnings.push_back(largeGainWarning(out.largestGain, "the pseudo-magnetic filter (nT per mGal)", false));
    return out;
}

// A single step without a low-pass gets its usual channel name, with the unit derived from the
// value column. Anything else is joined from the step labels: a continuation up by 50 followed by
// a derivative of channel "d" and order 2, with a fixed low-pass of 200, gives
// "continued_up_50m_then_d_order_2_lowpass_200m".
std::string chainChannel(const std::vector<ResolvedTransform>& steps, const std::vector<KernelSettings>& chain,
                         const LowPassRequest& lowPass, const std::string& valueName)
{
    if (steps.size() == 1 && lowPass.mode == LowPassRequest::Mode::Off)
        return transformChannel(*steps.front().info, chain.front(), columnUnit(valueName, ""));
    std::string channel;
    for (std::size_t k = 0; k < steps.size(); ++k)
        channel += (channel.empty() ? "" : "_then_") + stepLabel(steps[k], chain[k]);
    return channel + lowPassSuffix(lowPass);
}

// filter's column keeps its name whatever low-pass ran (scripts rely on it);
// the low-pass is in the report.
std::string filterChannel(const LowPassRequest&) { return "pseudomag_nt"; }

}  // namespace brisandel::python

namespace brisandel::python {

namespace {

// A visited line's warnings, in order: its splits at long gaps (said as it
// was delivered), then its parts left out, per column prepared.
void takeWarnings(DiagnosticList& said, const VisitedLine& v, std::vector<std::string>& warnings)
{
    // The texts are moved out and the list is emptied, so the next line delivered finds only its
    // own. Diagnostics that are not warnings are dropped with it.
    for (Diagnostic& d : said.items)
        if (d.severity == Severity::Warning) warnings.push_back(std::move(d.text));
    said.items.clear();
    for (const std::vector<VisitedPart>& parts : v.parts)
        for (const VisitedPart& p : parts)
            if (p.skipped) warnings.push_back(lineLabel(p.line) + " is left out: " + *p.skipped);
}

}  // namespace

SpectrumTable spectrumTable(const ColumnLines& lines, const ColumnValues& columns, const InputOptions& options,
                            std::size_t band, BadLinePolicy onBadLine, unsigned threads)
{
    // A second column switches everything below from a power spectrum to a cross spectrum: the
    // columns prepared, the table's names and the values per row.
    const bool two = columns.second != nullptr;
    auto owned = std::make_unique<ColumnReader>(lines, columns);
    // Stays valid after owned is moved into the stream, since the move passes on the pointer and
    // not the object.
    const ColumnReader& reader = *owned;
    InputOptions o = streamOptions(lines, columns, options, reader);
    // Its refusals say what it does, as the command's.
    o.action = "estimate the spectrum of";
    o.onBadLine = onBadLine;
    DiagnosticList said;  // the lines' splits at long gaps
    o.diagnostics = &said;
    SurveyStream survey(o, threads, std::move(owned));
    LineVisit visit;
    visit.threads = threads;
    // The order counts: the value column's parts come first in v.parts, the second column's after
    // them.
    visit.prepared = {survey.valueColumn()};
    if (two) visit.prepared.push_back(static_cast<long>(reader.channelCount() - 1));
    visit.work = [&](VisitedLine& v) {
        v.result = lineSpectra(v, two, columns.secondName, survey.source(), band, onBadLine);
    };
    SpectrumTable t;
    t.names =
        two ? std::vector<std::string>{"wavenumber_rad_m", "wavelength", "power_a",          "power_b",   "coherence",
                                       "coherence_error",  "admittance", "admittance_error", "phase_deg", "dof"}
            : std::vector<std::string>{"wavenumber_rad_m", "wavelength", "power", "log10_power", "power_error", "dof"};
    t.columns.resize(t.names.size());
    std::size_t written = 0;  // an unnamed line's label is its count
    visit.deliver = [&](VisitedLine& v) {
        takeWarnings(said, v, t.warnings);
        auto& e = std::any_cast<LineSpectra&>(v.result);
        for (const Diagnostic& d : e.notes) t.notes.push_back(d.text);
        for (const LineSpectra::Part& part : e.parts) {
            // Counted before the skip test, so skipped parts use up a number: if the first part is
            // skipped, the next unnamed one is still labelled as the second.
            ++written;
            if (part.skipped) continue;
            const std::string label = spectrumLabel(part.line, written);
            if (!two) {
                const PowerSpectrum& s = part.spectrum;
                for (std::size_t m = 0; m < s.power.size(); ++m) {
                    t.labels.push_back(label);
                    // The order must match t.names, as nothing checks it. Each wavenumber gives
                    // one row: at 0.01 rad/m the wavelength is about 628.3. A label is pushed with
                    // each row, so labels and columns keep equal lengths.
                    const double values[] = {s.wavenumber[m],        kTwoPi / s.wavenumber[m], s.power[m],
                                             std::log10(s.power[m]), s.powerError[m],          s.degreesOfFreedom};
                    for (std::size_t c = 0; c < t.columns.size(); ++c) t.columns[c].push_back(values[c]);
                }
            } else {
                // The cross spectrum is optional in the part; this relies on it being set for each
                // part that was not skipped.
                const CrossSpectrum& s = *part.cross;
                for (std::size_t m = 0; m < s.coherence.size(); ++m) {
                    t.labels.push_back(label);
                    const double values[] = {
                        s.a.wavenumber[m], kTwoPi / s.a.wavenumber[m], s.a.power[m],    s.b.power[m],
                        s.coherence[m],    s.coherenceError[m],        s.admittance[m], s.admittanceError[m],
                        s.phaseDegrees[m], s.a.degreesOfFreedom};
                    for (std::size_t c = 0; c < t.columns.size(); ++c) t.columns[c].push_back(values[c]);
                }
            }
        }
    };
    survey.visitLines(visit);
    return t;
}

// Makes up to two visits of the same stream: a quiet one when a survey-wide figure is needed
// first, then the one that fits the windows. columns.second must be set, as it is taken to be the
// magnetic column.
PoissonTable poissonTable(const ColumnLines& lines, const ColumnValues& columns, const InputOptions& options,
                          const PoissonRequest& request, const LowPassChoice& lowPass, PipelineOptions pipeline)
{
    const unsigned threads = std::max(1u, pipeline.threads);
    auto owned = std::make_unique<ColumnReader>(lines, columns);
    const ColumnReader& reader = *owned;
    InputOptions o = streamOptions(lines, columns, options, reader);
    DiagnosticList said;  // the lines' splits at long gaps (the first pass is quiet)
    o.diagnostics = &said;
    SurveyStream survey(o, threads, std::move(owned));
    const std::string& source = survey.source();
    const bool coordinates = columns.x && columns.y;
    const long magneticColumn = static_cast<long>(reader.channelCount() - 1);

    // A first pass where the run needs every line first: the survey's
    // cut-off, the frame of the solved directions.
    const LowPassRequest& lowPassRequest = lowPass.request;
    const bool lowPassed = lowPassRequest.mode != LowPassRequest::Mode::Off;
    // A cut-off already known for the survey, or a frame azimuth given in the request, saves the
    // first pass; with neither needed, it is skipped altogether.
    const bool needCut = lowPassRequest.mode == LowPassRequest::Mode::Survey && !lowPass.knownSurveyCutoff;
    const bool needFrame = request.solveDirection && !request.frameAzimuth;
    std::optional<double> surveyCut = lowPass.knownSurveyCutoff;
    double frameAzimuth = request.frameAzimuth.value_or(0.0);
    if (needCut || needFrame) {
        LineVisit first;
        first.threads = threads;
        first.quiet = true;
        std::vector<NoiseCutoff> estimates;
        std::vector<double> azimuths;
        first.work = [&](VisitedLine& v) {
            // Stored even when it stays empty, because deliver casts v.result whether or not
            // cut-offs were wanted.
            std::vector<NoiseCutoff> cut;
            if (needCut)
                for (const VisitedPart& p : v.parts[0])
                    if (p.usable())
                        cut.push_back(lineCutoff(lineSamples(p.line, v.values[0], source), p.line.interval));
            v.result = std::move(cut);
        };
        first.deliver = [&](VisitedLine& v) {
            auto& cut = std::any_cast<std::vector<NoiseCutoff>&>(v.result);
            estimates.insert(estimates.end(), cut.begin(), cut.end());
            for (const VisitedPart& p : v.parts[0])
                if (p.usable()) azimuths.push_back(p.line.azimuth);
        };
        survey.visitLines(first);
        // Both are derived only after the visit, as they depend on all usable parts and not on the
        // line at hand.
        if (needCut) surveyCut = surveyCutoff(estimates);
        if (needFrame) frameAzimuth = principalAzimuth(azimuths);
    }

    PoissonWindowOptions windowOptions;
    windowOptions.window = request.window;
    windowOptions.step = request.step;
    windowOptions.solveDirection = request.solveDirection;
    windowOptions.trend = request.trend;
    windowOptions.minCorrelation = request.minCorrelation;
    // NaN stands for "no minimum given" in the window options.
    windowOptions.minAmplitude = request.minAmplitude.value_or(NAN);
    windowOptions.frameAzimuth = frameAzimuth;
    PoissonLineSettings settings;
    settings.windows = windowOptions;
    settings.pipeline.pad = pipeline.pad;
    settings.lowPass = lowPassRequest;
    settings.surveyCutoff = surveyCut;
    settings.source = source;
    // One set of plans shared by the work on all lines; it must live until the visit ends.
    FftPlans plans;

    LineVisit visit;
    visit.threads = threads;
    // This order fixes the indices used in work: v.values[0] is the value column, [1] the magnetic
    // one, [2] and [3] the coordinates.
    visit.read = {magneticColumn};
    if (coordinates) visit.read.insert(visit.read.end(), {survey.xColumn(), survey.yColumn()});
    visit.work = [&](VisitedLine& v) {
        v.result = poissonLine(
            v.parts[0], v.values[0], v.values[1], coordinates ? &v.values[2] : nullptr,
            coordinates ? &v.values[3] : nullptr, [&](std::size_t) { return request.directions; }, settings, plans);
    };
    PoissonTable t;
    t.frameAzimuth = frameAzimuth;
    const std::vector<PoissonColumn> cells = poissonColumns(request.solveDirection, request.trend);
    // Status is text and has its own vector, so it gets no name and no numeric column here.
    for (PoissonColumn c : cells)
        if (c != PoissonColumn::Status) t.names.push_back(poissonColumnName(c));
    t.columns.resize(t.names.size());
    double unitGain = 0.0;
    visit.deliver = [&](VisitedLine& v) {
        takeWarnings(said, v, t.warnings);
        auto& r = std::any_cast<PoissonLineFit&>(v.result);
        unitGain = std::max(unitGain, r.unitGain);
        for (std::size_t k = 0; k < r.windows.size(); ++k) {
            const LineWindows& w = r.windows[k];
            t.x.insert(t.x.end(), w.x.begin(), w.x.end());
            t.y.insert(t.y.end(), w.y.begin(), w.y.end());
            for (std::size_t c = 0; c < w.centres.size(); ++c) {
                t.line.push_back(r.lines[k].name);
                t.distance.push_back(w.centres[c]);
                // j counts only the numeric columns and so keeps step with t.names, while the loop
                // also passes over Status.
                std::size_t j = 0;
                for (PoissonColumn column : cells)
                    if (column != PoissonColumn::Status)
                        t.columns[j++].push_back(poissonCell(w, c, column, request.window));
                t.status.push_back(statusName(w.status[c]));
            }
            t.tally.add(w, request.window);
        }
    };
    survey.visitLines(visit);
    // Both the notes and the gain need the tally of all windows, so they wait until the visit is
    // over.
    t.notes = poissonSummary(t.tally, windowOptions, !request.directions.arbitrary);
    const PoissonGain gain = poissonGain(unitGain, t.tally);
    t.largestGain = gain.gain;
    if (!lowPassed && gain.gain > kGainWarning)
        t.warnings.push_back(largeGainWarning(gain.gain, gain.subject(), false));
    return t;
}

}  // namespace brisandel::python
