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

// A write that failed once the work was done (a full disk, a file grown
// beyond its limit): exit code 1. The old file is kept.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brisandel
