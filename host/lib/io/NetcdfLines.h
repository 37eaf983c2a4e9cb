// Line data in netCDF (netCDF-C through libnetcdf), in the layout survey
// archives publish airborne and ground line data in: one dimension of points,
// the lines as a contiguous ragged array over it (per line its name, its
// first point and its number of points), and the coordinates and channels as
// variables along the points, each with its units and fill value.
//
// Written as netCDF-4 (HDF5: both dimensions unlimited; the line names a
// character array, read by their _Encoding as strings) with CF-1.8 (featureType "trajectory", the count
// variable's sample_dimension) and ACDD-1.3 global attributes. Read: the
// same layout, or lines told apart by a line variable along the points (a
// number or a name per point, each line's points together). Both go line by
// line, in slabs, so that memory holds one line, not the survey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisandel {

class BackgroundSync;

class NetcdfLineReader;

struct NetcdfChannel {
    std::string name;
    std::string units;     // "" when the variable has none
    std::string longName;  // "" when none
    double fill = -99999.0;
    // The variable's netCDF type (an nc_type: NC_FLOAT, NC_SHORT, ...), kept
    // by a writer; 0: doubles.
    int type = 0;
};

class NetcdfLineWriter {
public:
    // Creates path (replacing a file there) with these channels and the
    // global attributes given (title, summary, history, ...) beside the
    // conventions'. Throws WriteError.
    NetcdfLineWriter(const std::string& path, std::vector<NetcdfChannel> channels,
                     const std::map<std::string, std::string>& attributes = {});
    ~NetcdfLineWriter();
    NetcdfLineWriter(const NetcdfLineWriter&) = delete;
    NetcdfLineWriter& operator=(const NetcdfLineWriter&) = delete;

    // Appends one line: values[c] for channel c, all of the same length;
    // NaN is written as the channel's fill value, each value in its
    // channel's type. Lines are gathered and written in slabs of whole
    // chunks; the file goes to the disk as it grows, beside the work. May
    // run beside readers on other threads.
    void writeLine(std::string_view name, std::span<const std::span<const double>> values);

    // Channels copied unchanged from another file's variables, as slabs of
    // its own type (a channel's type and fill value should be the
    // reader's): source[c] is the reader's channel for channel c, -1 for
    // one writeLine gives. Before the first line; the reader outlives the
    // writer.
    void copyFrom(const NetcdfLineReader& reader, std::vector<long> source);
    // Appends the reader's line `line`: its copied channels' values from the
    // reader, values[k] for the k-th channel that is not copied. Throws
    // std::invalid_argument when the name or the length is not that line's.
    void writeLine(std::string_view name, std::size_t line, std::span<const std::span<const double>> values);

    // Writes what is gathered and closes the file; throws WriteError when
    // that fails.
    void close();

private:
    void check(int status, const char* what) const;

    std::string path_;
    std::vector<NetcdfChannel> channels_;
    int id_ = -1;
    int lineDim_ = -1, indexVar_ = -1, countVar_ = -1;
    // Writes the whole chunks gathered (all with `all`).
    void flushPoints(bool all);
    void flushLines();
    std::unique_ptr<BackgroundSync> sync_;
    std::uint64_t syncedAt_ = 0;  // points written when the last sync was asked for

    std::vector<int> vars_;
    std::size_t lines_ = 0;      // lines written to the file
    std::uint64_t points_ = 0;   // points given, written or not
    std::uint64_t written_ = 0;  // points written to the file
    // What writeLine gathered and the file has not yet: the points of each
    // channel, fill values in place of NaN, and the lines' index.
    std::vector<std::vector<double>> pending_;
    std::vector<std::vector<float>> floats_;  // a float channel's pending points as written
    std::vector<std::string> lineNames_;
    // Every line's name, one after another, written at the end.
    std::string names_;
    std::vector<std::size_t> nameEnds_;
    std::size_t longestName_ = 0;
    void writeNames();
    std::vector<long long> lineFirsts_, lineCounts_;

    const NetcdfLineReader* from_ = nullptr;
    std::vector<long> source_;        // per channel: the reader's channel copied, or -1
    std::vector<std::size_t> given_;  // the channels writeLine gives, in order
    // The points gathered of copied channels, in runs: to the file's points
    // from `to` on, from the reader's from `from` on.
    struct CopyRun {
        std::uint64_t to = 0, from = 0, count = 0;
    };
    std::vector<CopyRun> copies_;
    std::vector<unsigned char> copyBuffer_;
    void copyPoints(std::uint64_t end);
    void appendPoints(std::string_view name, std::size_t n, std::span<const std::span<const double>> values);
};

class NetcdfLineReader {
public:
    // Opens path and reads its line index; throws InputError naming the
    // file and what is missing.
    explicit NetcdfLineReader(const std::string& path);
    ~NetcdfLineReader();
    NetcdfLineReader(const NetcdfLineReader&) = delete;
    NetcdfLineReader& operator=(const NetcdfLineReader&) = delete;

    // Every numeric variable along the points but the line's own.
    const std::vector<NetcdfChannel>& channels() const { return channels_; }
    long find(std::string_view name) const;
    // The file's global text attributes (title, history, ...).
    const std::map<std::string, std::string>& attributes() const { return attributes_; }
    std::size_t lineCount() const { return first_.size(); }
    const std::string& lineName(std::size_t k) const { return names_[k]; }
    std::size_t lineSize(std::size_t k) const { return static_cast<std::size_t>(count_[k]); }
    // Line k's values of channel c, the fill value read as NaN. Safe on
    // several threads at once, and beside a writer on another thread (the
    // library is not: its calls take turns, process-wide, and only they).
    void read(std::size_t k, std::size_t c, std::vector<double>& out) const;
    // Lines [first, end) of channel c one after another, with one call to
    // the library where their points follow one another in the file.
    void read(std::size_t first, std::size_t end, std::size_t c, std::vector<double>& out) const;

private:
    friend class NetcdfLineWriter;  // copies slabs of the variables as they are
    [[noreturn]] void fail(const std::string& why) const;
    void indexFromRaggedArray(int countVar, int indexVar, int nameVar, int lineDim);
    void indexFromLineVariable(int lineVar);

    std::string path_;
    int id_ = -1;
    int pointDim_ = -1;
    std::uint64_t points_ = 0;
    std::vector<NetcdfChannel> channels_;
    std::map<std::string, std::string> attributes_;
    std::vector<int> vars_;
    std::vector<std::uint64_t> first_, count_;
    std::vector<std::string> names_;
};

}  // namespace brisandel
