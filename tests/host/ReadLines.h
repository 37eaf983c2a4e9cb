// Feeds a file's records to a format reader as the line source does and
// keeps the data rows, each line's rows together in file order.
#pragma once

#include "core/Errors.h"
#include "io/LineFormat.h"
#include "io/OutputFile.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace brisandel::testing_support {

// `channelOf(reader)` gives the line channel once the header is read.
template <class ChannelOf>
std::vector<LineRows> readLinesGroupedBy(FormatReader& reader, const std::string& text, ChannelOf channelOf)
{
    std::vector<LineRows> lines;
    std::size_t pos = 0;
    std::uint64_t fileLine = 0;
    bool grouped = false;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view record = std::string_view(text).substr(pos, end - pos);
        pos = end + 1;
        ++fileLine;
        if (reader.classify(record, fileLine) != RecordKind::Data) continue;
        if (!grouped) {
            reader.groupBy(channelOf(reader));
            grouped = true;
        }
        std::string name = reader.lineName(record, fileLine);
        if (lines.empty() || lines.back().name != name) {
            lines.emplace_back();
            lines.back().name = name;
        }
        lines.back().add(record, fileLine);
    }
    reader.finish();
    return lines;
}

inline std::vector<LineRows> readLines(FormatReader& reader, const std::string& text, long lineChannel = -1)
{
    return readLinesGroupedBy(reader, text, [lineChannel](const FormatReader&) { return lineChannel; });
}

// The line channel by its name; none for "".
inline std::vector<LineRows> readLinesByName(FormatReader& reader, const std::string& text,
                                             const std::string& lineChannel)
{
    return readLinesGroupedBy(reader, text, [&lineChannel](const FormatReader& r) -> long {
        return lineChannel.empty() ? -1 : r.find(lineChannel);
    });
}

// Equal values, NaN where the other has NaN.
inline void expectSame(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "row " << i;
        else
            EXPECT_EQ(got[i], want[i]) << "row " << i;
    }
}

// One channel's values over the lines, in their order.
inline std::vector<double> channelValues(const FormatReader& reader, const std::vector<LineRows>& lines, std::size_t c)
{
    std::vector<double> all, v;
    for (const auto& line : lines) {
        reader.values(line, c, v);
        all.insert(all.end(), v.begin(), v.end());
    }
    return all;
}

// The message of the first failure reading every line's `channel`; "" for none.
inline std::string messageOf(FormatReader& reader, const std::string& text, std::size_t channel)
{
    try {
        for (const auto& line : readLines(reader, text)) {
            std::vector<double> v;
            reader.values(line, channel, v);
        }
    } catch (const InputError& e) {
        return e.what();
    }
    return "";
}

// A whole output as the line source writes it.
inline std::string writeLines(FormatWriter& writer, const FormatReader& reader, const std::vector<LineRows>& lines,
                              const Channel& added, const std::vector<std::vector<double>>& values,
                              const std::string& outputPath)
{
    std::string out = writer.begin(reader, added);
    for (std::size_t l = 0; l < lines.size(); ++l) writer.formatLine(reader, lines[l], values[l], out);
    out += writer.end(outputPath);
    if (OutputFile* companion = writer.companion()) companion->commit();
    return out;
}

}  // namespace brisandel::testing_support
