// Errors the command reports as one line on standard error with exit code 2:
// bad input files, bad option values, anything the user can mend.
#pragma once

#include <stdexcept>
#include <string>

namespace brisandel {

// What one setting changed mends an input error, for a face that offers it
// (the desktop host's buttons): the kind decides, not the message's words.
enum class InputRemedy {
    None,
    Resample,        // irregular stations, or an interval off their spacing: resample the line
    SplitAtLongGaps  // a gap over the longest filled: transform the parts between such gaps each on its own
};

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    InputError(const std::string& what, InputRemedy remedy) : std::runtime_error(what), remedy_(remedy) {}
    InputRemedy remedy() const { return remedy_; }

private:
    InputRemedy remedy_ = InputRemedy::None;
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
