// A survey opened for a run, by every command and face alike: the file (or
// standard input) read in the format the registry gives its extension or
// the name asked for, its lines indexed (LineSource, LineIndex) or kept in
// memory by a reader of the caller's (a LineStore), the channels the run
// uses chosen once (the line, the coordinates, the value), and what the
// format has to say of how it was read.
#pragma once

#include "core/LineInput.h"
#include "LineFormat.h"
#include "LineSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisandel {

// How every face chooses a survey's columns from its channels' names (a
// file's, a table's in memory), so that a name picks the same column and
// fails in the same words everywhere. A column a setting names matches
// exactly before it matches in case only, "#N" is the N-th; throws
// InputError naming the setting when none or several answer.
long namedColumn(const std::vector<std::string>& names, const std::string& source, const std::string& name,
                 const char* setting);
// The coordinates: the named ones, else x/easting and y/northing, else
// longitude and latitude (geographic); -1 where there are none. Checks
// that line, x and y are columns of their own.
struct CoordinateColumns {
    long x = -1, y = -1;
    bool geographic = false;
};
CoordinateColumns chooseCoordinates(const std::vector<std::string>& names, long lineColumn, const InputOptions& options,
                                    const std::string& source);
// The value column: the named one, else the first numeric column that is
// no coordinate or line column (numeric: per column, called only then).
long chooseValueColumn(const std::vector<std::string>& names, const std::function<std::vector<bool>()>& numeric,
                       long lineColumn, const CoordinateColumns& xy, const InputOptions& options,
                       const std::string& source);

class SurveyReader {
public:
    // Opens options.path ("-": standard input) with the reader of the
    // format named by `format` (a registry entry's name, any case), else
    // by the path's extension; or with `reader`, a reader of the caller's
    // (lines in memory), which options.path then names in messages. Chooses
    // the channels as options ask, indexes a file on up to `threads`
    // threads and reads the first line. Throws InputError.
    SurveyReader(const InputOptions& options, unsigned threads, std::unique_ptr<FormatReader> reader = nullptr,
                 const std::string& format = {});
    SurveyReader(const SurveyReader&) = delete;
    SurveyReader& operator=(const SurveyReader&) = delete;

    // The reader the options ask for: nodata and the decimal notation set.
    // format: as for the constructor. Throws InputError for a name no
    // format has.
    static std::unique_ptr<FormatReader> readerFor(const InputOptions& options, const std::string& format = {});

    const std::string& path() const { return path_; }              // as given; "-": standard input
    const std::string& source() const { return lines_.source(); }  // "standard input" for "-"
    const FormatReader& format() const { return lines_.format(); }
    const std::vector<Channel>& channels() const { return lines_.channels(); }
    // What the format says of how the file was read (FormatReader::notes).
    std::vector<std::string> notes() const { return lines_.format().notes(); }

    // The channels chosen: -1 for a role no channel takes. x and y are
    // longitude and latitude where geographic().
    long lineColumn() const { return lineColumn_; }
    long xColumn() const { return xColumn_; }
    long yColumn() const { return yColumn_; }
    long valueColumn() const { return valueColumn_; }
    const std::string& valueName() const { return valueName_; }
    bool geographic() const { return geographic_; }
    // The channel a setting names (a case-only match counts); throws
    // InputError naming the setting when there is none.
    long namedColumn(const std::string& name, const char* option) const;

    // The first line, read to choose the value column: taken once (a
    // stream gives it only here); empty afterwards.
    LineRows takeFirst() { return std::move(first_); }

    // The lines, as LineSource gives them: in turn (a stream), or by
    // position once indexed (a file, a reader of lines in memory).
    bool next(LineRows& line) { return lines_.next(line); }
    bool indexed() const { return lines_.indexed(); }
    std::optional<std::size_t> lineCount() const { return lines_.lineCount(); }
    void readLine(std::size_t k, LineRows& out) const { lines_.readLine(k, out); }
    void readLines(std::size_t first, std::size_t end, const std::function<LineRows&(std::size_t k)>& into) const
    {
        lines_.readLines(first, end, into);
    }
    std::size_t rowCount(std::size_t k) const { return lines_.rowCount(k); }
    std::string_view lineName(std::size_t k) const { return lines_.lineName(k); }
    bool scattered() const { return lines_.scattered(); }
    using Run = LineSource::Run;
    const std::vector<Run>& runs() const { return lines_.runs(); }
    std::uint64_t firstRow(std::size_t k) const { return lines_.firstRow(k); }
    void readRun(std::size_t k, LineRows& out) const { lines_.readRun(k, out); }
    void rowIndices(std::size_t line, std::vector<std::uint64_t>& out) const { lines_.rowIndices(line, out); }
    const LineIndex& lineIndex() const { return lines_.lineIndex(); }

private:
    std::string path_;
    LineSource lines_;
    long lineColumn_ = -1, xColumn_ = -1, yColumn_ = -1, valueColumn_ = -1;
    bool geographic_ = false;
    std::string valueName_;
    LineRows first_;
};

}  // namespace brisandel
