// libFuzzer target for the table reader: any bytes either read as a table or
// fail with InputError; nothing else may happen. The table is moved and
// copied before its columns are read, as the host does with its tables.
#include "io/Csv.h"
#include "core/Errors.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace brisandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        std::optional<CsvTable> parsed(parseCsv("fuzz.csv", std::move(text)));
        CsvTable table = std::move(*parsed);
        parsed.reset();
        const CsvTable copy = table;
        std::vector<ColumnRequest> requests;
        for (std::size_t c = 0; c < copy.header.size() && c < 16; ++c) {
            requests.push_back({static_cast<long>(c), true});
            requests.push_back({static_cast<long>(c), false});
        }
        (void)numericColumns(copy);
        for (std::size_t r = 0; r < copy.rows.size(); ++r) (void)copy.fileLine(r);
        // Text requests never fail; numeric ones fail on the first bad cell.
        std::vector<ColumnRequest> texts;
        for (const auto& q : requests)
            if (!q.numeric) texts.push_back(q);
        (void)readColumns(copy, texts);
        (void)readColumns(table, requests);
    } catch (const InputError&) {
    }
    return 0;
}
