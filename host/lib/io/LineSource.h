// A survey file read one line at a time, in any format (io/LineFormat.h).
//
// A regular file is indexed first: one pass notes where each line's rows
// are (io/LineIndex.h), so that rows of a line scattered through the file
// are gathered, and lines are then read by position, on any thread. The pass reads the file
// in pieces on several threads where the format names each record by its
// own text. Standard input and other pipes are read once, as they come: a
// line must be contiguous there. Memory holds read buffers, the lines asked
// for and a few dozen bytes per line of the index, never the file. A format
// with an index of its own (netCDF) gives its lines itself.
#pragma once

#include "LineFormat.h"
#include "LineIndex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brisandel {

class LineSource {
public:
    // Opens path ("-": standard input) and reads up to the first data row,
    // so that the channels are known. format: null takes formatReaderFor.
    // Throws InputError.
    explicit LineSource(const std::string& path, std::unique_ptr<FormatReader> format = nullptr);
    ~LineSource();
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    const std::string& source() const { return source_; }  // "standard input" for "-"
    FormatReader& format() { return *format_; }
    const FormatReader& format() const { return *format_; }
    const std::vector<Channel>& channels() const { return format_->channels(); }
    bool hasData() const { return pending_.has_value(); }

    // The channel that names lines (-1: none). Reads and indexes a regular
    // file, on up to `threads` threads in pieces of about pieceBytes (0:
    // sized from the file), telling indexProgress (when set) how far it is.
    // Called once, before next().
    void groupBy(long channel, unsigned threads = 1, std::size_t pieceBytes = 0);
    std::function<void(std::uint64_t done, std::uint64_t total)> indexProgress;

    // The next line, in order of first appearance; false after the last.
    // Throws InputError for a line whose rows are apart on a pipe.
    bool next(LineRows& line);

    // Known once indexed (a regular file).
    std::optional<std::size_t> lineCount() const;

    // Once indexed: line k (in next()'s order), read by position; safe on
    // several threads at once.
    bool indexed() const { return indexed_; }
    void readLine(std::size_t k, LineRows& out) const;
    // Lines [first, end) into into(k), with one read where their rows lie
    // together in the file (not scattered).
    void readLines(std::size_t first, std::size_t end, const std::function<LineRows&(std::size_t k)>& into) const;
    // Once indexed: how many data rows line k has.
    std::size_t rowCount(std::size_t k) const;

    // True when some line's rows lie apart in the file: lines in order of
    // first appearance are then not the file's order.
    bool scattered() const { return index_.scattered(); }

    // For a scattered file: the data rows in file order, in runs of one
    // line's consecutive rows (LineIndex::runs), read by position.
    // rowIndices gives the file index of each row next() returned for line k.
    using Run = LineIndex::Run;
    const std::vector<Run>& runs() const { return index_.runs(); }
    // For a scattered file: the index of runs()[k]'s first data row.
    std::uint64_t firstRow(std::size_t k) const { return index_.firstRow(k); }
    void readRun(std::size_t k, LineRows& out) const;
    void rowIndices(std::size_t line, std::vector<std::uint64_t>& out) const { index_.rowIndices(line, out); }
    // Once indexed: line k's name.
    std::string_view lineName(std::size_t line) const
    {
        return store_ ? store_->lineName(line) : index_.lineName(line);
    }
    // Once indexed (a regular file): where its lines lie.
    const LineIndex& lineIndex() const { return index_; }

private:
    struct Record {
        std::string text;
        std::uint64_t offset = 0, end = 0, fileLine = 0;
    };
    bool nextRecord(std::string_view& text, std::uint64_t& offset, std::uint64_t& end, std::uint64_t& fileLine);
    bool nextData(Record& record);
    void index();
    bool indexInPieces(unsigned threads, std::size_t pieceBytes);
    void refill();
    void readBytes(std::uint64_t begin, std::uint64_t end, std::string& bytes) const;
    void splitRun(const Run& run, std::string_view bytes, LineRows& out) const;

    std::string source_;
    std::unique_ptr<FormatReader> format_;
    const LineStore* store_ = nullptr;  // the format's, when it reads whole lines
    int fd_ = -1;
    bool ownFd_ = false;
    bool regular_ = false;
    std::uint64_t size_ = 0;  // a regular file's
    bool grouped_ = false;

    // Read buffer: bytes [bufBegin_, bufEnd_) of buffer_ are the file from
    // offset bufOffset_ + bufBegin_.
    std::vector<char> buffer_;
    std::size_t bufBegin_ = 0, bufEnd_ = 0;
    std::uint64_t bufOffset_ = 0;
    bool eof_ = false;
    std::uint64_t fileLine_ = 0;
    bool seenNonBlank_ = false;
    bool seenData_ = false;

    std::optional<Record> pending_;  // the next data row, read ahead

    // Streaming (a pipe): lines already given out.
    std::unordered_set<std::string> finished_;
    std::string current_;
    bool haveCurrent_ = false;

    // Indexed (a regular file).
    bool indexed_ = false;
    LineIndex index_;
    std::size_t nextLine_ = 0;
};

}  // namespace brisandel
