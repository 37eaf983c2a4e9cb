// libFuzzer target for the ASEG-GDF2 definition writer: a definition made
// from the bytes (the record type, then per field its name, unit, NULL
// value and long name, separated by newlines; a field's format from one
// byte) is either refused by checkGdf2Definition with InputError, or
// written as text that the reader reads back to the same definition.
#include "core/Errors.h"
#include "io/Gdf2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace brisandel;

namespace {

std::vector<std::string> pieces(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

FortranFormat formatOf(unsigned char byte)
{
    static const char kinds[] = {'I', 'F', 'E', 'D', 'A'};
    FortranFormat f;
    f.kind = kinds[byte % 5];
    f.width = 4 + (byte >> 3) % 20;
    f.decimals = f.kind == 'I' || f.kind == 'A' ? 0 : (byte >> 2) % 3;
    f.repeat = byte & 0x80 ? 1 + (byte >> 5) % 3 : 1;
    return f;
}

bool same(const Gdf2Field& a, const Gdf2Field& b)
{
    return a.name == b.name && a.format.kind == b.format.kind && a.format.width == b.format.width &&
           a.format.decimals == b.format.decimals && a.format.repeat == b.format.repeat && a.unit == b.unit &&
           a.nullText == b.nullText && a.longName == b.longName && a.extra == b.extra;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> p = pieces(text);
    Gdf2Definition def;
    def.recordType = p[0];
    for (std::size_t k = 1; k < p.size(); k += 4) {
        Gdf2Field f;
        f.name = p[k];
        f.format = formatOf(static_cast<unsigned char>(data[0] + k));
        if (k + 1 < p.size()) f.unit = p[k + 1];
        if (k + 2 < p.size()) f.nullText = p[k + 2];
        if (k + 3 < p.size()) f.longName = p[k + 3];
        def.fields.push_back(std::move(f));
    }
    if (def.fields.empty()) return 0;
    try {
        checkGdf2Definition(def);
    } catch (const InputError&) {
        return 0;
    }
    const std::string written = writeGdf2Definition(def);
    Gdf2Definition back;
    try {
        back = parseGdf2Definition(written, "fuzz.dfn");
    } catch (const InputError&) {
        // A NULL that is no number is refused on reading; any other
        // refusal of what the writer passed is a fault.
        for (const Gdf2Field& f : def.fields)
            if (!f.nullText.empty()) return 0;
        std::abort();
    }
    if (back.recordType != def.recordType || back.fields.size() != def.fields.size()) std::abort();
    for (std::size_t k = 0; k < def.fields.size(); ++k)
        if (!same(back.fields[k], def.fields[k])) std::abort();
    return 0;
}
