// Feeds a file's records to a format reader as the line source does and
// keeps the data rows, each line's rows together in file order.
#pragma once

#include "io/LineFormat.h"

#include <string>
#include <vector>

namespace brisandel::testing_support {

inline std::vector<LineRows> readLines(FormatReader& reader, const std::string& text, long lineChannel = -1)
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
            reader.groupBy(lineChannel);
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

// A whole output as the line source writes it.
inline std::string writeLines(FormatWriter& writer, const FormatReader& reader, const std::vector<LineRows>& lines,
                              const Channel& added, const std::vector<std::vector<double>>& values,
                              const std::string& outputPath)
{
    std::string out = writer.begin(reader, added);
    for (std::size_t l = 0; l < lines.size(); ++l) writer.formatLine(reader, lines[l], values[l], out);
    out += writer.end(outputPath);
    return out;
}

}  // namespace brisandel::testing_support
