// libFuzzer target for the streamed table reader: any bytes, written to a
// file and read as a run reads a table (the line source's limits, blank
// lines and byte-order mark, the CSV reader's header, quotes, comments and
// segments), either read or fail with InputError; nothing else may happen.
// The lines are read in turn and by position from the index, every channel
// as numbers and as cells.
#include "core/Errors.h"
#include "io/LineFormat.h"
#include "io/LineSource.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace brisandel;

namespace {

// The file the bytes are written to, one for the process.
const std::string& scratchPath()
{
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/brisandel-csv-fuzz-XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd < 0) std::abort();
        close(fd);
        return p;
    }();
    return path;
}

void writeAll(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

void readChannels(const FormatReader& f, const LineRows& rows)
{
    std::vector<double> v;
    std::vector<std::string_view> cells;
    std::string scratch;
    for (std::size_t r = 0; r < rows.size(); ++r) f.cells(rows.row(r), cells, scratch);
    for (std::size_t c = 0; c < f.channels().size() && c < 16; ++c) {
        try {
            f.values(rows, c, v);
        } catch (const InputError&) {
            // A cell that is no number: named, never taken as one.
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = scratchPath();
    writeAll(path, data, size);
    // The first data byte picks the line channel (none, or one of the first
    // three); the whole input is the table either way.
    const long lineChannel = size > 0 ? static_cast<long>(data[0] % 4) - 1 : -1;
    try {
        LineSource source(path, std::make_unique<CsvReader>("fuzz.csv"));
        const FormatReader& f = source.format();
        source.groupBy(lineChannel < static_cast<long>(f.channels().size()) ? lineChannel : -1);
        LineRows rows;
        while (source.next(rows)) readChannels(f, rows);
        if (source.indexed())
            for (std::size_t i = source.lineCount().value_or(0); i-- > 0;) {
                source.readLine(i, rows);
                readChannels(f, rows);
            }
    } catch (const InputError&) {
    }
    return 0;
}
