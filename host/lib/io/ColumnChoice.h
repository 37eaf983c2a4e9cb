// The column a user names (--column, --x-column...): an exact match of the
// name wins over one that differs in case, two columns answering a name are
// an error that says how to pick one, and "#N" is the N-th column (from 1).
#pragma once

#include "core/Errors.h"
#include "Text.h"

#include <string>
#include <utility>
#include <vector>

namespace brisandel {

// The column's index, or -1 when none answers the name; throws InputError
// (naming source and option) when several do.
template <class NameOf>
long pickNamedColumn(std::size_t count, NameOf nameOf, const std::string& name, const std::string& source,
                     const char* option)
{
    std::vector<std::size_t> exact, folded;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view n = nameOf(i);
        if (n == name) exact.push_back(i);
        if (sameName(n, name)) folded.push_back(i);
    }
    const std::vector<std::size_t>& found = exact.empty() ? folded : exact;
    if (found.size() == 1) return static_cast<long>(found.front());
    if (found.empty()) {
        // "#4": by position, for names that cannot be told apart.
        if (name.size() > 1 && name[0] == '#' && name.find_first_not_of("0123456789", 1) == std::string::npos &&
            name.size() < 10) {
            const std::size_t k = std::stoul(name.substr(1));
            if (k >= 1 && k <= count) return static_cast<long>(k - 1);
        }
        return -1;
    }
    std::string list;
    for (std::size_t i : found)
        list += (list.empty() ? "" : ", ") + inQuotes(nameOf(i)) + " (#" + std::to_string(i + 1) + ")";
    throw InputError("cannot read " + inQuotes(source) + ": " + list + " all answer to " + option + " " +
                     inQuotes(name) + "; name the column by its position, as in " + option + " '#" +
                     std::to_string(found.back() + 1) + "'");
}

// Each named role (--x-column, --y-column, --line-column...) a column of
// its own; {option, column} with -1 for a role not taken.
inline void checkDistinctColumns(const std::vector<std::pair<const char*, long>>& roles,
                                 const std::vector<std::string>& names, const std::string& source)
{
    for (std::size_t i = 0; i < roles.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (roles[i].second >= 0 && roles[i].second == roles[j].second)
                throw InputError("cannot read " + inQuotes(source) + ": " + roles[j].first + " and " + roles[i].first +
                                 " both name column " + inQuotes(names[static_cast<std::size_t>(roles[i].second)]) +
                                 "; each needs a column of its own");
}

}  // namespace brisandel
