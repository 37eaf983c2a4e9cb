/*
 * Reads and writes XYZ text: fields separated by blanks, with comments and line headers between
 * the rows. classify() takes the records in file order, learns the channels at the first header or
 * data row, and keeps the other records with their places. Rows are split afresh by cells(),
 * values() and lineName(), which rely on classify() having checked their width. The writer puts
 * the kept records back around the rows when the input is XYZ, and makes its own header and line
 * headers for other formats. begin() has to run before formatLine() and end(), because it sets the
 * state they share.
 */
#include "Xyz.h"

#include "core/Errors.h"
#include "Delimited.h"
#include "Numbers.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace brisandel {

namespace {

// The words are views into s and live no longer than its text. A run of blanks counts as one
// separator, so " 1  2\r" gives "1" and "2" and no word is ever empty; a gap has to be written as
// a mark.
void splitWords(std::string_view s, std::vector<std::string_view>& out)
{
    out.clear();
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && blankOrCr(s[i])) ++i;
        if (i >= s.size()) return;
        const std::size_t start = i;
        while (i < s.size() && !blankOrCr(s[i])) ++i;
        out.push_back(s.substr(start, i - start));
    }
}

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 127 can be;
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A field of stars only: the contractors' dummy.
bool isStars(std::string_view cell)
{
    // all_of is true for an empty range, so the empty cell is ruled out first.
    return !cell.empty() && std::all_of(cell.begin(), cell.end(), [](char c) { return c == '*'; });
}

}  // namespace

namespace {

// "Line 1010", "Tie 9010 South": the words of a line header. A name of
// several words needs a digit in its first ("LINE X MAG" names columns),
// unless the columns are known already (anyName).
bool lineHeaderWords(std::string_view record, bool anyName, std::string* name)
{
    std::vector<std::string_view> words;
    splitWords(record, words);
    // Two words are enough whatever the second is: "Tie A" is a header even before the columns are
    // known.
    if (words.size() < 2 || !(sameWord(words[0], "line") || sameWord(words[0], "tie"))) return false;
    if (words.size() > 2 && !anyName &&
        std::none_of(words[1].begin(), words[1].end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (name) {
        // The words with one blank between them.
        name->assign(words[0]);
        for (std::size_t k = 1; k < words.size(); ++k) {
            *name += ' ';
            *name += words[k];
        }
    }
    return true;
}

}  // namespace

bool xyzLineHeader(std::string_view record, std::string* name) { return lineHeaderWords(record, false, name); }

// The order of the tests matters: comments, segments and line headers are taken out first, so that
// what remains is a header row or data. Every record that gets past them must have the width of
// the first one.
RecordKind XyzReader::classify(std::string_view record, std::uint64_t fileLine)
{
    // A UTF-8 byte order mark would otherwise hide a '/' or become part of the first name. It can
    // stand only at the start of the file.
    if (fileLine == 1 && record.substr(0, 3) == "\xEF\xBB\xBF") record.remove_prefix(3);
    record = withoutCr(record);
    const std::string_view text = trimBlanksAndCr(record);
    if (text.empty()) return RecordKind::Other;
    // GMT's comments and segment headers too, for its tables named .xyz.
    if (text.front() == '/' || text.front() == '#') {
        records_.add(record);
        return RecordKind::Other;
    }
    // Each segment or line header replaces currentLine_, which then names the rows up to the next
    // one.
    std::string name;
    if (segmentRecord(text)) {
        currentLine_ = segmentName(text, ++segments_);
        records_.add(record);
        return RecordKind::Other;
    }
    // Once the channels are known, a header like "Line North Block" needs no digit, as it can no
    // longer be a row of column names.
    if (lineHeaderWords(text, haveChannels_, &name)) {
        currentLine_ = std::move(name);
        records_.add(record);
        return RecordKind::Other;
    }
    std::vector<std::string_view> words;
    splitWords(text, words);
    // "1,2,3" is one word here and would pass as a single column; the test applies only until the
    // channels are set.
    if (!haveChannels_ && words.size() == 1 && text.find(',') != std::string_view::npos)
        throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) +
                         " has its fields separated by commas, where XYZ separates them by blanks; name the file "
                         ".csv to read it as delimited text");
    // One number or one field of stars is enough to make the record data: "X Y MAG" is a header,
    // "X Y 5" is not.
    if (!haveChannels_ && std::none_of(words.begin(), words.end(), [&](std::string_view w) {
            std::string scratch;
            return isStars(w) || number(w, scratch).has_value();
        })) {
        // A plain header row, without the '/' of a comment: the names. Not
        // kept: a writer names the columns in its own header.
        for (std::string_view w : words) channels_.push_back({std::string(w), "", std::nullopt});
        haveChannels_ = true;
        // Not 0 only when a header row gave the names; the width error below uses this to say what
        // the row disagrees with.
        headerWidth_ = words.size();
        return RecordKind::Other;
    }
    if (!haveChannels_) {
        // The last comment before the data with a word for each column
        // names them (GMT writes its command after the names).
        std::vector<std::string_view> names;
        auto& pending = records_.pending();
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
            // front() needs text that is not blank; this holds because blank records return above
            // and are not added.
            if (trimBlanksAndCr(it->text).front() != '/' && trimBlanksAndCr(it->text).front() != '#') continue;
            splitWords(trimBlanksAndCr(it->text).substr(1), names);
            // For three fields, "/ X Y MAG" fits, while a comment of five words is passed over and
            // the search goes on backwards.
            if (names.size() != words.size()) continue;
            // Marks the record so that the writer adds the new channel's name to it.
            it->names = true;
            break;
        }
        // When no comment fits, names holds the last one tried, or nothing, and its size differs
        // from the row's: the channels become "column1", "column2" and so on.
        for (std::size_t c = 0; c < words.size(); ++c)
            channels_.push_back(
                {names.size() == words.size() ? std::string(names[c]) : "column" + std::to_string(c + 1), "",
                 std::nullopt});
        haveChannels_ = true;
    } else if (words.size() != channels_.size()) {
        // Until a data row has been accepted, the header row is the only thing a row can disagree
        // with; later the message points to the data.
        if (headerWidth_ && !sawData_)
            throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) + " has " +
                             std::to_string(words.size()) + " field" + (words.size() == 1 ? "" : "s") +
                             ", the header row before it names " + std::to_string(channels_.size()));
        throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) + " has " +
                         std::to_string(words.size()) + " field" + (words.size() == 1 ? "" : "s") +
                         ", the data before it " + std::to_string(channels_.size()));
    }
    sawData_ = true;
    // Ties the records waiting since the last row to this file line, where formatLine() puts them
    // back.
    records_.atData(fileLine);
    return RecordKind::Data;
}

void XyzReader::finish()
{
    // A header row alone sets haveChannels_ and passes here; SurveyReader reports the missing rows
    // in that case.
    if (!haveChannels_) throw InputError("cannot read " + inQuotes(source_) + ": it has no data rows");
    records_.finish();
}

std::string XyzReader::lineName(std::string_view record, std::uint64_t) const
{
    // Without a line channel the answer is the header classify() met last, so it fits a record
    // only when asked before classify() has gone on to another header.
    if (lineChannel_ < 0) return currentLine_;
    std::vector<std::string_view> words;
    splitWords(withoutCr(record), words);
    return std::string(words[static_cast<std::size_t>(lineChannel_)]);
}

void XyzReader::cells(std::string_view record, std::vector<std::string_view>& out, std::string&) const
{
    splitWords(withoutCr(record), out);
    // The dummy is a gap in any other format.
    for (auto& cell : out)
        if (isStars(cell)) cell = {};
}

void XyzReader::values(const LineRows& line, std::size_t channel, std::vector<double>& out) const
{
    out.resize(line.size());
    std::vector<std::string_view> words;
    std::string scratch;
    for (std::size_t r = 0; r < line.size(); ++r) {
        splitWords(withoutCr(line.row(r)), words);
        // In range without a check, as classify() refuses rows of another width.
        const std::string_view cell = words[channel];
        if (isStars(cell)) {
            out[r] = std::nan("");
            continue;
        }
        const auto value = number(cell, scratch);
        if (!value)
            throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(line.fileLine(r)) +
                             ", column " + inQuotes(channels_[channel].name) + ": " + inQuotes(cell) +
                             whyNoNumber(cell));
        // Stars and the values isGap() accepts both come out as NaN, so callers have one kind of
        // gap to handle.
        out[r] = isGap(*value, channel) ? std::nan("") : *value;
    }
}

namespace {

// A value as a field, '*' for a gap.
// In the notation of the numbers around it: a decimal comma where the
// input has one.
void appendField(std::string& out, double value, NumberFormat format, char decimal)
{
    // A gap needs a mark of its own, since an empty field would vanish among the blanks and shift
    // the columns.
    if (std::isnan(value)) {
        out.push_back('*');
        return;
    }
    // Only the text from here on is changed: with "10.0 " already in out, 2.5 gives "10.0 2,5"
    // under a decimal comma.
    const std::size_t at = out.size();
    appendNumber(out, value, format);
    if (decimal == ',') std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '.', ',');
}

void appendRecords(std::string& out, const std::vector<XyzReader::Record>& records, const std::string& addedName)
{
    for (const auto& r : records) {
        out.append(r.text);
        // "/ X Y" becomes "/ X Y  MAG", so the comment still has a word for each column when the
        // output is read again.
        if (r.names) {
            out.append("  ");
            out.append(addedName);
        }
        out.push_back('\n');
    }
}

// Another format's cell as one field: blanks would split it.
void appendCell(std::string& out, std::string_view cell)
{
    if (cell.empty()) {
        out.push_back('*');
        return;
    }
    // "Block 7" becomes "Block_7".
    for (char c : cell) out.push_back(blankOrCr(c) ? '_' : c);
}

}  // namespace

std::string XyzWriter::begin(const FormatReader& input, const Channel& added)
{
    std::string out;
    for (const auto& line : provenance) {
        out.append("/ ");
        out.append(line);
        out.push_back('\n');
    }
    addedName_.clear();
    appendCell(addedName_, added.name);
    // Null for input of any other format, which sends formatLine() and end() the other way. The
    // records belong to the input, which must outlive their use here.
    records_ = std::strcmp(input.formatName(), XyzReader::kFormatName) == 0 ? input.layout().records : nullptr;
    if (records_) {
        appendRecords(out, records_->head(), addedName_);
        return out;
    }
    // Written after the provenance, as classify() goes back from the data and takes the first
    // comment that fits.
    out.push_back('/');
    for (const auto& channel : input.channels()) {
        out.push_back(' ');
        appendCell(out, channel.name);
    }
    out.push_back(' ');
    out.append(addedName_);
    out.push_back('\n');
    return out;
}

// Needs one value in added for each row of line. It only reads the writer's state and appends to
// the caller's text.
void XyzWriter::formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                           std::string& out) const
{
    if (records_) {
        // The input's comments and line headers, each before the row it
        // stood before: a line resumed later in the file gets its own.
        const auto records = records_->placedIn(line);
        std::size_t next = 0;
        for (std::size_t r = 0; r < line.size(); ++r) {
            for (; next < records.size() && records[next].first <= line.fileLine(r); ++next)
                appendRecords(out, {records[next].second}, addedName_);
            // The row's own text is copied, so its digits and spacing stay as they were.
            out.append(withoutCr(line.row(r)));
            out.append("  ");
            appendField(out, added[r], numbers, input.decimal);
            out.push_back('\n');
        }
        return;
    }
    if (!line.name.empty()) {
        if (xyzLineHeader(line.name)) {
            out.append(line.name);
        } else {
            out.append("Line ");
            appendCell(out, line.name);
        }
        out.push_back('\n');
    }
    std::vector<std::string_view> cellList;
    std::string scratch;
    for (std::size_t r = 0; r < line.size(); ++r) {
        input.cells(line.row(r), cellList, scratch);
        for (std::string_view cell : cellList) {
            // Empty cells turn into '*', which keeps the number of fields the same in each row.
            appendCell(out, cell);
            out.push_back(' ');
        }
        appendField(out, added[r], numbers, input.decimal);
        out.push_back('\n');
    }
}

std::string XyzWriter::end(const std::string&)
{
    std::string out;
    // The records after the last data row; output made from another format has none.
    if (records_) appendRecords(out, records_->tail(), addedName_);
    return out;
}

}  // namespace brisandel
