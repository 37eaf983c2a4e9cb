// Lines held in memory behind a format's reader, read by position as an
// indexed file's are: for a survey made by the program itself (the demo's
// profile) rather than read from a file.
#pragma once

#include "LineFormat.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace brisandel {

class LinesInMemory : public FormatReader, public LineStore {
public:
    // The lines' rows as `format` has classified them (so that it knows the
    // channels and reads the rows' values).
    LinesInMemory(std::unique_ptr<FormatReader> format, std::vector<LineRows> lines)
        : format_(std::move(format)), lines_(std::move(lines))
    {
        nodata = format_->nodata;
        decimal = format_->decimal;
    }

    // One line of records as a file of the format would hold them, one per
    // entry (header records first); the data rows numbered from the file's
    // line 1. Throws InputError as the format does for a malformed record.
    static std::unique_ptr<LinesInMemory> oneLine(std::unique_ptr<FormatReader> format, std::string name,
                                                  const std::vector<std::string_view>& records)
    {
        LineRows line;
        line.name = std::move(name);
        std::uint64_t fileLine = 0;
        for (std::string_view record : records)
            if (format->classify(record, ++fileLine) == RecordKind::Data) line.add(record, fileLine);
        format->finish();
        std::vector<LineRows> lines;
        lines.push_back(std::move(line));
        return std::make_unique<LinesInMemory>(std::move(format), std::move(lines));
    }

    const char* formatName() const override { return format_->formatName(); }
    std::vector<std::string> notes() const override { return format_->notes(); }
    const LineStore* lineStore() const override { return this; }
    RecordKind classify(std::string_view, std::uint64_t) override { return RecordKind::Data; }
    const std::vector<Channel>& channels() const override { return format_->channels(); }
    void groupBy(long) override {}
    long groupChannel() const override { return -1; }
    std::string lineName(std::string_view, std::uint64_t) const override { return {}; }
    void values(const LineRows& line, std::size_t channel, std::vector<double>& out) const override
    {
        format_->values(line, channel, out);
    }
    void values(const LineRows& line, std::span<const std::size_t> channels,
                std::span<std::vector<double>* const> out) const override
    {
        format_->values(line, channels, out);
    }
    void cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const override
    {
        format_->cells(record, out, scratch);
    }

    std::size_t lineCount() const override { return lines_.size(); }
    std::string_view lineName(std::size_t k) const override { return lines_[k].name; }
    std::size_t rowCount(std::size_t k) const override { return lines_[k].size(); }
    void readLine(std::size_t k, LineRows& out) const override { out = lines_[k]; }

private:
    std::unique_ptr<FormatReader> format_;
    std::vector<LineRows> lines_;
};

}  // namespace brisandel
