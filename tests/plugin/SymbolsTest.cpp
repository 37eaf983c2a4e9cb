// The module's dynamic symbol table defines the nine exports and nothing else.
#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FilterExports.h"

namespace {

// Names of the defined global symbols in the file's .dynsym, read as an
// ELF file of this build's class (ElfW: 32- or 64-bit).
std::set<std::string> definedDynamicSymbols(const char* path, std::set<std::string>& notFunctions)
{
    // A file that cannot be opened gives an empty image, which the size check turns into an empty
    // set, so the comparison with the nine names fails.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(ElfW(Ehdr))) return names;
    ElfW(Ehdr) header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return names;
    auto section = [&](std::size_t i) {
        ElfW(Shdr) s;
        std::memcpy(&s, image.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr) dynsym = section(i);
        if (dynsym.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const ElfW(Shdr) strings = section(dynsym.sh_link);
        for (std::size_t off = 0; off + sizeof(ElfW(Sym)) <= dynsym.sh_size; off += sizeof(ElfW(Sym))) {
            ElfW(Sym) sym;
            std::memcpy(&sym, image.data() + dynsym.sh_offset + off, sizeof sym);
            // Both ELF classes pack st_info alike, binding in the high four bits and type in the
            // low four, so the ELF32 macros serve 64-bit files too. A value of 0x12 is binding 1,
            // global, and type 2, function.
            const unsigned bind = ELF32_ST_BIND(sym.st_info);
            // Undefined entries are the module's imports. Weak and unique symbols count because
            // inline functions, templates and their static variables would be exported with these
            // bindings.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE))
                continue;
            const std::string name = image.data() + strings.sh_offset + sym.st_name;
            names.insert(name);
            if (ELF32_ST_TYPE(sym.st_info) != STT_FUNC) notFunctions.insert(name);
        }
    }
    return names;
}

TEST(ModuleSymbols, ExactlyTheNineExportsAreDefined)
{
    std::set<std::string> notFunctions;
    // The call also fills notFunctions, so it has to come before the check that this set is empty.
    const std::set<std::string> defined = definedDynamicSymbols(BRISANDEL_MODULE_PATH, notFunctions);
    const std::set<std::string> expected(std::begin(kFilterExportNames), std::end(kFilterExportNames));
    EXPECT_EQ(defined, expected);
    EXPECT_TRUE(notFunctions.empty());
    const std::string path = BRISANDEL_MODULE_PATH;
    EXPECT_EQ(path.substr(path.find_last_of('/') + 1), "brisandel.so");
}

}  // namespace
