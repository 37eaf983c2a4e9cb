// XYZ line data as survey contractors deliver it: whitespace-separated
// columns, '/' comment records (the last one before the first data row
// names the columns), "Line 1010" and "Tie 9010" records starting each
// line, '*' as the dummy. GMT tables named .xyz read too: '#' comments and
// '>' segment headers.
#pragma once

#include "LineFormat.h"

#include <string>
#include <vector>

namespace brisandel {

class XyzReader : public FormatReader {
public:
    explicit XyzReader(std::string source) : source_(std::move(source)) {}
    static constexpr const char* kFormatName = "XYZ";
    const char* formatName() const override { return kFormatName; }
    RecordLayout layout() const override { return {0, {}, nullptr, &records_, nullptr, 0}; }
    bool lineHeaders() const override { return true; }
    RecordKind classify(std::string_view record, std::uint64_t fileLine) override;
    void finish() override;
    const std::vector<Channel>& channels() const override { return channels_; }
    void groupBy(long channel) override { lineChannel_ = channel; }
    long groupChannel() const override { return lineChannel_; }
    std::string lineName(std::string_view record, std::uint64_t fileLine) const override;
    void values(const LineRows& line, std::size_t channel, std::vector<double>& out) const override;
    void cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const override;

    // Records other than data, as written, in file order around the lines
    // (KeptRecords): the header record of the first line and the comments
    // before it lead; `names` marks the comment that named the columns.
    using Record = KeptRecords::Record;
    std::vector<Record> headRecords() const { return records_.head(); }
    const KeptRecords& records() const { return records_; }
    std::vector<Record> tailRecords() const { return records_.tail(); }
    const std::string& source() const { return source_; }

private:
    std::string source_;
    std::vector<Channel> channels_;
    std::string currentLine_;   // the last line header's name
    std::size_t segments_ = 0;  // '>' records read
    long lineChannel_ = -1;
    bool haveChannels_ = false;
    std::size_t headerWidth_ = 0;  // fields of a plain header row, 0 for none
    bool sawData_ = false;
    KeptRecords records_;
};

class XyzWriter : public FormatWriter {
public:
    std::string begin(const FormatReader& input, const Channel& added) override;
    void formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                    std::string& out) const override;
    std::string end(const std::string& outputPath) override;

private:
    const KeptRecords* records_ = nullptr;  // the input's, when it is XYZ: they are repeated, its rows copied
    std::string addedName_;
};

// Whether a line header record ("Line 1010", "tie 9010", "Line 1010 North")
// starts here, read so before the columns are known; its name is the
// record's words with one blank between them.
bool xyzLineHeader(std::string_view record, std::string* name = nullptr);

}  // namespace brisandel
