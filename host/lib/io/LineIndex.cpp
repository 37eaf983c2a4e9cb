/*
 * Gathers a survey file's data rows into runs and numbers the lines by first appearance. add()
 * takes rows in file order and either lengthens the last run or starts another, noting when a line
 * comes back after others. finish() has to run before a scattered file's lines are looked up,
 * since it builds the tables that forEachRun() and rowIndices() then walk. The lookup set holds
 * line numbers only and compares them through the stored names.
 */
#include "LineIndex.h"

#include "core/Errors.h"

#include <limits>

namespace brisandel {

void LineIndex::Names::push_back(std::string_view name)
{
    // Checked before anything is appended, because the ends are kept in 32 bits and a larger total
    // would wrap.
    if (bytes_.size() + name.size() > std::numeric_limits<std::uint32_t>::max())
        throw InputError("cannot index the lines: their names add up to more than 4 GiB");
    bytes_.append(name);
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

std::string_view LineIndex::lastName() const { return runs_.empty() ? std::string_view() : names_[runs_.back().line]; }

void LineIndex::add(std::string_view name, std::uint64_t begin, std::uint64_t end, std::uint64_t fileLine,
                    std::uint32_t rows)
{
    // Rows mostly go on with the line before them.
    std::uint32_t id = 0;
    bool added = false;
    if (!runs_.empty() && names_[runs_.back().line] == name) {
        id = runs_.back().line;
    } else {
        const auto at = ids_.find(name);
        added = at == ids_.end();
        if (added) {
            id = static_cast<std::uint32_t>(names_.size());
            names_.push_back(name);
            ids_.insert(id);
        } else {
            id = *at;
        }
    }
    if (!runs_.empty()) {
        Run& last = runs_.back();
        // Runs join only where their bytes meet, so a record between two rows splits them: rows at
        // [0, 10) and [10, 20) make one run, but a next row beginning at 25 starts another.
        if (last.line == id && lastEnd_ == begin &&
            std::uint64_t(last.rows) + rows <= std::numeric_limits<std::uint32_t>::max()) {
            lastEnd_ = end;
            last.rows += rows;
            return;
        }
        if (last.line != id && !added) scattered_ = true;
    }
    if (added) lineStart_.push_back(static_cast<std::uint32_t>(runs_.size()));
    runs_.push_back({begin, fileLine, rows, id});
    lastEnd_ = end;
}

void LineIndex::finish()
{
    if (scattered_) {
        lineRuns_.resize(names_.size());
        runFirst_.resize(runs_.size());
        // Runs of 3, 2 and 4 rows get the first row indices 0, 3 and 5.
        std::uint64_t first = 0;
        for (std::size_t k = 0; k < runs_.size(); ++k) {
            lineRuns_[runs_[k].line].push_back(static_cast<std::uint32_t>(k));
            runFirst_[k] = first;
            first += runs_[k].rows;
        }
    }
    // An empty set takes the old one's place to release its memory. No add() may follow, as it
    // would take known names for new ones.
    ids_ = decltype(ids_)(0, NameHash{&names_}, NameEqual{&names_});
    runs_.shrink_to_fit();
    lineStart_.shrink_to_fit();
    names_.shrink();
}

void LineIndex::forEachRun(std::size_t k, const std::function<void(std::size_t r)>& run) const
{
    if (scattered_) {
        for (std::uint32_t r : lineRuns_[k]) run(r);
        return;
    }
    for (std::size_t r = firstRun(k), end = firstRun(k + 1); r < end; ++r) run(r);
}

std::size_t LineIndex::rowCount(std::size_t k) const
{
    std::size_t rows = 0;
    forEachRun(k, [&](std::size_t r) { rows += runs_[r].rows; });
    return rows;
}

void LineIndex::rowIndices(std::size_t line, std::vector<std::uint64_t>& out) const
{
    out.clear();
    for (std::uint32_t k : lineRuns_[line])
        for (std::uint32_t r = 0; r < runs_[k].rows; ++r) out.push_back(runFirst_[k] + r);
}

std::size_t LineIndex::memoryBytes() const
{
    std::size_t bytes = runs_.capacity() * sizeof(Run) + lineStart_.capacity() * sizeof(std::uint32_t) +
                        lineRuns_.capacity() * sizeof(lineRuns_[0]) + runFirst_.capacity() * sizeof(std::uint64_t) +
                        names_.memoryBytes();
    for (const auto& runs : lineRuns_) bytes += runs.capacity() * sizeof(std::uint32_t);
    return bytes;
}

}  // namespace brisandel
