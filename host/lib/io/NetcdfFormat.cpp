#include "NetcdfFormat.h"

#include "core/Errors.h"

#include <netcdf.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

namespace brisandel {

namespace {

constexpr std::size_t kValue = sizeof(double);

double valueAt(std::string_view row, std::size_t channel)
{
    double v = 0.0;
    std::memcpy(&v, row.data() + channel * kValue, kValue);
    return v;
}

// A line as formatLine hands it to writeLine: the name's length and bytes,
// the number of points, then each channel's values in turn.
template <class T>
void appendRaw(std::string& out, const T* p, std::size_t count)
{
    out.append(reinterpret_cast<const char*>(p), count * sizeof(T));
}

template <class T>
T takeRaw(std::string_view& in)
{
    T v{};
    std::memcpy(&v, in.data(), sizeof(T));
    in.remove_prefix(sizeof(T));
    return v;
}

constexpr double kDefaultFill = -99999.0;

class NetcdfWriter : public FormatWriter {
public:
    // source: the input's netCDF file, whose variables are copied as stored;
    // null for an input of another format.
    explicit NetcdfWriter(const NetcdfLineReader* source = nullptr) : nc_(source) {}

    bool writesByName() const override { return true; }

    std::string begin(const FormatReader& input, const Channel& added) override
    {
        const NetcdfLineReader* nc = nc_;
        for (std::size_t c = 0; c < input.channels().size(); ++c) {
            if (static_cast<long>(c) == input.groupChannel()) continue;  // in the line index
            const Channel& ch = input.channels()[c];
            NetcdfChannel out;
            if (nc) {
                out = nc->channels()[c];
                source_.push_back(static_cast<long>(c));
            } else {
                out.name = ch.name;
                out.units = ch.unit;
                out.fill = ch.dummy.value_or(kDefaultFill);
            }
            channels_.push_back(std::move(out));
            from_.push_back(c);
        }
        if (nc) source_.push_back(-1);
        NetcdfChannel result;
        result.name = added.name;
        result.units = added.unit;
        result.fill = kDefaultFill;
        // Single precision in, single precision out: the input's values
        // hold no more than that.
        const long source = sourceChannel;
        if (nc && source >= 0 && static_cast<std::size_t>(source) < nc->channels().size() &&
            nc->channels()[static_cast<std::size_t>(source)].type == NC_FLOAT)
            result.type = NC_FLOAT;
        channels_.push_back(std::move(result));

        // The input's description carries over; the conventions and the
        // creation date are the writer's own, and the run is added to the
        // history, newest last as CF has it.
        std::string earlier;
        if (nc) {
            for (const auto& [name, value] : nc->attributes()) {
                if (name == "Conventions" || name == "featureType" || name == "date_created") continue;
                if (name == "history")
                    earlier = value;
                else
                    attributes_[name] = value;
            }
        }
        const std::time_t t = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        std::string run = stamp;
        run += ": ";
        if (history.empty()) {
            run += "brisandel added '";
            run += added.name;
            run += '\'';
        } else {
            run += history;
        }
        if (!earlier.empty() && earlier.back() != '\n') earlier += "\n";
        attributes_["history"] = earlier + run;
        if (!nc) attributes_["source"] = input.formatName() + std::string(" line data");
        return {};
    }

    void open(const std::string& path) override
    {
        file_ = std::make_unique<NetcdfLineWriter>(path, channels_, attributes_);
        if (nc_) file_->copyFrom(*nc_, source_);
    }

    void formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                    std::string& out) const override
    {
        thread_local std::vector<double> values;
        const std::uint64_t nameLength = line.name.size(), n = line.size();
        appendRaw(out, &nameLength, 1);
        out.append(line.name);
        appendRaw(out, &n, 1);
        // From netCDF the input's variables are copied as slabs by the
        // writer, not through the lines.
        if (nc_) {
            appendRaw(out, added.data(), added.size());
            return;
        }
        for (std::size_t c : from_) {
            // Text that is no number throws, naming the file, row and channel.
            input.values(line, c, values);
            appendRaw(out, values.data(), values.size());
        }
        appendRaw(out, added.data(), added.size());
    }

    void writeLine(std::string_view formatted) override
    {
        // A part of a line split at a long gap, before its last: the whole
        // line comes with that.
        if (formatted.empty()) return;
        const auto nameLength = takeRaw<std::uint64_t>(formatted);
        const std::string_view name = formatted.substr(0, nameLength);
        formatted.remove_prefix(nameLength);
        const auto n = static_cast<std::size_t>(takeRaw<std::uint64_t>(formatted));
        columns_.clear();
        // The values may lie unaligned in the text: copied out.
        const std::size_t given = nc_ ? 1 : channels_.size();
        values_.resize(given * n);
        std::memcpy(values_.data(), formatted.data(), values_.size() * kValue);
        for (std::size_t c = 0; c < given; ++c) columns_.emplace_back(values_.data() + c * n, n);
        // Lines come in the input's order, each once.
        if (nc_)
            file_->writeLine(name, linesWritten_++, columns_);
        else
            file_->writeLine(name, columns_);
    }

    void close() override
    {
        if (file_) file_->close();
    }

private:
    std::vector<NetcdfChannel> channels_;
    std::vector<std::size_t> from_;         // the input channel of each output channel but the added one
    const NetcdfLineReader* nc_ = nullptr;  // the input, when netCDF: its variables are copied
    std::vector<long> source_;              // then the input's channel of each output channel, -1 for the added
    std::size_t linesWritten_ = 0;
    std::map<std::string, std::string> attributes_;
    std::unique_ptr<NetcdfLineWriter> file_;
    std::vector<double> values_;
    std::vector<std::span<const double>> columns_;
};

}  // namespace

namespace {

// Lines read ahead on a thread: asked for lines that follow the last ones
// it asked for (one line at a time, on one thread), a reader reads on to
// about this many points with the same one call per variable.
constexpr std::size_t kReadAheadPoints = 65536, kReadAheadLines = 16384;

struct ReadAhead {
    std::uint64_t reader = 0;  // the reader's serial number; 0: none
    std::size_t first = 0, end = 0;
    std::size_t lastEnd = 0;            // the end of the last lines asked for
    std::vector<double> rows;           // lines [first, end): their points' rows
    std::vector<std::size_t> startsAt;  // each line's first row in rows
    std::vector<double> column;         // one channel's slab, as read
};
thread_local ReadAhead ahead;
std::atomic<std::uint64_t> readers{0};

}  // namespace

NetcdfReader::NetcdfReader(const std::string& path) : file_(path), serial_(++readers)
{
    for (const NetcdfChannel& v : file_.channels()) channels_.push_back({v.name, v.units, std::nullopt});
}

RecordKind NetcdfReader::classify(std::string_view record, std::uint64_t fileLine)
{
    (void)record;
    (void)fileLine;
    return RecordKind::Other;
}

std::string NetcdfReader::lineName(std::string_view record, std::uint64_t fileLine) const
{
    (void)record;
    (void)fileLine;
    return {};
}

void NetcdfReader::readLine(std::size_t k, LineRows& out) const
{
    readLines(k, k + 1, [&out](std::size_t) -> LineRows& { return out; });
}

void NetcdfReader::readLines(std::size_t first, std::size_t end,
                             const std::function<LineRows&(std::size_t k)>& into) const
{
    const std::size_t channels = channels_.size();
    if (ahead.reader != serial_ || first < ahead.first || end > ahead.end) {
        // A slab per channel for all the lines, then each point's values
        // as one row.
        const bool sequential = ahead.reader == serial_ && first == ahead.lastEnd;
        std::size_t points = 0, stop = first;
        for (; stop < end; ++stop) points += file_.lineSize(stop);
        if (sequential)
            for (; stop < file_.lineCount() && points < kReadAheadPoints && stop - first < kReadAheadLines; ++stop)
                points += file_.lineSize(stop);
        ahead.reader = 0;  // until read
        ahead.startsAt.clear();
        std::size_t at = 0;
        for (std::size_t k = first; k < stop; ++k) {
            ahead.startsAt.push_back(at);
            at += file_.lineSize(k);
        }
        ahead.rows.resize(points * channels);
        for (std::size_t c = 0; c < channels; ++c) {
            file_.read(first, stop, c, ahead.column);
            for (std::size_t i = 0; i < points; ++i) ahead.rows[i * channels + c] = ahead.column[i];
        }
        ahead.reader = serial_;
        ahead.first = first;
        ahead.end = stop;
    }
    ahead.lastEnd = end;
    const char* bytes = reinterpret_cast<const char*>(ahead.rows.data());
    const std::size_t rowBytes = channels * kValue;
    for (std::size_t k = first; k < end; ++k) {
        LineRows& out = into(k);
        out.clear();
        out.name = file_.lineName(k);
        // Rows are numbered by point within the line, for messages.
        const char* line = bytes + ahead.startsAt[k - ahead.first] * rowBytes;
        const std::size_t n = file_.lineSize(k);
        for (std::size_t i = 0; i < n; ++i) out.add(std::string_view(line + i * rowBytes, rowBytes), i + 1);
    }
    // A long line's slabs are not kept on the thread once it is read.
    if (ahead.rows.size() > 4 * kReadAheadPoints * channels) {
        ahead.reader = 0;
        std::vector<double>().swap(ahead.rows);
        std::vector<double>().swap(ahead.column);
    }
}

void NetcdfReader::values(const LineRows& line, std::size_t channel, std::vector<double>& out) const
{
    out.resize(line.size());
    // Fill values were read as NaN: only --nodata values remain to be made gaps.
    for (std::size_t i = 0; i < line.size(); ++i) out[i] = valueAt(line.row(i), channel);
    if (nodata.empty()) return;
    for (double& v : out)
        if (std::find(nodata.begin(), nodata.end(), v) != nodata.end()) v = std::nan("");
}

void NetcdfReader::cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const
{
    // Each value as the shortest text that reads back the same; a gap as
    // an empty cell.
    scratch.clear();
    thread_local std::vector<std::size_t> ends;
    ends.clear();
    char text[32];
    const std::size_t channels = record.size() / kValue;
    for (std::size_t c = 0; c < channels; ++c) {
        const double v = valueAt(record, c);
        if (!isGap(v, c)) scratch.append(text, std::to_chars(text, text + sizeof text, v).ptr);
        ends.push_back(scratch.size());
    }
    out.clear();
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        out.push_back(std::string_view(scratch).substr(begin, end - begin));
        begin = end;
    }
}

std::unique_ptr<FormatReader> makeNetcdfReader(const std::string& path) { return std::make_unique<NetcdfReader>(path); }

std::unique_ptr<FormatWriter> makeNetcdfWriter() { return std::make_unique<NetcdfWriter>(); }

std::unique_ptr<FormatWriter> NetcdfReader::ownFormatWriter() const { return std::make_unique<NetcdfWriter>(&file_); }

}  // namespace brisandel
