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

// A line whose every result overflowed (a downward continuation too deep
// for its noise): the CLI exits on it as on any failed run, while a face
// that takes it for the input's fault can tell it apart.
class NoFiniteResult : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace brisandel
