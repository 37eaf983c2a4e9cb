// The user's decimal and thousands separators, from the environment's
// numeric locale or set explicitly.
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>

#include "Internal.h"

namespace {

struct Separators {
    char decimal = '.';
    char thousands = '\0';  // none
};

// Reduces a separator to one 8-bit character, or `fallback` (see UserLocale.h).
char Reduce(const char* raw, char fallback)
{
    if (raw == nullptr) return fallback;
    const std::string s(raw);
    // No-break space (U+00A0) and narrow no-break space (U+202F) in UTF-8,
    // and the no-break space of the 8-bit Latin code pages.
    if (s == "\xC2\xA0" || s == "\xE2\x80\xAF" || s == "\xA0") return ' ';
    if (s.size() == 1) return s[0];
    return fallback;
}

Separators FromEnvironment()
{
    static std::string cachedName;
    static Separators cached;
    static bool haveCache = false;

    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            name = v;
            break;
        }
    }
    const std::string key = name != nullptr ? name : "C";
    if (haveCache && key == cachedName) return cached;

    Separators sep;
    // LC_CTYPE comes along so that the separators' code set is the locale's.
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, key.c_str(), static_cast<locale_t>(nullptr));
    if (loc != static_cast<locale_t>(nullptr)) {
        sep.decimal = Reduce(nl_langinfo_l(RADIXCHAR, loc), '.');
        sep.thousands = Reduce(nl_langinfo_l(THOUSEP, loc), '\0');
        freelocale(loc);
    }
    cachedName = key;
    cached = sep;
    haveCache = true;
    return sep;
}

bool g_explicit = false;
Separators g_explicitSeparators;

Separators UserSeparators() { return g_explicit ? g_explicitSeparators : FromEnvironment(); }

}  // namespace

LCID GetUserDefaultLCID()
{
    afx::AssertUIThread();
    return LOCALE_USER_DEFAULT;
}

int GetLocaleInfoA(LCID locale, LCTYPE type, char* buf, int size)
{
    afx::AssertUIThread();
    Separators sep;
    if (locale == LOCALE_USER_DEFAULT || locale == 0) {
        sep = UserSeparators();
    } else if (locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_INVARIANT) {
        sep.decimal = '.';
        sep.thousands = ',';
    } else {
        return 0;
    }
    char value;
    if (type == LOCALE_SDECIMAL)
        value = sep.decimal;
    else if (type == LOCALE_STHOUSAND)
        value = sep.thousands;
    else
        return 0;

    const int needed = value != '\0' ? 2 : 1;
    if (size == 0) return needed;
    if (buf == nullptr || size < needed) return 0;
    buf[0] = value;
    buf[needed - 1] = '\0';
    return needed;
}

void AfxSetUserSeparators(const char* decimal, const char* thousands)
{
    afx::AssertUIThread();
    g_explicitSeparators.decimal = Reduce(decimal, '.');
    g_explicitSeparators.thousands = Reduce(thousands, '\0');
    g_explicit = true;
}

void AfxResetUserSeparators()
{
    afx::AssertUIThread();
    g_explicit = false;
}
