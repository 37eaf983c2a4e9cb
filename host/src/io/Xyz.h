// XYZ line data as survey contractors deliver it: whitespace-separated
// columns, '/' comment records (the last one before the first data row
// names the columns), "Line 1010" and "Tie 9010" records starting each
// line, '*' as the dummy. GMT tables named .xyz read too: '#' comments and
// '>' segment headers.
#pragma once

#include "io/LineFormat.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace brisandel {

class XyzReader : public FormatReader {
public:
    explicit XyzReader(std::string source) : source_(std::move(source)) {}
    const char* formatName() const override { return "XYZ"; }
    RecordKind classify(std::string_view record, std::uint64_t fileLine) override;
    void finish() override;
    const std::vector<Channel>& channels() const override { return channels_; }
    void groupBy(long channel) override { lineChannel_ = channel; }
    long groupChannel() const override { return lineChannel_; }
    std::string lineName(std::string_view record, std::uint64_t fileLine) const override;
    void values(const LineRows& line, std::size_t channel, std::vector<double>& out) const override;
    void cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const override;

    // Records other than data, as written, in file order around the lines:
    // those before the first line (its header record and the comments
    // before it included), those before each further line, and those after
    // the last. `names` marks the comment that named the columns.
    struct Record {
        std::string text;
        bool names = false;
    };
    std::vector<Record> headRecords() const;
    std::vector<Record> recordsBefore(const std::string& line) const;
    std::vector<Record> tailRecords() const;
    const std::string& source() const { return source_; }

private:
    std::string source_;
    std::vector<Channel> channels_;
    std::string currentLine_;   // the last line header's name
    std::size_t segments_ = 0;  // '>' records read
    long lineChannel_ = -1;
    bool haveChannels_ = false;
    // Guarded: records are gathered on the reading thread while writers on
    // worker threads look up the lines already read.
    mutable std::mutex mutex_;
    std::vector<Record> pending_;  // since the last data row
    std::vector<Record> head_, tail_;
    std::map<std::string, std::vector<Record>> before_;
    bool anyData_ = false;
};

class XyzWriter : public FormatWriter {
public:
    std::string begin(const FormatReader& input, const Channel& added) override;
    void formatLine(const FormatReader& input, const LineRows& line, std::span<const double> added,
                    std::string& out) const override;
    std::string end(const std::string& outputPath) override;

private:
    const XyzReader* xyz_ = nullptr;  // the input, when it is XYZ: its records are repeated
    std::string addedName_;
};

// Whether a line header record ("Line 1010", "tie 9010") starts here; its
// name is the record's two words with one blank between them.
bool xyzLineHeader(std::string_view record, std::string* name = nullptr);

}  // namespace brisandel
