// Where the lines of a survey file lie: its data rows in runs (a line's
// consecutive rows, by byte offset, file line and count) and the lines'
// names, made by one pass over the file in order. A line whose rows are
// together is one run: about 32 bytes and its name's length, never the
// rows. Lines are numbered in order of first appearance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brisandel {

class LineIndex {
public:
    struct Run {
        std::uint64_t begin = 0;     // byte offset of the first row
        std::uint64_t fileLine = 0;  // 1-based, of the first row
        std::uint32_t rows = 0;
        std::uint32_t line = 0;  // the line's number
    };

    // Made in file order: `rows` data rows of the named line in bytes
    // [begin, end), joined to the run before them where they go on with it.
    // Throws InputError past 4 GiB of names.
    void add(std::string_view name, std::uint64_t begin, std::uint64_t end, std::uint64_t fileLine, std::uint32_t rows);
    // The name of the line of the last row added ("" before any).
    std::string_view lastName() const;
    // After the last row: the lookup of names is let go, and a scattered
    // file's runs are listed by line.
    void finish();

    bool empty() const { return runs_.empty(); }
    std::size_t lineCount() const { return names_.size(); }
    std::string_view lineName(std::size_t k) const { return names_[k]; }
    std::size_t rowCount(std::size_t k) const;
    // Calls run(r) for each run of line k, in file order.
    void forEachRun(std::size_t k, const std::function<void(std::size_t r)>& run) const;

    // True when some line's rows lie apart (other lines' rows between):
    // lines in order of first appearance are then not the file's order.
    bool scattered() const { return scattered_; }
    // The runs in file order. A run's bytes end where the next one's begin
    // (the last at the end of its rows): records between them that are no
    // data are read with them and passed over.
    const std::vector<Run>& runs() const { return runs_; }
    std::uint64_t runEnd(std::size_t r) const { return r + 1 < runs_.size() ? runs_[r + 1].begin : lastEnd_; }
    // Lines whose rows are together (not scattered): the runs of lines
    // [first, end) are runs()[firstRun(first), firstRun(end)).
    std::size_t firstRun(std::size_t line) const { return line < lineStart_.size() ? lineStart_[line] : runs_.size(); }
    // Scattered files: the 0-based index in the file of run r's first data
    // row, and those of line k's rows.
    std::uint64_t firstRow(std::size_t r) const { return runFirst_[r]; }
    void rowIndices(std::size_t line, std::vector<std::uint64_t>& out) const;

    // Bytes held, for the index's budget.
    std::size_t memoryBytes() const;

private:
    // The names one after another, not a string each: the index is most of
    // what a survey of many short lines holds.
    class Names {
    public:
        std::size_t size() const { return ends_.size(); }
        bool empty() const { return ends_.empty(); }
        std::string_view operator[](std::size_t k) const
        {
            const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
            return std::string_view(bytes_).substr(begin, ends_[k] - begin);
        }
        void push_back(std::string_view name);
        void shrink()
        {
            bytes_.shrink_to_fit();
            ends_.shrink_to_fit();
        }
        std::size_t memoryBytes() const { return bytes_.capacity() + ends_.capacity() * sizeof(std::uint32_t); }

    private:
        std::string bytes_;
        std::vector<std::uint32_t> ends_;
    };
    // While indexing: line numbers by their names (looked up in names_).
    struct NameHash {
        using is_transparent = void;
        const Names* names;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
        std::size_t operator()(std::uint32_t id) const { return (*this)((*names)[id]); }
    };
    struct NameEqual {
        using is_transparent = void;
        const Names* names;
        std::string_view text(std::string_view s) const { return s; }
        std::string_view text(std::uint32_t id) const { return (*names)[id]; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            return text(a) == text(b);
        }
    };

    std::vector<Run> runs_;
    // The first run of each line, for lines whose runs follow one another.
    std::vector<std::uint32_t> lineStart_;
    // Scattered files only: each line's runs in file order, and each run's
    // first row's index.
    std::vector<std::vector<std::uint32_t>> lineRuns_;
    std::vector<std::uint64_t> runFirst_;
    std::uint64_t lastEnd_ = 0;  // the end of the last run's rows
    bool scattered_ = false;
    Names names_;
    std::unordered_set<std::uint32_t, NameHash, NameEqual> ids_{0, NameHash{&names_}, NameEqual{&names_}};
};

}  // namespace brisandel
