// ASEG-GDF2 line data (revision 4): a definition file (.dfn) of DEFN
// records naming each channel of the data record with its Fortran format
// (Iw, Fw.d, Ew.d, Dw.d, Aw, with a repeat count for an array channel) and
// its UNIT/UNITS=, NULL= and NAME= attributes, ending in END DEFN; and the
// data file (.dat) of fixed-width records. Comment records (RT=COMM) begin
// with COMM.
#pragma once

#include "LineFormat.h"
#include "OutputFile.h"

#include <memory>

#include <mutex>
#include <string>
#include <vector>

namespace brisandel {

struct FortranFormat {
    char kind = 'F';  // I, F, E, D or A
    int repeat = 1;
    int width = 0;
    int decimals = 0;
};

// "F10.3", "3E14.6", "I8", "A4": throws InputError naming `what` otherwise.
FortranFormat parseFortranFormat(std::string_view text, const std::string& what);
std::string formatText(const FortranFormat& format);

struct Gdf2Field {
    std::string name;
    FortranFormat format;
    std::string unit;
    std::string nullText;  // the NULL= attribute as written; "" for none
    std::string longName;  // the NAME= attribute
    std::string extra;     // further attributes, as written, for writing back
};

struct Gdf2Definition {
    std::string recordType;          // the data records' RT= ("" for none)
    std::vector<Gdf2Field> fields;   // of the data record, in order; an RT field included
    std::vector<std::string> notes;  // the definition's COMM records, as written
    // Attributes this reader does not use, each named with its field (kept
    // and written back as they are): for a note to the user.
    std::vector<std::string> unreadAttributes;
};

// Throws InputError naming `what` for a definition without data fields or
// with a malformed DEFN record.
Gdf2Definition parseGdf2Definition(std::string_view text, const std::string& what);
std::string writeGdf2Definition(const Gdf2Definition& definition);
// Why a channel's name, unit or long name cannot be written into a
// definition that reads back the same ("it holds ';'"), or "" when it can.
std::string gdf2NameProblem(std::string_view name);
std::string gdf2AttributeProblem(std::string_view value);
// Throws InputError ("cannot write ... as ASEG-GDF2") for a definition
// that would not read back as written.
void checkGdf2Definition(const Gdf2Definition& definition);

// The definition file beside a data file: .dfn (or .DFN) for .dat.
std::string gdf2DefinitionPath(const std::string& dataPath);
// The definition an output gets: its name's case follows the data file's
// extension (.DAT: .DFN), whatever files lie beside it.
std::string gdf2OutputDefinitionPath(const std::string& dataPath);

class Gdf2Reader : public FormatReader {
public:
    // Reads the definition beside the data file (throws InputError).
    explicit Gdf2Reader(std::string source);
    Gdf2Reader(std::string source, Gdf2Definition definition);
    const char* formatName() const override { return "ASEG-GDF2"; }
    RecordLayout layout() const override { return {0, {}, nullptr, &records_, &definition_, width_}; }
    std::vector<std::string> notes() const override;
    RecordKind classify(std::string_view record, std::uint64_t fileLine) override;
    const std::vector<Channel>& channels() const override { return channels_; }
    void groupBy(long channel) override;
    long groupChannel() const override { return lineChannel_; }
    std::string lineName(std::string_view record, std::uint64_t fileLine) const override;
    void values(const LineRows& line, std::size_t channel, std::vector<double>& out) const override;
    void cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const override;

    const Gdf2Definition& definition() const { return definition_; }
    // Width of a data record.
    std::size_t recordWidth() const { return width_; }
    // Whether a channel is one element of an array field.
    bool arrayElement(std::size_t channel) const { return slots_[channel].element; }
    // The data file's comment records, as written.
    std::vector<std::string> comments() const;
    // The same, by their places among the data records.
    const KeptRecords& records() const { return records_; }
    void finish() override { records_.finish(); }

private:
    void checkRecordLength(std::string_view record, std::uint64_t fileLine) const;
    struct Slot {
        std::size_t offset, width;
        char kind;
        bool element;
        std::string nullText;
    };
    std::string source_;
    Gdf2Definition definition_;
    std::vector<Channel> channels_;
    std::vector<Slot> slots_;
    std::size_t width_ = 0, typeWidth_ = 0;
    long lineChannel_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::string> comments_;
    KeptRecords records_;
};

// Writes .dat records; the definition goes beside the output at the end.
// From a GDF2 input the records go out as read, the new channel after them;
// from another format every channel becomes a field, numbers in E25.16
// (every double reads back the same) and text in A fields as wide as the
// first line formatted needs.
class Gdf2Writer : public FormatWriter {
public:
    std::string begin(const FormatReader& input, const Channel& added) override;
    void formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                    std::string& out) const override;
    std::string end(const std::string& outputPath) override;
    OutputFile* companion() override { return definitionFile_.get(); }
    // Another format's input: the fields' types and widths come from every
    // line (text that some line has is text; the longest cell sets the width).
    bool measuresLines(const FormatReader& input) const override;
    void measure(const FormatReader& input, const LineRows& line) override;

private:
    void layOut(const FormatReader& input, const LineRows& line) const;
    bool measured_ = false;
    std::vector<bool> numeric_;         // per channel, over the lines measured
    std::vector<std::size_t> longest_;  // per channel, its longest cell
    std::size_t longestName_ = 0;       // of the lines' names
    RecordLayout gdf_;                  // an ASEG-GDF2 input's: its records go out as read
    Gdf2Field added_;
    mutable std::mutex mutex_;
    mutable bool laidOut_ = false;
    mutable bool lineField_ = false;     // a LINE channel first, for lines named by records
    mutable Gdf2Definition definition_;  // of the output
    std::size_t inputWidth_ = 0;
    std::unique_ptr<OutputFile> definitionFile_;
};

}  // namespace brisandel
