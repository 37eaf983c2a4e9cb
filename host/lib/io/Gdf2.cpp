/*
 * Reads and writes ASEG-GDF2 tables, whose fixed-width records are described by DEFN records in a
 * separate definition file. Parsing turns that text into fields, and the reader's constructor
 * turns the fields into byte offsets by which records are classified and cut into cells, numbers
 * and line names. The writer either keeps the input's own definition and appends one computed
 * field, or works out a layout from the input's channels. It expects begin first, then measure for
 * each line where measuresLines says so, then formatLine, and end last, which writes the
 * definition beside the data. The layout is settled once under a mutex, and the lines formatted
 * after that rely on it not changing.
 */
#include "Gdf2.h"

#include "core/Errors.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brisandel {

namespace {

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// hold for bytes above 127. The length never changes, so positions found in the result also fit
// the argument.
std::string upper(std::string_view s)
{
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A prefix test that ignores case in s alone, so word must be given in upper case. The character
// after the prefix is not looked at.
bool startsWithWord(std::string_view s, std::string_view word)
{
    return s.size() >= word.size() && upper(s.substr(0, word.size())) == word;
}

// Keeps empty parts: "a::b" at ':' gives "a", "" and "b", and an empty text gives one empty part.
// The parts are views into s and live no longer than its text.
std::vector<std::string_view> split(std::string_view s, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A whole unsigned number of a few digits.
bool readCount(std::string_view s, int& out)
{
    // Six digits at most keep the sum within an int (999999). After a false return `out` may hold
    // a partial number, so callers use it on true alone.
    if (s.empty() || s.size() > 6) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// A Fortran field's text as a number: D exponents as E.
std::optional<double> fieldNumber(std::string_view text, std::string& scratch)
{
    // "1.5D+03" is copied to scratch and parsed as "1.5E+03"; text without a D is parsed where it
    // stands, without a copy.
    if (text.find_first_of("dD") != std::string_view::npos) {
        scratch.assign(text);
        for (char& c : scratch)
            if (c == 'd' || c == 'D') c = 'E';
        return parseNumber(scratch);
    }
    return parseNumber(text);
}

constexpr std::size_t kCommentWidth = 76;  // COMM records: RT:A4 then A76

// Whether a ':' at `at` starts a new attribute: a KEY= follows it.
bool startsAttribute(std::string_view s, std::size_t at)
{
    std::size_t k = at + 1;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    const std::size_t start = k;
    while (k < s.size() && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_')) ++k;
    // A ':' directly before '=' has no key between them, so it stays part of the value.
    if (k == start) return false;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    return k < s.size() && s[k] == '=';
}

// "UNIT=nT,NAME=time: UTC:NULL=-999" gives "UNIT=nT", "NAME=time: UTC" and "NULL=-999": no '='
// follows UTC, so the ':' before it does not cut. Unlike split, an empty text gives no parts at
// all.
std::vector<std::string_view> splitAttributes(std::string_view s)
{
    std::vector<std::string_view> parts;
    if (s.empty()) return parts;
    std::size_t start = 0;
    for (std::size_t k = 0; k < s.size(); ++k)
        if (s[k] == ',' || (s[k] == ':' && startsAttribute(s, k))) {
            parts.push_back(s.substr(start, k - start));
            start = k + 1;
        }
    parts.push_back(s.substr(start));
    return parts;
}

}  // namespace

// Reads [repeat]kind width[.decimals] from left to right: "10F8.2" gives repeat 10, kind F, width
// 8 and 2 decimals. Case and surrounding blanks do not matter, but any other stray character
// fails, as readCount takes digits alone. `what` names the source in the error.
FortranFormat parseFortranFormat(std::string_view text, const std::string& what)
{
    const std::string t = upper(trimBlanksAndCr(text));
    FortranFormat f;
    std::size_t i = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    const bool repeated = i > 0;
    auto bad = [&] {
        return InputError("cannot read " + inQuotes(what) + ": " + inQuotes(text) +
                          " is no Iw, Fw.d, Ew.d, Dw.d or Aw format");
    };
    // A repeat written as 0 is refused, since such a field would take no room in the record and
    // give no channel.
    if (repeated && (!readCount(std::string_view(t).substr(0, i), f.repeat) || f.repeat < 1)) throw bad();
    if (i >= t.size() || std::string_view("IFEDA").find(t[i]) == std::string_view::npos) throw bad();
    f.kind = t[i++];
    const std::string_view rest = std::string_view(t).substr(i);
    const std::size_t dot = rest.find('.');
    // Without a dot, substr(0, npos) is the whole rest, so "I6" and "F8.2" both get their width
    // here.
    if (!readCount(rest.substr(0, dot), f.width) || f.width < 1) throw bad();
    if (dot != std::string_view::npos) {
        if (f.kind == 'A' || !readCount(rest.substr(dot + 1), f.decimals)) throw bad();
    } else if (f.kind != 'I' && f.kind != 'A') {
        // F, E and D need their decimals: "F8" alone is an error, while "I8" and "A8" are
        // complete.
        throw bad();
    }
    // Beyond any real survey's fields and arrays, and a guard against a
    // definition that would make every record gigabytes wide.
    if (f.decimals >= f.width || f.width > 1000 || f.repeat > 10000) throw bad();
    return f;
}

std::string formatText(const FortranFormat& f)
{
    std::string s = f.repeat > 1 ? std::to_string(f.repeat) : "";
    s += f.kind;
    s += std::to_string(f.width);
    if (f.kind != 'I' && f.kind != 'A') s += "." + std::to_string(f.decimals);
    return s;
}

// Goes through the text line by line until END DEFN or the end of the text, collecting the fields
// of one record type. A DEFN record may hold several fields, and the fields of a type may be
// spread over many records; their order here becomes their order in the data record. Any malformed
// record throws with its line number.
Gdf2Definition parseGdf2Definition(std::string_view text, const std::string& what)
{
    Gdf2Definition def;
    bool haveType = false, ended = false;
    std::size_t pos = 0, lineNo = 0;
    while (pos < text.size() && !ended) {
        std::size_t end = text.find('\n', pos);
        // A last line without a line end is read too; pos then passes the text's size and the loop
        // stops.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::string_view record = trimBlanksAndCr(raw);
        if (record.empty()) continue;
        auto fault = [&](const std::string& why) {
            return InputError("cannot read " + inQuotes(what) + ": line " + std::to_string(lineNo) + ": " + why);
        };
        if (!startsWithWord(record, "DEFN")) {
            // Lines that are no DEFN records are kept as written, for writeGdf2Definition to write
            // out again.
            def.notes.emplace_back(record);
            continue;
        }
        const std::size_t semi = record.find(';');
        if (semi == std::string_view::npos) throw fault("a DEFN record without ';'");
        // "DEFN [n] ST=RECD,RT=type"
        std::string_view head = trimBlanksAndCr(record.substr(4, semi - 4));
        // Searched in a raised copy so that "rt=" is found as well; the position holds for head
        // itself, as upper keeps the length.
        const std::size_t rt = upper(head).find("RT=");
        if (rt == std::string_view::npos) throw fault("a DEFN record without RT=");
        std::string_view type = head.substr(rt + 3);
        // The type ends at the first comma or blank. It may be empty ("RT=;"), which is why
        // haveType is tracked apart from def.recordType.
        type = trimBlanksAndCr(type.substr(0, type.find_first_of(", ")));
        std::string_view body = trimBlanksAndCr(record.substr(semi + 1));
        if (upper(type) == "COMM") continue;  // the comment records' own layout
        // The first type that is not COMM becomes the data's type, and later records must match it
        // exactly, case included.
        if (!haveType) {
            def.recordType = std::string(type);
            haveType = true;
        } else if (type != def.recordType) {
            continue;  // another record type than the data's
        }
        for (std::string_view entry : split(body, ';')) {
            entry = trimBlanksAndCr(entry);
            if (entry.empty()) continue;
            // break leaves the loop over this record's entries, and `ended` stops the loop over
            // lines.
            if (upper(entry).rfind("END DEFN", 0) == 0) {
                ended = true;
                break;
            }
            std::vector<std::string_view> parts = split(entry, ':');
            // A field needs a name and a format: "X" alone has one part and ":F8.2" has an empty
            // name, so both are refused.
            if (parts.size() < 2 || trimBlanksAndCr(parts[0]).empty())
                throw fault(inQuotes(entry) + " is no NAME:FORMAT field");
            Gdf2Field field;
            field.name = std::string(trimBlanksAndCr(parts[0]));
            field.format = parseFortranFormat(parts[1], what);
            auto badValue = [&](const char* key, std::string_view value, const char* why) {
                return fault("field " + inQuotes(field.name) + ": " + key + "=" + std::string(value) + " " + why);
            };
            // Attributes are separated by ',', and often by ':' as the
            // field's parts are: a ':' that starts a new KEY=value ends an
            // attribute; elsewhere it belongs to the value (NAME=time: UTC).
            const std::size_t rest = entry.find(':', entry.find(':') + 1);
            // Attributes start after the second ':': "X:F8.2:UNIT=m" gives "UNIT=m", and "X:F8.2"
            // gives none. They are cut from the entry anew, since `parts` is split at every ':'
            // and would break values that hold one.
            const std::string_view attributes =
                rest == std::string_view::npos ? std::string_view() : entry.substr(rest + 1);
            for (std::string_view a : splitAttributes(attributes)) {
                a = trimBlanksAndCr(a);
                if (a.empty()) continue;
                const std::size_t eq = a.find('=');
                // An attribute without '=' gets an empty key, matches none of the known ones and
                // ends up among the extras.
                const std::string key = eq == std::string_view::npos ? "" : upper(trimBlanksAndCr(a.substr(0, eq)));
                const std::string_view value = eq == std::string_view::npos ? a : trimBlanksAndCr(a.substr(eq + 1));
                if (key == "UNIT" || key == "UNITS")
                    field.unit = std::string(value);
                else if (key == "NULL") {
                    // A dummy that reads as no number would let the dummies in as data.
                    std::string scratch;
                    // A text field may have any text as its null; the others need one that parses,
                    // with a D exponent allowed.
                    if (field.format.kind != 'A' && !fieldNumber(value, scratch))
                        throw badValue("NULL", value, "is no number");
                    field.nullText = std::string(value);
                } else if (key == "NAME")
                    field.longName = std::string(value);
                else {
                    // Unknown attributes are joined by ',' as they would stand in a definition, so
                    // they can be written back in one piece. Each is also listed for the reader's
                    // notes().
                    if (!field.extra.empty()) field.extra += ',';
                    field.extra += a;
                    def.unreadAttributes.push_back("field " + inQuotes(field.name) + ": " + inQuotes(a));
                }
            }
            def.fields.push_back(std::move(field));
        }
    }
    if (def.fields.empty()) throw InputError("cannot read " + inQuotes(what) + ": it defines no data fields");
    return def;
}

// Writes the layout of the comment records, one DEFN record per field numbered from 1, the closing
// record with the next number, and then the notes. A metre field with an empty record type comes
// out as "DEFN 1 ST=RECD,RT=;X:F8.2:UNIT=m". Nothing is checked here: names and values that would
// break the syntax must have been refused by checkGdf2Definition.
std::string writeGdf2Definition(const Gdf2Definition& def)
{
    std::string out = "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\n";
    std::size_t n = 1;
    for (const auto& f : def.fields) {
        out +=
            "DEFN " + std::to_string(n++) + " ST=RECD,RT=" + def.recordType + ";" + f.name + ":" + formatText(f.format);
        std::string attributes;
        auto add = [&](const std::string& a) {
            if (!attributes.empty()) attributes += ',';
            attributes += a;
        };
        if (!f.unit.empty()) add("UNIT=" + f.unit);
        if (!f.nullText.empty()) add("NULL=" + f.nullText);
        if (!f.longName.empty()) add("NAME=" + f.longName);
        if (!f.extra.empty()) add(f.extra);
        if (!attributes.empty()) out += ":" + attributes;
        out += '\n';
    }
    out += "DEFN " + std::to_string(n) + " ST=RECD,RT=" + def.recordType + ";END DEFN\n";
    for (const auto& note : def.notes) out += note + '\n';
    return out;
}

// "survey.dat" leads to "survey.dfn", or to "survey.DFN" where that alone exists. When neither
// exists the lower-case path is returned, so that is the one a failed open reports. The error_code
// overloads keep a failing lookup from throwing.
std::string gdf2DefinitionPath(const std::string& dataPath)
{
    namespace fs = std::filesystem;
    fs::path p(dataPath);
    fs::path lower = p, upperCase = p;
    lower.replace_extension(".dfn");
    upperCase.replace_extension(".DFN");
    std::error_code ec;
    if (!fs::exists(lower, ec) && fs::exists(upperCase, ec)) return upperCase.string();
    return lower.string();
}

namespace {

// Returns the reason a text cannot stand in a definition, or an empty string when it can. These
// are the rules names and attribute values share; each caller adds its own about ':'.
std::string textProblem(std::string_view s)
{
    if (s.empty()) return "it is empty";
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "it holds a control character";
    // The parser trims names and values, so a blank at either end would be lost on reading back.
    if (trimBlanksAndCr(s).size() != s.size()) return "it begins or ends with a blank";
    if (s.find(';') != std::string_view::npos) return "it holds ';', which ends a field";
    if (s.find(',') != std::string_view::npos) return "it holds ',', which ends an attribute";
    return {};
}

}  // namespace

std::string gdf2NameProblem(std::string_view name)
{
    std::string why = textProblem(name);
    if (!why.empty()) return why;
    if (name.find(':') != std::string_view::npos) return "it holds ':', which ends a field's name";
    // The parser tests for a prefix, so a channel named "END DEFN 2" would also stop it and hide
    // every field after it.
    if (startsWithWord(name, "END DEFN")) return "it reads as the definition's end (END DEFN)";
    return {};
}

// A ':' is allowed as long as no KEY= follows: "time: UTC" passes, "a:b=c" is refused.
std::string gdf2AttributeProblem(std::string_view value)
{
    std::string why = textProblem(value);
    if (!why.empty()) return why;
    for (std::size_t k = 0; k < value.size(); ++k)
        if (value[k] == ':' && startsAttribute(value, k))
            return "it holds ':' before a KEY=, which starts another attribute";
    return {};
}

// Throws on the first text that would not be read back as it was written. An empty unit, null or
// long name is skipped, because the writer leaves it out; an empty channel name is an error.
void checkGdf2Definition(const Gdf2Definition& def)
{
    auto fail = [](const std::string& what, std::string_view text, const std::string& why) {
        throw InputError("cannot write " + what + " " + inQuotes(text) +
                         " into an ASEG-GDF2 definition, which could not be read back: " + why);
    };
    if (!def.recordType.empty()) {
        const std::string why = gdf2NameProblem(def.recordType);
        // The parser ends a record type at a blank, so one with a blank inside would come back
        // shortened.
        if (!why.empty() || def.recordType.find_first_of(" \t=") != std::string::npos)
            fail("the record type", def.recordType, why.empty() ? "it holds a blank or '='" : why);
        // The parser passes over every COMM definition, so data fields under that type would not
        // be found again.
        if (upper(def.recordType) == "COMM") fail("the record type", def.recordType, "it is the comments' type");
    }
    for (const Gdf2Field& f : def.fields) {
        if (const std::string why = gdf2NameProblem(f.name); !why.empty()) fail("the channel name", f.name, why);
        const std::pair<const char*, const std::string*> attributes[] = {
            {"the unit", &f.unit}, {"the NULL value", &f.nullText}, {"the long name", &f.longName}};
        for (const auto& [what, text] : attributes)
            if (!text->empty())
                if (const std::string why = gdf2AttributeProblem(*text); !why.empty())
                    fail(std::string(what) + " of " + inQuotes(f.name) + ",", *text, why);
    }
}

// Follows the case of the data file's extension without looking at the disk: "a.DAT" gives
// "a.DFN", while "a.dat" and "a" give ".dfn". One upper-case letter in the extension is enough.
std::string gdf2OutputDefinitionPath(const std::string& dataPath)
{
    std::filesystem::path p(dataPath);
    const std::string e = p.extension().string();
    const bool upperCase = !e.empty() && std::any_of(e.begin(), e.end(), [](char c) {
        return std::isupper(static_cast<unsigned char>(c));
    });
    p.replace_extension(upperCase ? ".DFN" : ".dfn");
    return p.string();
}

namespace {

Gdf2Definition readDefinition(const std::string& dataPath)
{
    const std::string path = gdf2DefinitionPath(dataPath);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError("cannot read " + inQuotes(path) + " (the definition of " + inQuotes(dataPath) +
                         "): " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    return parseGdf2Definition(text.str(), path);
}

}  // namespace

// source is copied, not moved, into the first argument: the second one reads it too, and the order
// in which arguments are evaluated is not fixed.
Gdf2Reader::Gdf2Reader(std::string source) : Gdf2Reader(source, readDefinition(source)) {}

// Lays the fields end to end and fills channels_ and slots_ in step, so one index serves both.
// With RT:A4, X:F10.2 and EM:3F8.1, X starts at 4, EM[1] at 14, EM[2] at 22 and EM[3] at 30, and
// width_ ends at 38.
Gdf2Reader::Gdf2Reader(std::string source, Gdf2Definition definition)
    : source_(std::move(source)), definition_(std::move(definition))
{
    for (const auto& f : definition_.fields) {
        const auto w = static_cast<std::size_t>(f.format.width);
        if (!definition_.recordType.empty() && upper(f.name) == "RT" && width_ == 0) {
            // The record type field leads each data record.
            typeWidth_ = w;
            // The type is no channel of its own, but its width still shifts the fields behind it.
            // An RT field further along the record, or in a definition without a record type, is
            // an ordinary channel.
            width_ += w;
            continue;
        }
        for (int k = 0; k < f.format.repeat; ++k) {
            std::string name = f.name;
            if (f.format.repeat > 1) name += "[" + std::to_string(k + 1) + "]";
            std::optional<double> dummy;
            std::string scratch;
            // For a text field whose null is no number the dummy stays unset, and no cell is then
            // taken as a gap by its value.
            if (!f.nullText.empty()) dummy = fieldNumber(f.nullText, scratch);
            channels_.push_back({std::move(name), f.unit, dummy});
            slots_.push_back({width_, w, f.format.kind, f.format.repeat > 1, f.nullText});
            width_ += w;
        }
    }
}

// A negative channel means no grouping; lineName then returns an empty name.
void Gdf2Reader::groupBy(long channel) { lineChannel_ = channel; }

void Gdf2Reader::checkRecordLength(std::string_view record, std::uint64_t fileLine) const
{
    if (record.size() >= width_) return;
    // A text field last may have lost its trailing blanks; a number cut
    // short ("1." of "1.7241") or missing is a damaged record.
    for (std::size_t c = 0; c < slots_.size(); ++c) {
        const Slot& s = slots_[c];
        // A field passes when it lies wholly inside the record or holds text; the first other one
        // is reported, as cut short if part of it is there and as missing if none is.
        if (s.offset + s.width <= record.size() || s.kind == 'A') continue;
        throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine) + " is " +
                         std::to_string(record.size()) + " characters long, where its definition's records are " +
                         std::to_string(width_) + ": field " + inQuotes(channels_[c].name) +
                         (s.offset < record.size() ? " is cut short" : " is missing"));
    }
}

// The tests go from the most general to the strictest: blank records, comments, other record
// types, then the length. The length comes last because records of other types need not have this
// definition's width.
RecordKind Gdf2Reader::classify(std::string_view record, std::uint64_t fileLine)
{
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    if (trimBlanksAndCr(record).empty()) return RecordKind::Other;
    // When the data's own type is COMM, such records are data and must not be taken as comments.
    if (upper(definition_.recordType) != "COMM" && startsWithWord(record, "COMM")) {
        std::lock_guard lock(mutex_);
        comments_.emplace_back(record);
        records_.add(record);
        return RecordKind::Other;
    }
    if (!definition_.recordType.empty() && trimBlanksAndCr(record.substr(0, typeWidth_)) != definition_.recordType)
        return RecordKind::Other;
    checkRecordLength(record, fileLine);
    records_.atData(fileLine);
    return RecordKind::Data;
}

std::vector<std::string> Gdf2Reader::notes() const
{
    std::vector<std::string> out;
    for (const std::string& a : definition_.unreadAttributes)
        out.push_back("the definition of " + inQuotes(source_) + ", " + a +
                      ": an attribute this program does not read (kept as written)");
    return out;
}

std::vector<std::string> Gdf2Reader::comments() const
{
    // The copy is made under the lock because classify adds to comments_ under the same mutex.
    std::lock_guard lock(mutex_);
    return comments_;
}

// Gives one cell per slot, in channel order, empty where the record ends before the field. The
// views point into record or scratch, so both must outlive them unchanged.
void Gdf2Reader::cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const
{
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    out.clear();
    // Numbers with Fortran's D exponents are given with E, as every other
    // format writes them; room for all, so that no view into it moves.
    scratch.clear();
    // Slots do not overlap, so the copied cells together are no longer than the record and the
    // appends below never reallocate.
    scratch.reserve(record.size());
    std::string numberScratch;
    for (std::size_t c = 0; c < slots_.size(); ++c) {
        const Slot& s = slots_[c];
        std::string_view cell =
            s.offset < record.size() ? trimBlanksAndCr(record.substr(s.offset, s.width)) : std::string_view();
        // Text cells are left alone, or a D in a name would turn into an E.
        if (s.kind != 'A' && cell.find_first_of("dD") != std::string_view::npos) {
            const std::size_t at = scratch.size();
            scratch.append(cell);
            for (std::size_t k = at; k < scratch.size(); ++k)
                if (scratch[k] == 'd' || scratch[k] == 'D') scratch[k] = 'E';
            cell = std::string_view(scratch).substr(at);
        }
        // A null is a gap in any other format.
        if (channels_[c].dummy && !cell.empty()) {
            // Compared as numbers, so with a null of -999 a cell of "-999.0" is a gap too. A cell
            // that does not parse is passed on as it is.
            const auto v = fieldNumber(cell, numberScratch);
            if (v && *v == *channels_[c].dummy) cell = {};
        }
        out.push_back(cell);
    }
}

// The name is the trimmed text of the field as it stands in the record; nulls and D exponents get
// no special treatment here.
std::string Gdf2Reader::lineName(std::string_view record, std::uint64_t) const
{
    if (lineChannel_ < 0) return {};
    const Slot& s = slots_[static_cast<std::size_t>(lineChannel_)];
    return s.offset < record.size() ? std::string(trimBlanksAndCr(record.substr(s.offset, s.width))) : std::string();
}

// Gives one number per row of the line, with NaN for an empty field, a field of stars or a gap.
// Any other text that is no number throws with its file line and field, instead of passing as a
// gap.
void Gdf2Reader::values(const LineRows& line, std::size_t channel, std::vector<double>& out) const
{
    out.resize(line.size());
    const Slot& s = slots_[channel];
    std::string scratch;
    for (std::size_t r = 0; r < line.size(); ++r) {
        const std::string_view record = line.row(r);
        const std::string_view cell =
            s.offset < record.size() ? trimBlanksAndCr(record.substr(s.offset, s.width)) : std::string_view();
        if (cell.empty() || isStarDummy(cell)) {
            out[r] = std::nan("");
            continue;
        }
        const auto value = fieldNumber(cell, scratch);
        if (!value)
            throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(line.fileLine(r)) +
                             ", field " + inQuotes(channels_[channel].name) + ": " + inQuotes(cell) +
                             whyNoNumber(cell));
        out[r] = isGap(*value, channel) ? std::nan("") : *value;
    }
}

namespace {

// The output's numbers: 17 significant digits read back as the same double.
const FortranFormat kNumberFormat{'E', 1, 25, 16};
// Held as text because it serves both as the NULL= attribute and as the content of gap cells,
// which appendFixed pads: in a field of 25 it stands after 14 blanks.
const char* const kNullText = "-9.9999E+31";

// Appends exactly `width` bytes, which keeps all later columns in place: shorter text is padded,
// longer text loses its end. With `left` the text comes first; without it "ab" in a width of 5
// becomes "   ab".
void appendFixed(std::string& out, std::string_view text, std::size_t width, bool left)
{
    if (text.size() >= width) {
        out.append(text.substr(0, width));
        return;
    }
    if (!left) out.append(width - text.size(), ' ');
    out.append(text);
    if (left) out.append(width - text.size(), ' ');
}

void appendValue(std::string& out, const FortranFormat& f, double value)
{
    char buffer[64];
    if (f.kind == 'I')
        std::snprintf(buffer, sizeof buffer, "%*.0f", f.width, value);
    else if (f.kind == 'F')
        std::snprintf(buffer, sizeof buffer, "%*.*f", f.width, f.decimals, value);
    else
        std::snprintf(buffer, sizeof buffer, "%*.*E", f.width, f.decimals, value);
    std::string_view text(buffer);
    // Fortran fills a field its value does not fit with stars.
    if (text.size() > static_cast<std::size_t>(f.width)) {
        out.append(static_cast<std::size_t>(f.width), '*');
        return;
    }
    out.append(text);
    // printf knows no D exponent, so the E is replaced, within the characters just appended.
    if (f.kind == 'D')
        for (std::size_t i = out.size() - text.size(); i < out.size(); ++i)
            if (out[i] == 'E') out[i] = 'D';
}

// Cuts each line to the width of a comment record: 100 characters give one record with 76 and one
// with 24. The test at the loop's end lets an empty line still write a bare COMM.
void appendComments(std::string& out, const std::vector<std::string>& lines)
{
    for (const auto& line : lines) {
        std::string_view rest = line;
        do {
            out += "COMM";
            out.append(rest.substr(0, kCommentWidth));
            out += '\n';
            rest.remove_prefix(std::min(rest.size(), kCommentWidth));
        } while (!rest.empty());
    }
}

}  // namespace

// Returns the text that goes before the first record and settles what can be known by then. If the
// input brings a definition, the layout is complete here; otherwise it waits for layOut, which
// needs the widths of the cells.
std::string Gdf2Writer::begin(const FormatReader& input, const Channel& added)
{
    gdf_ = input.layout();
    // Without a definition the rest of the layout is dropped too, so the later tests of
    // gdf_.records find none.
    if (!gdf_.definition) gdf_ = {};
    // Before any line: names that would break the definition.
    {
        // A scratch definition that holds just names and units, the formats being left unset as
        // the check does not read them. Failing here is cheaper than in end, after all the data
        // has been formatted.
        Gdf2Definition names;
        if (!gdf_.definition)
            for (const Channel& c : input.channels()) names.fields.push_back({c.name, {}, c.unit, "", "", ""});
        names.fields.push_back({added.name, {}, added.unit, "", "", ""});
        checkGdf2Definition(names);
    }
    added_ = {};
    added_.name = added.name;
    // The computed channel to --precision's significant digits, as in every
    // other format; the input's numbers keep every digit.
    // (0: the shortest that reads back, which E25.16 holds.)
    const int digits = std::min(numbers.digits, 17);
    // Five digits give E14.4. The width of digits + 9 holds a sign, the digits, a point and an
    // exponent of up to five characters (E+100), which leaves at least two blanks before the
    // number.
    added_.format = digits >= 1 ? FortranFormat{'E', 1, digits + 9, digits - 1} : kNumberFormat;
    added_.unit = added.unit;
    added_.nullText = kNullText;
    std::string out;
    std::vector<std::string> lines;
    for (const auto& p : provenance) lines.push_back(" " + p);
    appendComments(out, lines);
    if (gdf_.definition) {
        definition_ = *gdf_.definition;
        // The computed field goes last, where formatLine appends its value to each record.
        definition_.fields.push_back(added_);
        inputWidth_ = gdf_.recordWidth;
        // Makes layOut return at once, so the input's definition is not replaced.
        laidOut_ = true;
        // The comments before the first record here; the others where
        // they were, before the records they stood before.
        for (const auto& c : gdf_.records->head()) out += c.text + '\n';
    }
    return out;
}

// With a definition at hand the records are copied as they are, so there are no widths to find.
bool Gdf2Writer::measuresLines(const FormatReader& input) const { return input.layout().definition == nullptr; }

// Gathers, over all lines, the longest cell of each column and whether its cells are all numbers.
// It changes members without taking the mutex, so calls must not overlap each other or formatLine.
void Gdf2Writer::measure(const FormatReader& input, const LineRows& line)
{
    const auto& channels = input.channels();
    if (!measured_) {
        // Columns count as numeric until a cell proves otherwise; empty cells prove nothing, so a
        // column of gaps alone stays numeric.
        numeric_.assign(channels.size(), true);
        longest_.assign(channels.size(), 0);
        measured_ = true;
    }
    longestName_ = std::max(longestName_, line.name.size());
    std::vector<std::string_view> cellList;
    std::string scratch, numberScratch;
    for (std::size_t r = 0; r < line.size(); ++r) {
        input.cells(line.row(r), cellList, scratch);
        for (std::size_t c = 0; c < cellList.size() && c < channels.size(); ++c) {
            longest_[c] = std::max(longest_[c], cellList[c].size());
            // In the input's notation (--decimal ,); written in the format's.
            if (!cellList[c].empty() && !input.number(cellList[c], numberScratch)) numeric_[c] = false;
        }
    }
}

// Fixes the layout at the first formatted line. Lines formatted at the same time wait at the lock,
// then find laidOut_ set and use the same definition.
void Gdf2Writer::layOut(const FormatReader& input, const LineRows& line) const
{
    std::lock_guard lock(mutex_);
    if (laidOut_) return;
    const auto& channels = input.channels();
    // Without a pass over every line (a writer used on its own), the line
    // formatted first sets the layout.
    std::vector<bool> numeric = numeric_;
    std::vector<std::size_t> longest = longest_;
    std::size_t longestName = longestName_;
    if (!measured_) {
        numeric.assign(channels.size(), true);
        longest.assign(channels.size(), 0);
        longestName = line.name.size();
        std::vector<std::string_view> cellList;
        std::string scratch, numberScratch;
        for (std::size_t r = 0; r < line.size(); ++r) {
            input.cells(line.row(r), cellList, scratch);
            for (std::size_t c = 0; c < cellList.size() && c < channels.size(); ++c) {
                longest[c] = std::max(longest[c], cellList[c].size());
                if (!cellList[c].empty() && !input.number(cellList[c], numberScratch)) numeric[c] = false;
            }
        }
    }
    definition_ = {};
    // Lines named by records keep their names in a channel; the channel
    // that names them stays text as written.
    lineField_ = linesNamedByRecords(input);
    if (lineField_) {
        Gdf2Field f;
        f.name = "LINE";
        // At least 16 wide, with 8 to spare beyond the longest name seen: a name of 12 characters
        // gives a field of 20.
        f.format = {'A', 1, static_cast<int>(std::max<std::size_t>(16, longestName + 8)), 0};
        definition_.fields.push_back(std::move(f));
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
        Gdf2Field f;
        f.name = channels[c].name;
        f.unit = channels[c].unit;
        if (static_cast<long>(c) == input.groupChannel()) numeric[c] = false;
        if (numeric[c]) {
            f.format = kNumberFormat;
            f.nullText = kNullText;
        } else {
            // Text fields get 4 characters to spare and at least 8: a longest cell of 10 gives
            // A14.
            f.format = {'A', 1, static_cast<int>(std::max<std::size_t>(8, longest[c] + 4)), 0};
        }
        definition_.fields.push_back(std::move(f));
    }
    definition_.fields.push_back(added_);
    laidOut_ = true;
}

// Appends the finished records of one line to out. `added` must hold one value for each row, since
// it is indexed by row.
void Gdf2Writer::formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                            std::string& out) const
{
    layOut(input, line);
    const auto& fields = definition_.fields;
    std::vector<std::string_view> cellList;
    std::string scratch, numberScratch;
    // The input's comments, each before the record it stood before.
    const auto comments =
        gdf_.records ? gdf_.records->placedIn(line) : std::vector<std::pair<std::uint64_t, KeptRecords::Record>>{};
    // Moves forward across the rows and never back, so the comments must come in ascending order
    // of file line; each is written once.
    std::size_t nextComment = 0;
    for (std::size_t r = 0; r < line.size(); ++r) {
        std::string_view row = line.row(r);
        // A '\r' left from a CRLF file could otherwise be copied into the middle of the record,
        // before the added field.
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        for (; nextComment < comments.size() && comments[nextComment].first <= line.fileLine(r); ++nextComment)
            out += comments[nextComment].second.text + '\n';
        if (gdf_.definition) {
            // Padding to the definition's width makes the added field start at the same offset
            // even where a record lost its trailing blanks.
            appendFixed(out, row, inputWidth_, true);
        } else {
            input.cells(row, cellList, scratch);
            // Shifts the cells by one to match the LINE field that layOut put first.
            if (lineField_) cellList.insert(cellList.begin(), line.name);
            // Stops before the last field, the computed one, which is written after this loop.
            for (std::size_t c = 0; c + 1 < fields.size(); ++c) {
                const FortranFormat& f = fields[c].format;
                const std::string_view cell = c < cellList.size() ? cellList[c] : std::string_view();
                if (f.kind == 'A') {
                    // Text is never cut to fit: two names that differ at their end could become
                    // the same.
                    if (cell.size() > static_cast<std::size_t>(f.width))
                        throw InputError("cannot write " + inQuotes(fields[c].name) +
                                         " as ASEG-GDF2: " + inQuotes(cell) + " is wider than the field of " +
                                         std::to_string(f.width) + " characters its first line gave it");
                    appendFixed(out, cell, static_cast<std::size_t>(f.width), false);
                } else {
                    // The cell is read in the input's notation and written anew; an empty cell or
                    // one that does not parse becomes the null text.
                    const auto value = cell.empty() ? std::nullopt : input.number(cell, numberScratch);
                    if (value)
                        appendValue(out, f, *value);
                    else
                        appendFixed(out, kNullText, static_cast<std::size_t>(f.width), false);
                }
            }
        }
        // NaN marks a row without a computed value; it is written as the null, since printf would
        // put "NAN" into a numeric field.
        if (std::isnan(added[r]))
            appendFixed(out, kNullText, static_cast<std::size_t>(added_.format.width), false);
        else
            appendValue(out, added_.format, added[r]);
        out.push_back('\n');
    }
}

// Returns the comments that follow the last record. Output to "-" or to an open stream has no file
// to put a definition beside, so none is written for it.
std::string Gdf2Writer::end(const std::string& outputPath)
{
    std::string tail;
    if (gdf_.records)
        for (const auto& c : gdf_.records->tail()) tail += c.text + '\n';
    // Committed with the data file: both are replaced, or neither.
    if (outputPath == "-" || openStreamOf(outputPath) >= 0) return tail;
    // Checks the whole definition, including one taken over from the input, of which begin checked
    // the added field alone. It comes before the output file is created, so a refused definition
    // leaves none behind.
    checkGdf2Definition(definition_);
    definitionFile_ = std::make_unique<OutputFile>(gdf2OutputDefinitionPath(outputPath));
    definitionFile_->write(writeGdf2Definition(definition_));
    return tail;
}

}  // namespace brisandel
