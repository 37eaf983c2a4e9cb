// Errors the command reports as one line on standard error with exit code 2:
// bad input files, bad option values, anything the user can mend.
#pragma once

#include <stdexcept>
#include <string>

namespace brisandel {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brisandel
