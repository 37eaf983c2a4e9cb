// Line data one survey line at a time, whatever the file format.
//
// A format is two small classes. Its FormatReader is given the file's
// records (text lines without their line ending) one by one, in order, and
// says which of them are data rows; it knows the channels and reads values
// out of a row's text. Its FormatWriter writes rows back with one channel
// appended. Files, pipes, buffering, grouping rows into lines and finding
// the rows of lines scattered through a file belong to LineSource
// (io/LineSource.h), not to the formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Numbers.h"

namespace brisandel {

class OutputFile;
class FormatWriter;

struct Channel {
    std::string name;
    std::string unit;             // "" when the format gives none
    std::optional<double> dummy;  // a value that marks a gap, beside empty cells and NaN
};

// One survey line's data rows as read: each row's text (written back
// unchanged) and its 1-based line number in the file, for messages.
class LineRows {
public:
    std::string name;  // the line's name; "" when the whole file is one line

    std::size_t size() const { return fileLines_.size(); }
    bool empty() const { return fileLines_.empty(); }
    std::string_view row(std::size_t i) const
    {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }
    std::uint64_t fileLine(std::size_t i) const { return fileLines_[i]; }

    void add(std::string_view text, std::uint64_t fileLine)
    {
        bytes_.append(text);
        ends_.push_back(bytes_.size());
        fileLines_.push_back(fileLine);
    }
    // Room for this many bytes and rows in all, so that a long line's text
    // does not grow by doubling.
    void reserve(std::size_t bytes, std::size_t rows)
    {
        bytes_.reserve(bytes);
        ends_.reserve(rows);
        fileLines_.reserve(rows);
    }
    void clear()
    {
        name.clear();
        bytes_.clear();
        ends_.clear();
        fileLines_.clear();
    }
    // Bytes held, for the reader's limits.
    std::size_t bytes() const { return bytes_.size(); }

private:
    std::string bytes_;  // the rows one after another
    std::vector<std::size_t> ends_;
    std::vector<std::uint64_t> fileLines_;
};

enum class RecordKind { Data, Other };

// A format of whole lines behind an index of its own (netCDF's ragged
// array), not of text records: LineSource asks it for lines instead of
// reading the file. A row of LineRows is then the format's own bytes.
class LineStore {
public:
    virtual ~LineStore() = default;
    virtual std::size_t lineCount() const = 0;
    virtual std::string_view lineName(std::size_t k) const = 0;
    virtual std::size_t rowCount(std::size_t k) const = 0;
    // Line k into out (cleared first); safe on several threads at once.
    virtual void readLine(std::size_t k, LineRows& out) const = 0;
    // Lines [first, end) into into(k), as readLine; a format may read them
    // together.
    virtual void readLines(std::size_t first, std::size_t end,
                           const std::function<LineRows&(std::size_t k)>& into) const
    {
        for (std::size_t k = first; k < end; ++k) readLine(k, into(k));
    }
};

// Records other than data and headers (comments, line header records), as
// written, kept around the lines so that a writer of the same format repeats
// them: those before the first data row, those before each further data
// row (placedIn: a writer puts each back before the row it stood before)
// and those after the last.
// Filled on the reading thread while writers on worker threads look up the
// lines already read.
class KeptRecords {
public:
    struct Record {
        std::string text;
        bool names = false;  // the comment that named the columns
    };

    // Reading thread only.
    void add(std::string_view text) { pending_.push_back({std::string(text), false}); }
    std::vector<Record>& pending() { return pending_; }
    // At a data row (at fileLine): the records since the last one go
    // before it.
    void atData(std::uint64_t fileLine)
    {
        if (!pending_.empty()) place(fileLine);
        anyData_ = true;
    }
    void finish();

    std::vector<Record> head() const;
    // The records amid and before a line's rows, in file order, each with
    // the file line of the data row it stands before: those of a line
    // resumed later in the file go with that run only.
    std::vector<std::pair<std::uint64_t, Record>> placedIn(const LineRows& rows) const;
    std::vector<Record> tail() const;

private:
    void place(std::uint64_t fileLine);

    mutable std::mutex mutex_;
    std::vector<Record> pending_;
    std::vector<Record> head_, tail_;
    std::map<std::uint64_t, std::vector<Record>> beforeRow_;  // by the file line of the data row after them
    bool anyData_ = false;
};

struct Gdf2Definition;

// How an input's records are written, for a writer of its own format that
// copies them as read; what a format does not have stays empty.
struct RecordLayout {
    // Delimited text: its delimiter (',', ';', '\t' or kBlanks); 0 for any
    // other format.
    char delimiter = 0;
    // Delimited text: the header row as written; empty where no header row
    // named the columns.
    std::string_view headerRow;
    // Delimited text: the comments before the header row.
    const std::vector<KeptRecords::Record>* preamble = nullptr;
    // The comments and line header records around the lines.
    const KeptRecords* records = nullptr;
    // Fixed-width records (ASEG-GDF2): their definition and width.
    const Gdf2Definition* definition = nullptr;
    std::size_t recordWidth = 0;
};

class FormatReader {
public:
    virtual ~FormatReader() = default;

    // The format's name for messages ("CSV").
    virtual const char* formatName() const = 0;
    // What the user should know of how the file was read (an attribute the
    // reader does not use), one sentence each; none by default.
    virtual std::vector<std::string> notes() const { return {}; }

    // Non-null for a format that reads whole lines itself.
    virtual const LineStore* lineStore() const { return nullptr; }

    // The writer of this input's own format for an output in that format,
    // where the format carries over more than the rows (netCDF: each
    // variable's type, fill value and attributes, the file's attributes,
    // the values as stored): it is made knowing this reader as its own
    // type. Null (the default): the registry's entry makes the writer, as
    // for any input. formatWriterFor asks it first whenever the output's
    // format is the input's.
    virtual std::unique_ptr<FormatWriter> ownFormatWriter() const { return nullptr; }

    // Valid while the reader lives, once the first data record is read.
    virtual RecordLayout layout() const { return {}; }
    // Whether records name the lines where no channel does (XYZ's "Line
    // 1010", GMT's '>'); a format that reads whole lines names them itself.
    virtual bool lineHeaders() const { return lineStore() != nullptr; }

    // Every record of the file, in order, on one thread. Header, comment
    // and blank records are Other; a format whose lines are told apart by
    // header records ("Line 1010", "> name") remembers the name here. Throws
    // InputError naming the file and line for a malformed record (a data
    // row with the wrong number of cells, a header without names).
    virtual RecordKind classify(std::string_view record, std::uint64_t fileLine) = 0;

    // After the last record: throws InputError when the file had no header
    // where one is needed ("the file is empty").
    virtual void finish() {}

    // The channels, known from the first data record on (or after finish()).
    virtual const std::vector<Channel>& channels() const = 0;

    // The channel whose text names a row's line; -1 (the default): lines
    // come from header records, or the whole file is one line. Set once the
    // channels are known, before the first data record's lineName.
    virtual void groupBy(long channel) = 0;
    // The channel given to groupBy.
    virtual long groupChannel() const = 0;

    // For indexing a file in pieces on several threads, after the first
    // data record: what classify would return for a record that changes
    // nothing in the reader (a data row, a blank record), or nothing for
    // any other (a comment, a line header, a malformed row), which is then
    // classified in order. A plain data row's line is named by lineName
    // from its own text when a channel names lines, else it is the line of
    // the data row before it. Thread-safe, as values.
    virtual std::optional<RecordKind> plainKind(std::string_view record) const
    {
        (void)record;
        return std::nullopt;
    }

    // The name of the line a data record belongs to: the groupBy channel's
    // text, or the last line header's name. Called right after classify
    // returned Data for the same record.
    virtual std::string lineName(std::string_view record, std::uint64_t fileLine) const = 0;

    // The values of one channel over a line's rows. Empty cells, NaN and the
    // channel's dummies read as NaN. Throws InputError naming the file, the
    // file line and the channel for text that is no number. Called on
    // worker threads for different lines at once: keeps no state.
    virtual void values(const LineRows& line, std::size_t channel, std::vector<double>& out) const = 0;
    // Several channels at once, out[k] for channels[k], with the same values
    // and the same first failure as values() called for each in turn; a
    // format that scans rows may read each row once.
    virtual void values(const LineRows& line, std::span<const std::size_t> channels,
                        std::span<std::vector<double>* const> out) const
    {
        for (std::size_t k = 0; k < channels.size(); ++k) values(line, channels[k], *out[k]);
    }

    // A row's cells as text (quotes removed), for a writer of another
    // format and for text channels. May point into scratch or the record.
    // Thread-safe as values.
    virtual void cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const = 0;

    // Index of the channel with this name (case-insensitive), or -1.
    long find(std::string_view name) const;

    // Set by whoever opens the file, before its first record.
    std::vector<double> nodata;  // values that mark gaps in every channel (--nodata)
    char decimal = '.';          // ',': numbers are written with a decimal comma (--decimal)

    // A cell as a number in the file's decimal notation, or none. With a
    // decimal comma a point makes no number (it may mark thousands).
    std::optional<double> number(std::string_view cell, std::string& scratch) const;
    // Whether a value read from a channel is a gap: NaN, the channel's
    // dummy or one of the nodata values.
    bool isGap(double value, std::size_t channel) const;
    // Why a cell is no number, for messages: " is not a number", with a
    // hint where a decimal comma would make it one.
    std::string whyNoNumber(std::string_view cell) const;
};

class FormatWriter {
public:
    virtual ~FormatWriter() = default;

    // The run that made the output (program and version, command, settings,
    // reference field), one line each: formats with comment records write
    // them at the top. Set before begin().
    std::vector<std::string> provenance;
    // The run as one line (program and version, command line), for a format
    // that records it in the file's metadata (netCDF's history). Set before
    // begin().
    std::string history;
    // How the added values are written. Set before begin().
    NumberFormat numbers;
    // The input channel the added one is computed from, for a format that
    // gives it the same type (netCDF's floats); -1: none. Set before begin().
    long sourceChannel = -1;

    // Whether the layout needs every line of this input first (the field
    // widths and types of a fixed-width format): then measure() is given
    // every line, in order, before begin().
    virtual bool measuresLines(const FormatReader& input) const
    {
        (void)input;
        return false;
    }
    virtual void measure(const FormatReader& input, const LineRows& line)
    {
        (void)input;
        (void)line;
    }

    // Text before the first line: the header records of the input's channels
    // and the added one.
    virtual std::string begin(const FormatReader& input, const Channel& added) = 0;

    // A line's rows, each with its added value (NaN: the format's empty cell
    // or dummy), appended to out. Thread-safe: lines are formatted on worker
    // threads and written in order.
    virtual void formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                            std::string& out) const = 0;
    // True when formatLine of a line's rows in consecutive pieces, one after
    // another, gives the text of the whole line (no text of its own per line).
    virtual bool formatsInPieces() const { return false; }

    // Text after the last line. A format with a file beside the output (a
    // definition file) writes it here, into companion().
    virtual std::string end(const std::string& outputPath)
    {
        (void)outputPath;
        return {};
    }
    // The file written beside the output by end(), committed together with
    // it; null for none.
    virtual OutputFile* companion() { return nullptr; }

    // A format written by a library that takes a file name (netCDF): the
    // run calls open() with the path to write (the output's temporary
    // file) after begin(), hands each line's formatLine text to writeLine()
    // in order instead of writing it, and calls close() before the file is
    // committed. begin() and end() then return nothing.
    virtual bool writesByName() const { return false; }
    virtual void open(const std::string& path) { (void)path; }
    virtual void writeLine(std::string_view formatted) { (void)formatted; }
    virtual void close() {}
};

// The line formats, in one table: each names its extensions and makes its
// reader and writer. The first, CSV, also reads standard input and any
// file of an extension no format names.
struct LineFormatEntry {
    const char* name;                     // "XYZ": for messages; the input's format by its formatName()
    std::vector<const char*> extensions;  // lower case, without the dot
    bool delimited;                       // delimited text (CSV, columns between blanks)
    std::unique_ptr<FormatReader> (*reader)(const std::string& path);
    // The writer for an input; byExtension: the output's extension asked
    // for this format, else it is the input's own format (an output of
    // another extension, standard output).
    std::unique_ptr<FormatWriter> (*writer)(const FormatReader& input, bool byExtension);
    // A format with a file beside its data (ASEG-GDF2's definition): that
    // file's path beside an input and beside an output; null for none.
    std::string (*companionOfInput)(const std::string& path);
    std::string (*companionOfOutput)(const std::string& path);
};
const std::vector<LineFormatEntry>& lineFormats();
// The table's entry for a path by its extension, or null.
const LineFormatEntry* lineFormatEntryOf(const std::string& path);
// The format an output is written in, as formatWriterFor chooses it: by
// its extension, else the input's ("-": standard input, delimited text).
const LineFormatEntry& outputFormatOf(const std::string& outputPath, const std::string& inputPath);

// The reader for a file: by its extension (.csv, .txt, .xyz, .dat as
// ASEG-GDF2 with its definition beside it, .nc as netCDF where built with
// it); anything else, and standard input ("-"), is read as CSV.
std::unique_ptr<FormatReader> formatReaderFor(const std::string& path);
// The reader of the format of this name (an entry's name, any case: "xyz",
// "ASEG-GDF2") for path, whatever its extension. Throws InputError naming
// the formats there are for a name none has.
std::unique_ptr<FormatReader> formatReaderNamed(const std::string& name, const std::string& path);

// The writer for an output path: by its extension (.csv, .xyz, .dat with
// its .dfn beside it, .txt as delimited text, between blanks unless the
// input is delimited text), else the input's format. Delimited text in
// .csv keeps its delimiter where it can.
// An output in the input's own format takes the input's ownFormatWriter()
// where it gives one.
std::unique_ptr<FormatWriter> formatWriterFor(const std::string& outputPath, const FormatReader& input);

// Whether the input's lines are named by records (XYZ's "Line 1010", GMT's
// '>') rather than by a channel: another format's writer then keeps the
// names in a line channel of its own.
bool linesNamedByRecords(const FormatReader& input);

// The format formatReaderFor and formatWriterFor take for a path by its
// extension alone: "XYZ", "ASEG-GDF2", "netCDF", or null for delimited text.
const char* lineFormatOfPath(const std::string& path);

// The extensions (lower case, without the dot) of the files the formats
// read, for a face's file chooser: every entry's, and those of tables read
// as delimited text by default (GMT's .gmt).
std::vector<std::string> surveyFileExtensions();

// The names that mark the channel numbering the lines (LINE, FLIGHT_LINE,
// LINE_NUMBER and the like), in order of preference.
const std::vector<const char*>& lineChannelNames();

// The channel that numbers the lines by its name, or -1.
long findLineChannel(const FormatReader& reader);

// Delimited text: CSV and tables of columns separated by blanks. The
// first record that is no comment names the columns, unless it is all
// numbers: then the last comment before it names them where it has a word
// for each, else they are column1, column2, ... The delimiter is ',', else
// ';' or tab when that row has none of the former, else any run of blanks;
// quotes as in RFC 4180; blanks around cells are no part of them. '#'
// records are comments; a '>' record (GMT's segment header) starts a line
// and names it, unless a column names the lines. The output repeats the
// input's header, comments and rows as written, when the input was
// delimited text with the same delimiter.
class CsvReader : public FormatReader {
public:
    explicit CsvReader(std::string source) : source_(std::move(source)) {}
    const char* formatName() const override { return "CSV"; }
    RecordKind classify(std::string_view record, std::uint64_t fileLine) override;
    void finish() override;
    const std::vector<Channel>& channels() const override { return channels_; }
    void groupBy(long channel) override { lineChannel_ = channel; }
    long groupChannel() const override { return lineChannel_; }
    std::optional<RecordKind> plainKind(std::string_view record) const override;
    std::string lineName(std::string_view record, std::uint64_t fileLine) const override;
    void values(const LineRows& line, std::size_t channel, std::vector<double>& out) const override;
    void values(const LineRows& line, std::span<const std::size_t> channels,
                std::span<std::vector<double>* const> out) const override;
    void cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const override;
    RecordLayout layout() const override { return {delimiter_, headerRow_, &preamble_, &records_, nullptr, 0}; }
    bool lineHeaders() const override { return segmented(); }

    char delimiter() const { return delimiter_; }  // kBlanks for blanks
    // Empty when no header row named the columns.
    std::string_view headerRow() const { return headerRow_; }
    bool hasHeaderRow() const { return !headerless_; }
    // True once a '>' record was read.
    bool segmented() const { return segments_ > 0; }
    const std::string& source() const { return source_; }
    // The comments before the header row; the rest as XyzReader keeps them.
    const std::vector<KeptRecords::Record>& preamble() const { return preamble_; }
    const KeptRecords& records() const { return records_; }

private:
    std::string source_;
    std::vector<Channel> channels_;
    std::string headerRow_;
    char delimiter_ = ',';
    bool haveHeader_ = false, headerless_ = false;
    long lineChannel_ = -1;
    std::string segment_;  // the last segment header's line name
    std::size_t segments_ = 0;
    std::vector<KeptRecords::Record> preamble_;
    KeptRecords records_;
};

class CsvWriter : public FormatWriter {
public:
    std::string begin(const FormatReader& input, const Channel& added) override;
    void formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                    std::string& out) const override;
    bool formatsInPieces() const override { return true; }
    std::string end(const std::string& outputPath) override;

    // The delimiter to write; 0: the input's when it is delimited text,
    // else ','.
    explicit CsvWriter(char delimiter = 0) : asked_(delimiter) {}

private:
    char asked_;
    char delimiter_ = ',';
    RecordLayout input_;        // delimited text's: its comments are repeated
    bool passThrough_ = false;  // the input has the same delimiter: rows go out as read
    bool headerRow_ = true;     // else the names go in a comment, as they came
    bool lineColumn_ = false;   // the input's line names in a first column
    std::string addedName_;     // the added channel's name as written
};

}  // namespace brisandel
