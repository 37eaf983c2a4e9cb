// libFuzzer target for the XYZ, ASEG-GDF2 and delimited-text line readers:
// the first byte picks the format (and decimal commas); for GDF2 the input up to the first blank line is the
// definition and the rest the data. Any bytes either read or fail with
// InputError; nothing else may happen. Every channel's values and cells are
// read, one channel at a time and several in one scan, which must agree, and
// the rows are written back through every writer.
#include "core/Errors.h"
#include "io/Delimited.h"
#include "io/Gdf2.h"
#include "io/LineFormat.h"
#include "io/Xyz.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace brisandel;

namespace {

void readAll(FormatReader& reader, std::string_view text, long lineChannel)
{
    std::vector<LineRows> lines;
    std::size_t pos = 0;
    std::uint64_t fileLine = 0;
    bool grouped = false;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view record = text.substr(pos, end - pos);
        pos = end + 1;
        if (reader.classify(record, ++fileLine) != RecordKind::Data) continue;
        if (!grouped) {
            reader.groupBy(lineChannel < static_cast<long>(reader.channels().size()) ? lineChannel : -1);
            grouped = true;
        }
        const std::string name = reader.lineName(record, fileLine);
        if (lines.empty() || lines.back().name != name) {
            lines.emplace_back();
            lines.back().name = name;
        }
        lines.back().add(record, fileLine);
    }
    reader.finish();
    std::vector<std::string_view> cells;
    std::string scratch;
    XyzWriter xyz;
    Gdf2Writer gdf;
    CsvWriter same, commas(','), blanks(kBlanks);
    std::string out = xyz.begin(reader, {"a", "", std::nullopt}) + gdf.begin(reader, {"a", "", std::nullopt});
    for (CsvWriter* w : {&same, &commas, &blanks}) out += w->begin(reader, {"a b", "", std::nullopt});
    for (const auto& line : lines) {
        for (std::size_t r = 0; r < line.size(); ++r) reader.cells(line.row(r), cells, scratch);
        std::vector<double> added(line.size(), 1.5);
        if (!added.empty()) added[0] = std::nan("");
        xyz.formatLine(reader, line, added, out);
        gdf.formatLine(reader, line, added, out);
        for (CsvWriter* w : {&same, &commas, &blanks}) w->formatLine(reader, line, added, out);
        // One channel at a time, then several in one scan (the last
        // channels first): the scan must give the same values, and fail
        // only where a channel alone fails.
        const std::size_t width = reader.channels().size();
        std::vector<std::vector<double>> single(width);
        bool allRead = true;
        for (std::size_t c = 0; c < width; ++c) {
            try {
                reader.values(line, c, single[c]);
            } catch (const InputError&) {
                allRead = false;
            }
        }
        std::vector<std::size_t> picked;
        for (std::size_t c = width; c-- > 0 && picked.size() < 8;) picked.push_back(c);
        std::vector<std::vector<double>> many(picked.size());
        std::vector<std::vector<double>*> into;
        for (auto& m : many) into.push_back(&m);
        try {
            reader.values(line, picked, into);
        } catch (const InputError&) {
            if (allRead) std::abort();
            continue;
        }
        if (!allRead) continue;
        for (std::size_t k = 0; k < picked.size(); ++k) {
            const std::vector<double>& a = many[k];
            const std::vector<double>& b = single[picked[k]];
            if (a.size() != b.size()) std::abort();
            for (std::size_t r = 0; r < a.size(); ++r)
                if (std::memcmp(&a[r], &b[r], sizeof(double)) != 0 && !(std::isnan(a[r]) && std::isnan(b[r])))
                    std::abort();
        }
    }
    out += xyz.end("-") + gdf.end("-");
    for (CsvWriter* w : {&same, &commas, &blanks}) out += w->end("-");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const long lineChannel = static_cast<long>(data[1] % 4) - 1;
    try {
        if (data[0] % 3 == 2) {
            CsvReader reader("fuzz.txt");
            if (data[0] / 3 % 2) reader.decimal = ',';
            reader.nodata = {-99999.0};
            readAll(reader, text, lineChannel);
        } else if (data[0] % 3 == 1) {
            XyzReader reader("fuzz.xyz");
            readAll(reader, text, lineChannel);
        } else {
            const std::size_t split = text.find("\n\n");
            const std::string definition = text.substr(0, split);
            const std::string_view records =
                split == std::string::npos ? std::string_view() : std::string_view(text).substr(split + 2);
            Gdf2Reader reader("fuzz.dat", parseGdf2Definition(definition, "fuzz.dfn"));
            (void)writeGdf2Definition(reader.definition());
            readAll(reader, records, lineChannel);
        }
    } catch (const InputError&) {
    }
    return 0;
}
