// libFuzzer target for the number text of the panel's fields: any bytes
// through UnformatLocalNumber, FormatLocalNumber and ParseReal, in the
// notation chosen by BRISANDEL_FUZZ_NOTATION (1: "." and ",", 2: "," and
// ".", 3: "," and a space). Besides not crashing, every number the panel
// could show must read back as itself.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LocalNumber.h"

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* choice = std::getenv("BRISANDEL_FUZZ_NOTATION");
    const int notation = choice != nullptr ? std::atoi(choice) : 1;
    if (notation == 2)
        AfxSetUserSeparators(",", ".");
    else if (notation == 3)
        AfxSetUserSeparators(",", " ");
    else
        AfxSetUserSeparators(".", ",");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Control texts are C strings: they end at the first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

    const CString unformatted = UnformatLocalNumber(text.c_str());
    check(static_cast<std::size_t>(unformatted.GetLength()) <= text.size(), "unformatting only shortens");
    const CString formatted = FormatLocalNumber(text.c_str());
    check(static_cast<std::size_t>(formatted.GetLength()) <= text.size(), "formatting never lengthens");

    double value = 0.0;
    ParseReal(text.c_str(), value);

    // What a load would show of that value reads back as the shown value.
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.*g", 15, value);
    const double expected = std::strtod(shown, nullptr);
    double back = 0.0;
    check(ParseReal(FormatLocalNumber(shown), back) == 1, "a shown number reads");
    check(std::isnan(expected) ? std::isnan(back) : back == expected, "a shown number reads as itself");
    return 0;
}
