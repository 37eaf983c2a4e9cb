/*
 * Writes and reads line data as a contiguous ragged array, where each channel is one long array
 * over all points and a count per line cuts it into lines. The writer gathers appended lines in
 * memory, puts whole chunks of points to the file as they fill, and holds back the line names
 * until close(), which must run for the file to be complete. The reader builds its line index and
 * channel list when it opens the file, then reads runs of neighbouring lines on request. The
 * writer can also copy channels straight from a reader, which must then outlive it up to close().
 * Calls into the library take turns through one mutex, which is not recursive, so helpers that run
 * under it must not lock it again.
 */
#include "NetcdfLines.h"

#include "BackgroundSync.h"

#include "core/Errors.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

namespace brisandel {

namespace {

// Points and lines are stored in chunks of these many (the library's own
// chunk along an unlimited dimension is a single value), and points are
// written a few whole chunks at a time: a write covering whole chunks goes
// to the file without passing through the library's cache.
constexpr std::size_t kPointChunk = 65536, kLineChunk = 4096, kFlushChunks = 4;
// Values (of all channels) written between asking for a sync: about 64 MB
// of doubles.
constexpr std::uint64_t kSyncValues = std::uint64_t(8) << 20;

// netCDF-C and the HDF5 beneath it keep state of their own across files and
// are built without locks: a writer on one thread and readers on others
// take turns through this.
std::mutex libraryMutex;

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Gives an empty string for a missing attribute as well as for one that is not text, so callers
// cannot tell these from an empty value. Trailing NULs go because some writers count the C
// terminator in the attribute's length.
std::string textAttribute(int id, int var, const char* name)
{
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(id, var, name, &type, &length) != NC_NOERR || type != NC_CHAR) return {};
    std::string text(length, '\0');
    if (nc_get_att_text(id, var, name, text.data()) != NC_NOERR) return {};
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::string variableName(int id, int var)
{
    // Zeroed, so that a failed inquiry gives an empty name; the extra byte is for the terminator.
    char name[NC_MAX_NAME + 1] = {};
    nc_inq_varname(id, var, name);
    return name;
}

// Text, strings and user-defined types fall to the default. The types listed are ones the library
// can convert to double, which both the line index and the channels rely on.
bool numeric(nc_type t)
{
    switch (t) {
    case NC_BYTE:
    case NC_SHORT:
    case NC_INT:
    case NC_FLOAT:
    case NC_DOUBLE:
    case NC_UBYTE:
    case NC_USHORT:
    case NC_UINT:
    case NC_INT64:
    case NC_UINT64: return true;
    default: return false;
    }
}

// The value the library writes where nothing was: a variable's own
// _FillValue, else the type's default.
double fillOf(int id, int var, nc_type type)
{
    double fill = 0.0;
    // A missing _FillValue, or one that is not a number, makes this call fail and leads on to the
    // type's default.
    if (nc_get_att_double(id, var, "_FillValue", &fill) == NC_NOERR) return fill;
    switch (type) {
    case NC_BYTE: return NC_FILL_BYTE;
    case NC_SHORT: return NC_FILL_SHORT;
    case NC_INT: return NC_FILL_INT;
    case NC_FLOAT: return static_cast<double>(NC_FILL_FLOAT);
    case NC_UBYTE: return NC_FILL_UBYTE;
    case NC_USHORT: return NC_FILL_USHORT;
    case NC_UINT: return NC_FILL_UINT;
    // The 64-bit fill values have no exact double. Stored values read as doubles are rounded the
    // same way, so the comparison in read() still finds them.
    case NC_INT64: return static_cast<double>(NC_FILL_INT64);
    case NC_UINT64: return static_cast<double>(NC_FILL_UINT64);
    default: return NC_FILL_DOUBLE;
    }
}

// A line number as the text it is named by: whole numbers without a point.
std::string numberName(double v)
{
    // Room enough for both formats: the first is used below 1e15 only, and 17 significant digits
    // with sign, point and exponent take 24 characters. So 1020.0 becomes "1020" and 1020.5
    // becomes "1020.5".
    char text[32];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string isoNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A type of 0, which is NC_NAT, means none was chosen, and the channel is stored as doubles.
// Compare types through this function, not through the field, or 0 and NC_DOUBLE would seem to
// differ.
nc_type typeOf(const NetcdfChannel& c) { return c.type == 0 ? NC_DOUBLE : static_cast<nc_type>(c.type); }

}  // namespace

NetcdfLineWriter::NetcdfLineWriter(const std::string& path, std::vector<NetcdfChannel> channels,
                                   const std::map<std::string, std::string>& attributes)
    : path_(path), channels_(std::move(channels))
{
    // Held to the end of the constructor, since check() and the text helper below call the library
    // without locking.
    const std::lock_guard lock(libraryMutex);
    check(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_), "create");
    // Every point is written: filling chunks first would write them twice.
    int oldFill = 0;
    check(nc_set_fill(id_, NC_NOFILL, &oldFill), "set up");
    int pointDim = -1, lineDim = -1;
    // Two unlimited dimensions need the netCDF-4 format asked for above. Neither the number of
    // points nor that of lines is known until the last line is appended.
    check(nc_def_dim(id_, "point", NC_UNLIMITED, &pointDim), "define the points of");
    check(nc_def_dim(id_, "line", NC_UNLIMITED, &lineDim), "define the lines of");
    lineDim_ = lineDim;
    // An empty value leaves the attribute out altogether.
    auto text = [&](int var, const char* name, const std::string& value) {
        if (!value.empty()) check(nc_put_att_text(id_, var, name, value.size(), value.c_str()), "describe");
    };
    // Lines of 3 and 5 points are stored as line_index 0, 3 and line_count 3, 5. The
    // sample_dimension attribute on the counts is what the reader looks for to recognise this
    // layout.
    check(nc_def_var(id_, "line_index", NC_INT64, 1, &lineDim, &indexVar_), "define the line index of");
    text(indexVar_, "long_name", "index of the line's first point");
    check(nc_def_var(id_, "line_count", NC_INT64, 1, &lineDim, &countVar_), "define the line counts of");
    text(countVar_, "long_name", "number of points in the line");
    text(countVar_, "sample_dimension", "point");
    for (int var : {indexVar_, countVar_}) check(nc_def_var_chunking(id_, var, NC_CHUNKED, &kLineChunk), "chunk");
    for (const NetcdfChannel& c : channels_) {
        int var = -1;
        const nc_type type = typeOf(c);
        // Defined in the order of channels_, so that vars_[c] is the variable of channels_[c]; the
        // flushes index both with the same number.
        check(nc_def_var(id_, c.name.c_str(), type, 1, &pointDim, &var), ("define '" + c.name + "' in").c_str());
        check(nc_def_var_chunking(id_, var, NC_CHUNKED, &kPointChunk), "chunk");
        // The library's cache would hold many chunks of each variable;
        // points are written in order, whole chunks but for the last.
        check(nc_set_var_chunk_cache(id_, var, 2 * kPointChunk * sizeof(double), 7, 0.75f), "chunk");
        // The attribute for readers; the library fills nothing.
        check(nc_put_att_double(id_, var, "_FillValue", type, 1, &c.fill), "set the fill value in");
        text(var, "units", c.units);
        text(var, "long_name", c.longName);
        vars_.push_back(var);
    }
    text(NC_GLOBAL, "Conventions", "CF-1.8, ACDD-1.3");
    text(NC_GLOBAL, "featureType", "trajectory");
    text(NC_GLOBAL, "date_created", isoNow());
    // The caller's attributes come last, so one named like an attribute above replaces it.
    for (const auto& [name, value] : attributes) text(NC_GLOBAL, name.c_str(), value);
    // Ends define mode; from here on data can be written, and writeNames() has to enter define
    // mode again. If the file cannot be opened a second time below, sync_ stays null and the
    // writer goes on without background syncing.
    check(nc_enddef(id_), "define");
    // A descriptor of its own: the library's is its own.
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0)
        sync_ = std::make_unique<BackgroundSync>(fd, true);
}

// Closes the file but flushes nothing: without close(), points and lines still pending are dropped
// and no line names are written. It does not throw, so it can run while an error unwinds. The
// inner scope gives the lock back before sync_ is taken down.
NetcdfLineWriter::~NetcdfLineWriter()
{
    {
        const std::lock_guard lock(libraryMutex);
        if (id_ >= 0) nc_close(id_);
    }
    sync_.reset();
}

// Takes no lock itself, so it can wrap a call made under libraryMutex. The text in `what` is
// completed by the path, as in "cannot create 'a.nc': ...".
void NetcdfLineWriter::check(int status, const char* what) const
{
    if (status != NC_NOERR)
        throw WriteError(std::string("cannot ") + what + " " + quoted(path_) + ": " + nc_strerror(status));
}

void NetcdfLineWriter::writeLine(std::string_view name, std::span<const std::span<const double>> values)
{
    if (from_) throw std::invalid_argument("NetcdfLineWriter: channels are copied; name the reader's line");
    if (values.size() != channels_.size()) throw std::invalid_argument("NetcdfLineWriter: one span per channel");
    // The first channel sets the line's length, and appendPoints() refuses the others if they
    // differ.
    appendPoints(name, values.empty() ? 0 : values[0].size(), values);
}

// source[c] is the reader's channel to copy into channel c, or negative where the caller will give
// the values. Types must be equal because the values are moved as raw bytes. The reader is kept by
// pointer, not copied, and is used at each flush.
void NetcdfLineWriter::copyFrom(const NetcdfLineReader& reader, std::vector<long> source)
{
    if (source.size() != channels_.size() || points_ > 0)
        throw std::invalid_argument("NetcdfLineWriter: a source per channel, before the first line");
    for (std::size_t c = 0; c < source.size(); ++c) {
        if (source[c] < 0) continue;
        if (source[c] >= static_cast<long>(reader.channels().size()) ||
            typeOf(reader.channels()[static_cast<std::size_t>(source[c])]) != typeOf(channels_[c]))
            throw std::invalid_argument("NetcdfLineWriter: no channel of this type to copy");
    }
    from_ = &reader;
    source_ = std::move(source);
    given_.clear();
    // With a source of {2, -1, 0}, given_ is {1}: writeLine() then takes one span, which goes to
    // channel 1. From here on pending_ is indexed by position in given_, not by channel.
    for (std::size_t c = 0; c < source_.size(); ++c)
        if (source_[c] < 0) given_.push_back(c);
}

void NetcdfLineWriter::writeLine(std::string_view name, std::size_t line,
                                 std::span<const std::span<const double>> values)
{
    if (!from_) throw std::invalid_argument("NetcdfLineWriter: no channels are copied");
    if (values.size() != given_.size()) throw std::invalid_argument("NetcdfLineWriter: one span per given channel");
    // The name is checked as well as the number, so that a caller whose numbering has slipped gets
    // an error instead of another line's values.
    if (line >= from_->lineCount() || from_->lineName(line) != name)
        throw std::invalid_argument("NetcdfLineWriter: not the reader's line " + std::to_string(line));
    const std::size_t n = from_->lineSize(line);
    const std::uint64_t from = from_->first_[line];
    // A line that continues the last run in both files lengthens it. After a run of 50 points from
    // 100 to 0, a line that starts at 150 and goes to 50 makes one run of 100, so copyPoints()
    // needs one read and one write per channel. This must come before appendPoints(), which moves
    // points_ on and may flush the runs.
    if (!copies_.empty() && copies_.back().to + copies_.back().count == points_ &&
        copies_.back().from + copies_.back().count == from)
        copies_.back().count += n;
    else if (n > 0)
        copies_.push_back({points_, from, n});
    appendPoints(name, n, values);
}

void NetcdfLineWriter::appendPoints(std::string_view name, std::size_t n,
                                    std::span<const std::span<const double>> values)
{
    // Checked before anything is stored, so that the pending channels stay equally long;
    // flushPoints() takes the same count from each.
    for (const std::span<const double>& v : values)
        if (v.size() != n) throw std::invalid_argument("NetcdfLineWriter: channels of one length");
    // Short lines are gathered into slabs of whole chunks: a write per
    // line and variable would cost the library more than the values.
    if (pending_.empty()) pending_.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        // While channels are copied, position k counts the given channels alone, and given_ turns
        // it into the channel's own number.
        const NetcdfChannel& channel = channels_[from_ ? given_[k] : k];
        std::vector<double>& to = pending_[k];
        const std::size_t at = to.size();
        to.insert(to.end(), values[k].begin(), values[k].end());
        // A value beyond a float channel's range is none, like a result
        // that overflowed.
        const double limit = typeOf(channel) == NC_FLOAT ? std::numeric_limits<float>::max() : HUGE_VAL;
        // Starts at the first value just added, as earlier ones are done. In a double channel
        // infinity is not above the limit and is kept, while a float channel turns it into the
        // fill value.
        for (std::size_t i = at; i < to.size(); ++i)
            if (std::isnan(to[i]) || std::fabs(to[i]) > limit) to[i] = channel.fill;
    }
    lineNames_.emplace_back(name);
    // Taken before points_ grows, so that it is the index of the line's own first point.
    lineFirsts_.push_back(static_cast<long long>(points_));
    lineCounts_.push_back(static_cast<long long>(n));
    points_ += n;
    // Tested after the whole line is in, so a long line can bring far more than the 262144 points
    // of four chunks; flushPoints() then writes all the whole chunks there are.
    if (points_ - written_ >= kFlushChunks * kPointChunk) flushPoints(false);
    if (lineNames_.size() >= kLineChunk) flushLines();
}

// With 300000 points gathered and none written, `end` is 262144 and the other 37856 stay pending.
// Only the last call, with `all` set, writes a partial chunk.
void NetcdfLineWriter::flushPoints(bool all)
{
    // written_ is always on a chunk's boundary until the last write.
    const std::uint64_t end = all ? points_ : points_ / kPointChunk * kPointChunk;
    if (end <= written_) return;
    // The first pending value of each channel is point written_, so the first `count` values are
    // the ones to write.
    const std::size_t start = static_cast<std::size_t>(written_), count = static_cast<std::size_t>(end - written_);
    // Float channels are made floats here, beside the other threads' work:
    // the library would convert them holding its lock. The same rounding.
    floats_.resize(pending_.size());
    for (std::size_t k = 0; k < pending_.size(); ++k) {
        if (typeOf(channels_[from_ ? given_[k] : k]) != NC_FLOAT) continue;
        floats_[k].resize(count);
        for (std::size_t i = 0; i < count; ++i) floats_[k][i] = static_cast<float>(pending_[k][i]);
    }
    // The lock is taken per call, so that readers on other threads get
    // their turns between the writer's.
    for (std::size_t k = 0; k < pending_.size(); ++k) {
        const int var = vars_[from_ ? given_[k] : k];
        const std::lock_guard lock(libraryMutex);
        if (typeOf(channels_[from_ ? given_[k] : k]) == NC_FLOAT)
            check(nc_put_vara_float(id_, var, &start, &count, floats_[k].data()), "write");
        else
            check(nc_put_vara_double(id_, var, &start, &count, pending_[k].data()), "write");
    }
    // The copied channels are brought up to the same point before written_ moves. With filling
    // turned off, any stretch left out would hold undefined values.
    if (from_) copyPoints(end);
    for (std::vector<double>& p : pending_) p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(count));
    written_ = end;
    // With 4 channels the limit of 8388608 values is reached after 2097152 points, which is eight
    // flushes of four chunks.
    if ((written_ - syncedAt_) * channels_.size() >= kSyncValues && sync_) {
        sync_->ask();
        syncedAt_ = written_;
    }
}

void NetcdfLineWriter::copyPoints(std::uint64_t end)
{
    // The copied channels' points before `end`, run by run, as the reader
    // holds them: no conversion either way.
    std::size_t done = 0;
    // Runs are in the order of their place in the output, so the first one at or past `end`
    // finishes the loop.
    for (CopyRun& run : copies_) {
        if (run.to >= end) break;
        // A run may be cut at `end`. One that goes to 262000 with 1000 points is copied up to
        // 262144, which is 144 points; the other 856 wait for the next flush.
        const std::size_t count = static_cast<std::size_t>(std::min(end, run.to + run.count) - run.to);
        const std::size_t to = static_cast<std::size_t>(run.to), from = static_cast<std::size_t>(run.from);
        for (std::size_t c = 0; c < source_.size(); ++c) {
            if (source_[c] < 0) continue;
            const int var = from_->vars_[static_cast<std::size_t>(source_[c])];
            int status = NC_NOERR;
            {
                // Reading and writing lock separately, so other threads can get a turn between the
                // two.
                const std::lock_guard lock(libraryMutex);
                nc_type type = NC_NAT;
                std::size_t size = 0;
                nc_inq_vartype(from_->id_, var, &type);
                check(nc_inq_type(from_->id_, type, nullptr, &size), "copy into");
                // Sized in bytes from the stored type, which is the output's type too, as
                // copyFrom() checked.
                copyBuffer_.resize(count * size);
                status = nc_get_vara(from_->id_, var, &from, &count, copyBuffer_.data());
            }
            // A failed read is the input's fault and is reported with the reader's path; check()
            // would blame the output file.
            if (status != NC_NOERR)
                throw InputError("cannot read '" + from_->channels_[static_cast<std::size_t>(source_[c])].name +
                                 "' of " + quoted(from_->path_) + ": " + nc_strerror(status));
            const std::lock_guard lock(libraryMutex);
            check(nc_put_vara(id_, vars_[c], &to, &count, copyBuffer_.data()), "write");
        }
        // Moved on only after all the channels are copied, since each of them uses the same run.
        // What is left of a cut run keeps its two places in step.
        run.to += count;
        run.from += count;
        run.count -= count;
        if (run.count == 0) ++done;
    }
    // Only the last run handled can have points left, so the finished ones are all at the front.
    copies_.erase(copies_.begin(), copies_.begin() + static_cast<std::ptrdiff_t>(done));
}

void NetcdfLineWriter::flushLines()
{
    const std::size_t count = lineNames_.size();
    if (count == 0) return;
    // The names are joined in memory until close(), with the end of each one noted: "10" and "L2"
    // give "10L2" with ends 2 and 4. The longest is tracked here because it becomes the width of
    // the name array.
    for (const std::string& n : lineNames_) {
        names_ += n;
        nameEnds_.push_back(names_.size());
        longestName_ = std::max(longestName_, n.size());
    }
    const std::lock_guard lock(libraryMutex);
    const std::size_t start = lines_;
    check(nc_put_vara_longlong(id_, indexVar_, &start, &count, lineFirsts_.data()), "write");
    check(nc_put_vara_longlong(id_, countVar_, &start, &count, lineCounts_.data()), "write");
    // lines_ counts the lines already in the file and is where the next slab starts.
    lines_ += count;
    lineNames_.clear();
    lineFirsts_.clear();
    lineCounts_.clear();
}

// Runs once, from close(), which holds the lock; flushLines() must have run before it, or the last
// names would be missing.
void NetcdfLineWriter::writeNames()
{
    // The names as a character array, as wide as the longest, defined once
    // that is known: HDF5 stores a string variable's every value on a heap
    // of its own, at ~4.5 us a name, where a character array is a slab.
    // Readers take it as strings by its _Encoding.
    check(nc_redef(id_), "define the line names of");
    int widthDim = -1, var = -1;
    // At least 1, because a dimension defined with length 0 would be an unlimited one.
    const std::size_t width = std::max<std::size_t>(longestName_, 1);
    check(nc_def_dim(id_, "line_name_length", width, &widthDim), "define the line names of");
    const int dims[] = {lineDim_, widthDim};
    check(nc_def_var(id_, "line", NC_CHAR, 2, dims, &var), "define the line names of");
    const std::size_t chunk[] = {kLineChunk, width};
    check(nc_def_var_chunking(id_, var, NC_CHUNKED, chunk), "chunk");
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"long_name", "line name"},
                                      {"cf_role", "trajectory_id"},
                                      {"_Encoding", "utf-8"}})
        check(nc_put_att_text(id_, var, name, std::strlen(value), value), "describe");
    check(nc_enddef(id_), "define the line names of");
    std::vector<char> slab;
    for (std::size_t first = 0; first < nameEnds_.size(); first += kLineChunk) {
        const std::size_t count = std::min(kLineChunk, nameEnds_.size() - first);
        // Cleared for each slab, so that shorter names are padded with NULs and nothing of the
        // previous slab shows through.
        slab.assign(count * width, '\0');
        for (std::size_t k = 0; k < count; ++k) {
            // A name begins where the one before it ends, also across slabs; the very first begins
            // at 0.
            const std::size_t begin = first + k == 0 ? 0 : nameEnds_[first + k - 1], end = nameEnds_[first + k];
            std::memcpy(slab.data() + k * width, names_.data() + begin, end - begin);
        }
        const std::size_t start[] = {first, 0}, counts[] = {count, width};
        check(nc_put_vara_text(id_, var, start, counts, slab.data()), "write");
    }
}

void NetcdfLineWriter::close()
{
    // A second call does nothing.
    if (id_ < 0) return;
    flushPoints(true);
    flushLines();
    {
        const std::lock_guard lock(libraryMutex);
        writeNames();
        const int id = id_;
        // Cleared before closing, so that the destructor does not close the same id again if
        // nc_close fails.
        id_ = -1;
        check(nc_close(id), "write");
    }
    // Comes after nc_close, because the library may still write cached data while it closes. A
    // result other than 0 is taken as an errno value.
    const int error = sync_ ? sync_->finish() : 0;
    sync_.reset();
    if (error != 0) throw WriteError("cannot write " + quoted(path_) + ": " + std::strerror(error));
}

NetcdfLineReader::NetcdfLineReader(const std::string& path) : path_(path)
{
    // Held throughout the constructor; fail() and the two index functions called from here
    // therefore do not lock.
    const std::lock_guard lock(libraryMutex);
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id_);
    if (status != NC_NOERR) {
        id_ = -1;
        fail(nc_strerror(status));
    }
    int count = 0;
    nc_inq_nvars(id_, &count);
    // The ragged array: a count variable naming its sample dimension.
    int countVar = -1, indexVar = -1, nameVar = -1, lineDim = -1, perPointLine = -1;
    // The first one-dimensional variable with a sample_dimension attribute decides. Its own
    // dimension is that of the lines, and the one it names is that of the points.
    for (int v = 0; v < count; ++v) {
        int dims = 0;
        nc_inq_varndims(id_, v, &dims);
        if (dims != 1) continue;
        const std::string sample = textAttribute(id_, v, "sample_dimension");
        if (sample.empty()) continue;
        if (nc_inq_dimid(id_, sample.c_str(), &pointDim_) != NC_NOERR)
            fail("variable '" + variableName(id_, v) + "' names a sample dimension '" + sample + "' it does not have");
        countVar = v;
        nc_inq_vardimid(id_, v, &lineDim);
        break;
    }
    const std::string lineNames[] = {"line", "flight_line", "line_number", "line_name"};
    for (int v = 0; v < count; ++v) {
        int dims = 0, dim[2] = {-1, -1};
        nc_type type = NC_NAT;
        nc_inq_varndims(id_, v, &dims);
        nc_inq_vartype(id_, v, &type);
        // Names as characters: a second dimension, the names' width.
        if (dims != 1 && !(dims == 2 && type == NC_CHAR && countVar >= 0)) continue;
        nc_inq_vardimid(id_, v, dim);
        const std::string name = variableName(id_, v);
        if (dims == 2) {
            // The first dimension has to be that of the counts, so that row k of the characters is
            // the name of line k.
            if (dim[0] == lineDim && nameVar < 0 &&
                std::find(std::begin(lineNames), std::end(lineNames), name) != std::end(lineNames))
                nameVar = v;
            continue;
        }
        if (countVar >= 0 && dim[0] == lineDim) {
            // The index variable is optional; without it the lines are taken to follow one
            // another.
            if (name == "line_index" || name == "index_line") indexVar = v;
            if (std::find(std::begin(lineNames), std::end(lineNames), name) != std::end(lineNames) && nameVar < 0)
                nameVar = v;
        }
        // Without counts, a variable that gives the line for each point serves instead, and its
        // dimension becomes that of the points.
        if (countVar < 0 && perPointLine < 0 &&
            std::find(std::begin(lineNames), std::end(lineNames), name) != std::end(lineNames)) {
            perPointLine = v;
            pointDim_ = dim[0];
        }
    }
    if (pointDim_ < 0)
        fail("it has neither a line count variable with a sample_dimension attribute nor a line variable");
    std::size_t points = 0;
    nc_inq_dimlen(id_, pointDim_, &points);
    points_ = points;
    if (countVar >= 0)
        indexFromRaggedArray(countVar, indexVar, nameVar, lineDim);
    else
        indexFromLineVariable(perPointLine);
    for (int v = 0; v < count; ++v) {
        int dims = 0, dim = -1;
        nc_type type = NC_NAT;
        nc_inq_varndims(id_, v, &dims);
        // The per-point line variable is left out of the channels, as its values are already in
        // the line index.
        if (dims != 1 || v == perPointLine) continue;
        nc_inq_vardimid(id_, v, &dim);
        nc_inq_vartype(id_, v, &type);
        if (dim != pointDim_ || !numeric(type)) continue;
        NetcdfChannel c;
        c.name = variableName(id_, v);
        c.units = textAttribute(id_, v, "units");
        c.longName = textAttribute(id_, v, "long_name");
        c.fill = fillOf(id_, v, type);
        c.type = type;
        // Room for two of the variable's chunks: lines are read in order,
        // and a chunk holds many of them.
        int storage = NC_CONTIGUOUS;
        std::size_t chunk = 0;
        // At least 1 MiB, which is just two chunks of 65536 doubles; larger chunks get a larger
        // cache. A cache too small for a chunk would have it read again for each run of lines in
        // it.
        if (nc_inq_var_chunking(id_, v, &storage, &chunk) == NC_NOERR && storage == NC_CHUNKED)
            nc_set_var_chunk_cache(id_, v, std::max<std::size_t>(std::size_t(1) << 20, 2 * chunk * sizeof(double)), 31,
                                   0.75f);
        channels_.push_back(std::move(c));
        // Pushed together with the channel, so that vars_[c] belongs to channels_[c].
        vars_.push_back(v);
    }
    int globals = 0;
    nc_inq_natts(id_, &globals);
    for (int a = 0; a < globals; ++a) {
        char name[NC_MAX_NAME + 1] = {};
        if (nc_inq_attname(id_, NC_GLOBAL, a, name) != NC_NOERR) continue;
        nc_type type = NC_NAT;
        nc_inq_atttype(id_, NC_GLOBAL, name, &type);
        // Text attributes alone are kept; numeric ones are passed over.
        if (type == NC_CHAR) attributes_[name] = textAttribute(id_, NC_GLOBAL, name);
    }
}

NetcdfLineReader::~NetcdfLineReader()
{
    const std::lock_guard lock(libraryMutex);
    if (id_ >= 0) nc_close(id_);
}

// Does not return: the callers go on as if what they tested held.
void NetcdfLineReader::fail(const std::string& why) const
{
    throw InputError("cannot read " + quoted(path_) + " as netCDF line data: " + why);
}

void NetcdfLineReader::indexFromRaggedArray(int countVar, int indexVar, int nameVar, int lineDim)
{
    std::size_t lines = 0;
    nc_inq_dimlen(id_, lineDim, &lines);
    std::vector<long long> counts(lines), firsts(lines);
    if (lines > 0 && nc_get_var_longlong(id_, countVar, counts.data()) != NC_NOERR)
        fail("its line counts are unreadable");
    if (indexVar >= 0 && lines > 0 && nc_get_var_longlong(id_, indexVar, firsts.data()) != NC_NOERR)
        fail("its line index is unreadable");
    std::uint64_t next = 0;
    for (std::size_t k = 0; k < lines; ++k) {
        // Without an index, counts of 3 and 5 give first points 0 and 3. With one, lines may lie
        // in any order, and read() follows whatever it says.
        const long long first = indexVar >= 0 ? firsts[k] : static_cast<long long>(next);
        // The signs are tested before the casts. Two values that are not negative add up to less
        // than 2^64, so the sum cannot wrap round and slip under points_.
        if (counts[k] < 0 || first < 0 ||
            static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(counts[k]) > points_)
            fail("line " + std::to_string(k + 1) + " reaches beyond its " + std::to_string(points_) + " points");
        first_.push_back(static_cast<std::uint64_t>(first));
        count_.push_back(static_cast<std::uint64_t>(counts[k]));
        next = first_.back() + count_.back();
    }
    names_.resize(lines);
    // Lines without names are numbered from 1.
    if (nameVar < 0 || lines == 0) {
        for (std::size_t k = 0; k < lines; ++k) names_[k] = std::to_string(k + 1);
        return;
    }
    nc_type type = NC_NAT;
    nc_inq_vartype(id_, nameVar, &type);
    int dims = 0;
    nc_inq_varndims(id_, nameVar, &dims);
    if (type == NC_CHAR && dims == 2) {
        int dim[2] = {-1, -1};
        nc_inq_vardimid(id_, nameVar, dim);
        std::size_t width = 0;
        nc_inq_dimlen(id_, dim[1], &width);
        std::vector<char> text(lines * width);
        if (!text.empty() && nc_get_var_text(id_, nameVar, text.data()) != NC_NOERR)
            fail("its line names are unreadable");
        for (std::size_t k = 0; k < lines; ++k) {
            // Padded with NULs (or blanks, as some writers do).
            std::string_view n(text.data() + k * width, width);
            // With no NUL the name fills the whole width and is kept whole. For a width of 5,
            // "L10" followed by two NULs or by two blanks gives "L10".
            n = n.substr(0, n.find('\0'));
            while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
            names_[k] = n;
        }
    } else if (type == NC_STRING) {
        std::vector<char*> texts(lines, nullptr);
        if (nc_get_var_string(id_, nameVar, texts.data()) != NC_NOERR) fail("its line names are unreadable");
        for (std::size_t k = 0; k < lines; ++k) names_[k] = texts[k] ? texts[k] : "";
        // The library allocated these strings, so they are copied into names_ first and then
        // handed back to it.
        nc_free_string(lines, texts.data());
    } else if (numeric(type)) {
        std::vector<double> numbers(lines);
        if (nc_get_var_double(id_, nameVar, numbers.data()) != NC_NOERR) fail("its line numbers are unreadable");
        for (std::size_t k = 0; k < lines; ++k) names_[k] = numberName(numbers[k]);
    } else {
        fail("its line variable '" + variableName(id_, nameVar) + "' holds neither names nor numbers");
    }
}

void NetcdfLineReader::indexFromLineVariable(int lineVar)
{
    nc_type type = NC_NAT;
    nc_inq_vartype(id_, lineVar, &type);
    if (!numeric(type) && type != NC_STRING) fail("its line variable holds neither names nor numbers");
    // Read in slabs: each change of the value starts a line.
    std::unordered_set<std::string> seen;
    // Lives outside the slab loop, so that a line running over a slab's end goes on in the next
    // one.
    std::string current;
    for (std::uint64_t at = 0; at < points_; at += kPointChunk) {
        const std::size_t start = at, count = std::min<std::uint64_t>(kPointChunk, points_ - at);
        std::vector<std::string> texts(count);
        if (type == NC_STRING) {
            std::vector<char*> p(count, nullptr);
            if (nc_get_vara_string(id_, lineVar, &start, &count, p.data()) != NC_NOERR)
                fail("its line variable is unreadable");
            for (std::size_t j = 0; j < count; ++j) texts[j] = p[j] ? p[j] : "";
            nc_free_string(count, p.data());
        } else {
            std::vector<double> v(count);
            if (nc_get_vara_double(id_, lineVar, &start, &count, v.data()) != NC_NOERR)
                fail("its line variable is unreadable");
            for (std::size_t j = 0; j < count; ++j) texts[j] = numberName(v[j]);
        }
        for (std::size_t j = 0; j < count; ++j) {
            // The test for an empty index is needed for a first point whose name is empty: it
            // would equal the initial `current` and count up a line that does not exist.
            if (!first_.empty() && texts[j] == current) {
                ++count_.back();
                continue;
            }
            // A name that comes back after another line is an error: 10, 10, 20, 10 fails at point
            // 4, counted from 1. A line is held as one first point and one count, which cannot
            // describe two stretches.
            if (!seen.insert(texts[j]).second)
                fail("the points of line '" + texts[j] + "' are apart (point " + std::to_string(at + j + 1) +
                     "); each line's points must follow one another");
            current = texts[j];
            names_.push_back(current);
            first_.push_back(at + j);
            count_.push_back(1);
        }
    }
}

long NetcdfLineReader::find(std::string_view name) const
{
    for (std::size_t c = 0; c < channels_.size(); ++c)
        if (channels_[c].name == name) return static_cast<long>(c);
    // A negative result is also what copyFrom() takes as "not copied".
    return -1;
}

void NetcdfLineReader::read(std::size_t k, std::size_t c, std::vector<double>& out) const { read(k, k + 1, c, out); }

// Replaces what is in `out` with channel c of lines first to end - 1, one after another; the
// caller splits them by their sizes. It changes nothing in the reader, so threads may share one as
// long as each has its own `out`.
void NetcdfLineReader::read(std::size_t first, std::size_t end, std::size_t c, std::vector<double>& out) const
{
    out.clear();
    for (std::size_t k = first; k < end;) {
        // A run of lines whose points follow one another: one call.
        std::size_t stop = k + 1;
        while (stop < end && first_[stop] == first_[stop - 1] + count_[stop - 1]) ++stop;
        // Lines at 0 and 3 with 3 and 5 points are read as one stretch of 8 from 0.
        const std::size_t start = first_[k], count = first_[stop - 1] + count_[stop - 1] - first_[k];
        const std::size_t at = out.size();
        out.resize(at + count);
        // Floats are read as they are and made doubles after, beside the
        // other threads' work: the library would convert them holding its
        // lock. They are read into the upper half of the doubles' room, so
        // that a long line needs no second buffer, and made doubles from
        // the first on: double i ends where float i + 1 begins at the
        // earliest.
        const bool floats = typeOf(channels_[c]) == NC_FLOAT;
        // Taken after the resize, which may move the buffer.
        double* to = out.data() + at;
        // For 4 floats the doubles' room is 32 bytes and the floats lie in bytes 16 to 31. Double
        // 0 goes to bytes 0 to 7, and double 3 to bytes 24 to 31, over float 3, which has by then
        // been copied to `f`. Going backwards would overwrite floats not yet read.
        unsigned char* const raw = reinterpret_cast<unsigned char*>(to) + count * sizeof(float);
        // A run of empty lines has nothing to read and may start right at the end of the points.
        if (count > 0) {
            const std::lock_guard lock(libraryMutex);
            const int status = floats ? nc_get_vara(id_, vars_[c], &start, &count, raw)
                                      : nc_get_vara_double(id_, vars_[c], &start, &count, to);
            if (status != NC_NOERR)
                fail((stop - k == 1 ? "line '" + names_[k] : "lines '" + names_[k] + "' to '" + names_[stop - 1]) +
                     "' of '" + channels_[c].name + "': " + nc_strerror(status));
        }
        // The fill value read as NaN, in the same pass (branch-free, so that
        // it vectorizes).
        const double fill = channels_[c].fill, gap = std::nan("");
        if (floats) {
            for (std::size_t i = 0; i < count; ++i) {
                float f = 0.0f;
                std::memcpy(&f, raw + i * sizeof(float), sizeof f);
                const double v = f;
                to[i] = v == fill ? gap : v;
            }
        } else {
            // A fill value that is itself NaN equals nothing, but the values stored with it are
            // NaN already.
            for (std::size_t i = 0; i < count; ++i) to[i] = to[i] == fill ? gap : to[i];
        }
        k = stop;
    }
}

}  // namespace brisandel
