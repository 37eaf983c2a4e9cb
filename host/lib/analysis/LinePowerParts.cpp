/*
 * Usable parts of a prepared line become one list of pairs, so one column and two columns run
 * through the same loop; with one column the second half of each pair stays empty. For two columns
 * the rows are intersected first, so that both estimates rest on the same stations. Each pair then
 * gives samples, a cut-off, a note and a spectrum, in that order. A pair without a shared stretch
 * either ends the run with an InputError or stays in the result as a skipped part with a warning.
 */
#include "LinePowerParts.h"

#include "core/Errors.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace brisandel {

namespace {

// Six significant digits: 1234.5678 gives "1234.57". The longest such text, exponent included,
// fits well within the buffer.
std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// A line's samples for an estimate: lineSamples, its failure said as
// what this command does.
std::vector<double> estimatedSamples(const SurveyLine& line, const std::vector<double>& values,
                                     const std::string& source)
{
    try {
        return lineSamples(line, values, source);
    } catch (const InputError& e) {
        std::string text = e.what();
        const std::string filter = "cannot filter ";
        // Only a message that starts with the phrase is reworded; any other passes through
        // unchanged.
        if (text.rfind(filter, 0) == 0) text.replace(0, filter.size(), "cannot estimate the spectrum of ");
        throw InputError(text);
    }
}

}  // namespace

std::vector<std::pair<SurveyLine, SurveyLine>> sharedParts(const std::vector<SurveyLine>& a,
                                                           const std::vector<SurveyLine>& b)
{
    std::vector<std::pair<SurveyLine, SurveyLine>> pairs;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const SurveyLine& la = a[i];
        // Remembers where this line's pairs begin, so that the end of the loop can tell whether
        // any was added.
        const std::size_t first = pairs.size();
        for (const SurveyLine& lb : b) {
            if (lb.name != la.name || lb.rows.empty() || la.rows.empty()) continue;
            // Identical rows need no cutting, and B keeps its own record here; a cut pair instead
            // holds two copies of A's.
            if (lb.rows == la.rows) {
                pairs.emplace_back(la, lb);
                continue;
            }
            SurveyLine part = la;
            part.rows.clear();
            part.distance.clear();
            for (std::size_t k = 0; k < la.rows.size(); ++k) {
                const std::uint32_t r = la.rows[k];
                if (r < lb.rows.front() || r > lb.rows.back()) continue;
                // The search needs B's rows in ascending order, as does the range test before it.
                // With A on rows 0 to 9 and B on 0 to 3 and 6 to 9, A yields two pairs, and rows 4
                // and 5 drop out.
                if (!std::binary_search(lb.rows.begin(), lb.rows.end(), r)) continue;
                part.rows.push_back(r);
                if (!la.distance.empty()) part.distance.push_back(la.distance[k]);
            }
            // A single common station makes no stretch.
            if (part.rows.size() < 2) continue;
            // Distances from the part's own first station.
            if (!part.distance.empty()) {
                const double start = part.distance.front();
                for (double& d : part.distance) d -= start;
            }
            // Copied before the move below empties `part`.
            SurveyLine partB = part;
            pairs.emplace_back(std::move(part), std::move(partB));
        }
        if (pairs.size() == first) pairs.emplace_back(la, SurveyLine{});
    }
    // The parts of a line numbered along it, where it is cut at all.
    std::map<std::string, std::size_t> count, next;
    for (const auto& p : pairs) ++count[p.first.name];
    // Replaces the part numbers A came with. Pairs with an empty B are counted too, so a skipped
    // stretch still takes its number.
    for (auto& p : pairs) p.first.part = p.second.part = count[p.first.name] > 1 ? ++next[p.first.name] : 0;
    return pairs;
}

LineSpectra lineSpectra(const VisitedLine& v, bool two, const std::string& nameB, const std::string& source,
                        std::size_t band, BadLinePolicy onBadLine)
{
    LineSpectra e;
    // B's lines are A's, but for those skipped or split for B's own gaps:
    // the stretches both have are paired.
    std::vector<SurveyLine> a, b;
    for (const VisitedPart& p : v.parts[0])
        if (p.usable()) a.push_back(p.line);
    std::vector<std::pair<SurveyLine, SurveyLine>> pairs;
    if (two) {
        for (const VisitedPart& p : v.parts[1])
            if (p.usable()) b.push_back(p.line);
        pairs = sharedParts(a, b);
    } else {
        // `sharedParts` is not run here, so the parts keep the numbers they came with.
        for (SurveyLine& l : a) pairs.emplace_back(std::move(l), SurveyLine{});
    }
    for (auto& [line, lineB] : pairs) {
        LineSpectra::Part part;
        // An empty B means a missing stretch only with two columns; with one it is the normal
        // case.
        if (two && lineB.rows.empty()) {
            const std::string why =
                "has no stretch with values in column '" + nameB + "' too (skipped there, or all in a long gap)";
            if (onBadLine == BadLinePolicy::Fail)
                throw InputError("cannot take the spectrum of '" + source + "': " + lineLabel(line) + " " + why);
            e.notes.push_back({Severity::Warning, "skipped " + lineLabel(line) + ": it " + why});
            part.skipped = true;
            // Moved only now, since the label above still reads the line.
            part.line = std::move(line);
            e.parts.push_back(std::move(part));
            continue;
        }
        const std::vector<double> va = estimatedSamples(line, v.values[0], source);
        if (va.size() < 4)
            throw InputError("cannot take the spectrum of " + lineLabel(line) + ": fewer than 4 samples");
        // Single bins, whatever `band` is, because `estimateCutoff` expects them. With two columns
        // the cut-off is that of the first alone.
        part.cut = estimateCutoff(powerSpectrum(va, line.interval));
        // Refers into `part`, so the note has to be built before `part` is moved into the result.
        const NoiseCutoff& cut = part.cut;
        // No power at all up there is no floor of 0: there is none to tell.
        e.notes.push_back(
            {Severity::Note,
             lineLabel(line) + ": " +
                 (cut.noiseFloor > 0.0 ? "noise floor " + shortNumber(cut.noiseFloor) + " squared units per rad/m; "
                                       : std::string("no noise floor; ")) +
                 (cut.wavelength ? "cut-off " + shortNumber(*cut.wavelength) : "no cut-off: " + cut.reason)});
        if (!two) {
            part.spectrum = powerSpectrum(va, line.interval, band);
        } else {
            const std::vector<double> vb = estimatedSamples(lineB, v.values[1], source);
            // A's interval serves both columns, which lie on the same rows.
            part.cross = crossSpectrum(va, vb, line.interval, band);
        }
        part.line = std::move(line);
        e.parts.push_back(std::move(part));
    }
    return e;
}

std::string spectrumLabel(const SurveyLine& line, std::size_t count)
{
    // Part 2 of line "L10" gives "L10_part2"; an unnamed, unsplit line with count 3 gives "3".
    return (line.name.empty() ? std::to_string(count) : line.name) +
           (line.part > 0 ? "_part" + std::to_string(line.part) : std::string());
}

}  // namespace brisandel
