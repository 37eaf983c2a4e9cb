// SurveyStream::visitLines: each line read (by position from an indexed
// file, in turn from a stream), cut at its long gaps, its parts prepared,
// and the caller's work done on a pool of threads; delivered in order.
#include "SurveyStream.h"

#include "core/Errors.h"
#include "core/Threads.h"

#include <condition_variable>
#include <limits>
#include <mutex>

namespace brisandel {

namespace {

// Thrown by the delivery past a stream's last line: ends the visit.
struct NoMoreLines {};

// A slot of the visit: the line, and the error its work met (said in order).
struct VisitSlot {
    VisitedLine line;
    std::vector<Diagnostic> said;  // warnings of its parts, said as it is delivered
    std::exception_ptr failure;
    bool end = false;  // past a stream's last line
};

// Lines in flight per thread: enough that a long line does not hold the
// others back, few enough that memory stays a few lines per thread.
constexpr std::size_t kLinesPerThread = 4;

}  // namespace

void SurveyStream::visitLines(const LineVisit& visit)
{
    const std::string& src = source_.source();
    const FormatReader& f = source_.format();
    const bool indexed = source_.indexed();
    if (!indexed && visited_)
        throw InputError("cannot " + options_.action + " '" + src +
                         "': this run reads the survey twice, and a stream is read once: give the survey as a file");
    visited_ = true;
    const std::vector<long> prepared = visit.prepared.empty() ? std::vector<long>{valueColumn_} : visit.prepared;
    const bool splitting = options_.maxGap && options_.onLongGap == LongGapPolicy::Split;
    const unsigned threads = std::max(1u, visit.threads);

    // A stream's lines are read in order, one worker after the other.
    std::mutex reading;
    std::condition_variable turn;
    std::size_t nextRead = 0;
    bool streamEnded = false;
    auto readLine = [&](std::size_t i, LineRows& rows) {
        if (indexed) {
            source_.readLine(i, rows);
            return true;
        }
        std::unique_lock lock(reading);
        turn.wait(lock, [&] { return nextRead == i; });
        bool got = false;
        if (!streamEnded) {
            if (i == 0) {
                rows = std::move(first_);
                got = true;
            } else {
                try {
                    got = source_.next(rows);
                } catch (...) {
                    streamEnded = true;
                    ++nextRead;
                    turn.notify_all();
                    throw;
                }
            }
            streamEnded = !got;
        }
        ++nextRead;
        turn.notify_all();
        return got;
    };

    std::size_t usable = 0;  // parts of the first column not skipped
    std::optional<std::string> firstSkipped;
    auto work = [&](std::size_t i, VisitSlot& s) {
        s.failure = nullptr;
        s.end = false;
        s.said.clear();
        VisitedLine& v = s.line;
        v.index = i;
        v.result.reset();
        try {
            if (!readLine(i, v.rows)) {
                s.end = true;
                return;
            }
            const LineRows& rows = v.rows;
            const auto fileLine = [&rows](std::size_t k) { return rows.fileLine(k); };
            v.values.resize(prepared.size() + visit.read.size());
            v.parts.resize(prepared.size());
            for (std::size_t c = 0; c < v.values.size(); ++c) {
                const long column = c < prepared.size() ? prepared[c] : visit.read[c - prepared.size()];
                f.values(rows, static_cast<std::size_t>(column), v.values[c]);
            }
            std::vector<double> x, y;
            if (splitting && options_.geometry.resample && xColumn_ >= 0 && !geographic_) {
                f.values(rows, static_cast<std::size_t>(xColumn_), x);
                f.values(rows, static_cast<std::size_t>(yColumn_), y);
            }
            for (std::size_t c = 0; c < prepared.size(); ++c) {
                std::vector<LinePart> cuts{{0, rows.size()}};
                if (splitting) {
                    // The warning of the split said in order, with the line.
                    DiagnosticList said;
                    InputOptions options = options_;
                    options.diagnostics = &said;
                    SurveyLine named;
                    named.name = rows.name;
                    cuts = linePartsAtLongGaps(v.values[c], named, options, src, fileLine);
                    if (!x.empty()) cuts = partsBetweenStationHoles(cuts, x, y, *options_.maxGap);
                    s.said.insert(s.said.end(), said.items.begin(), said.items.end());
                }
                std::vector<VisitedPart>& parts = v.parts[c];
                parts.clear();
                for (std::size_t p = 0; p < cuts.size(); ++p) {
                    VisitedPart part;
                    if (cuts.size() == 1) {
                        part = preparePart(v.rows, 0, prepared[c]);
                    } else {
                        LineRows piece;
                        piece.name = rows.name;
                        for (std::size_t k = cuts[p].first; k < cuts[p].end; ++k)
                            piece.add(rows.row(k), rows.fileLine(k));
                        part = preparePart(piece, p + 1, prepared[c]);
                    }
                    // Rows of the whole line.
                    for (std::uint32_t& r : part.line.rows) r += static_cast<std::uint32_t>(cuts[p].first);
                    parts.push_back(std::move(part));
                }
            }
            if (visit.work) visit.work(v);
        } catch (...) {
            s.failure = std::current_exception();
        }
    };
    auto deliver = [&](std::size_t, VisitSlot& s) {
        if (s.failure) std::rethrow_exception(s.failure);
        if (s.end) throw NoMoreLines{};
        if (!visit.quiet)
            for (Diagnostic& d : s.said) diagnose(options_.diagnostics, d.severity, std::move(d.text), d.kind);
        for (const VisitedPart& p : s.line.parts.front()) {
            if (!p.skipped)
                ++usable;
            else if (!firstSkipped)
                firstSkipped = *p.skipped;
        }
        if (visit.deliver) visit.deliver(s.line);
    };
    std::vector<VisitSlot> slots(threads > 1 ? kLinesPerThread * threads : 1);
    const std::size_t count = indexed ? knownLineCount() : std::numeric_limits<std::size_t>::max();
    try {
        forEachInOrder(count, threads, slots, work, deliver);
    } catch (const NoMoreLines&) {
    }
    if (usable == 0 && firstSkipped)
        throw InputError("cannot " + options_.action + " '" + src +
                         "': every line was skipped; the first: " + *firstSkipped);
}

}  // namespace brisandel
