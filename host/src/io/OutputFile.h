// Files the host writes: the checks made before any work (the folder exists,
// the target is no folder and not the input), and the writing itself, into a
// temporary file beside the target that is renamed into place when complete.
// A device or a pipe (/dev/stdout, a FIFO) is written in place: renaming over
// it would put a plain file there. "-" is standard output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace brisandel {

// How a failure starts: "cannot write 'out.csv': ..." or "cannot plot to
// 'p.svg': ...".
inline constexpr const char* kCannotWrite = "cannot write";
inline constexpr const char* kCannotPlot = "cannot plot to";

// Throws InputError when the target's folder is missing or the target is a
// folder.
void checkOutputTarget(const std::string& target, const char* failure = kCannotWrite);

// Throws InputError when output names the same file as input.
void checkNotInput(const std::string& input, const std::string& output);

// True when both paths name one file: the same existing file (through links
// and hard links), or, where one does not exist yet, the same place.
bool sameFile(const std::string& a, const std::string& b);

// The output file for an input when no -o is given: beside the input, the
// channel's name added to the stem; standard output for standard input.
std::string defaultOutputPath(const std::string& input, const std::string& channel);

class OutputFile {
public:
    // A stream is opened on the temporary file (or the device, or standard
    // output); ByName leaves the writing to a library that takes a file name
    // (the plot), at path().
    enum class Access { Stream, ByName };

    // Checks the target as checkOutputTarget does; throws InputError.
    explicit OutputFile(std::string target, const char* failure = kCannotWrite, Access access = Access::Stream);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless committed.
    ~OutputFile();

    // Where the bytes go: the temporary file, or the target when written in place.
    const std::string& path() const { return inPlace_ ? target_ : temp_; }
    bool inPlace() const { return inPlace_; }

    // Buffered writing (Access::Stream); the buffer may be appended to
    // directly, with maybeFlush() now and then.
    void write(std::string_view s);
    std::string& buffer() { return buffer_; }
    void maybeFlush();

    // Flushes and closes; a temporary file gets the usual permissions (not
    // mkstemp's 0600) and is renamed over the target.
    void commit();

    // Throws InputError for the target with this reason.
    [[noreturn]] void fail(const std::string& reason) const;

private:
    void flush();

    std::string target_;
    const char* failure_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool inPlace_ = false;  // a device, a pipe or standard output
    bool ownsFile_ = false;
    std::string buffer_;
};

// Writes text through an OutputFile.
void writeFileAtomically(const std::string& outPath, const std::string& text);

}  // namespace brisandel
