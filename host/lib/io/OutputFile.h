// Files the host writes: the checks made before any work (the folder exists,
// the target is no folder, not read-only and not the input), and the writing
// itself, into a temporary file beside the target that is renamed into place
// when complete, with the old file's permissions. "-", /dev/stdout,
// /dev/stderr and /dev/fd/N are the streams already open; a device or a pipe
// (a FIFO) is written in place: renaming over it would put a plain file
// there. A temporary file is removed on SIGINT, SIGTERM and SIGHUP too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisandel {

class BackgroundSync;

// How a failure starts: "cannot write 'out.csv': ..." or "cannot plot to
// 'p.svg': ...".
inline constexpr const char* kCannotWrite = "cannot write";
inline constexpr const char* kCannotPlot = "cannot plot to";

// The descriptor that "-", /dev/stdout, /dev/stderr, /dev/fd/N or
// /proc/self/fd/N stands for, or -1: such a name is the stream the process
// already has open, never a file to be replaced.
int openStreamOf(const std::string& target);

// Throws InputError when the target's folder is missing, the target is a
// folder, or it is a read-only file.
void checkOutputTarget(const std::string& target, const char* failure = kCannotWrite);

// Throws InputError when output names the same file as input, or when the
// definition file an ASEG-GDF2 output writes beside it is the input or the
// input's own definition.
void checkNotInput(const std::string& input, const std::string& output);

// Where a path leads once every symbolic link along its last part is
// followed (a dangling link: where it points); other paths as they are.
std::string followLinks(const std::string& path);

// True when both paths name one file: the same existing file (through links
// and hard links), or, where one does not exist yet, the same place.
bool sameFile(const std::string& a, const std::string& b);

// Every file a run writes ({what, path}: the output, the plot, the report,
// the profile; empty paths are skipped) must differ from the input and from
// each other; throws InputError naming both. Streams and devices pass.
void checkDistinctFiles(const std::string& input, const std::vector<std::pair<std::string, std::string>>& written);

// As checkDistinctFiles, with the run report (--report FILE) one of the
// written files: a report is never written over the input, the output, the
// plot or the profile. `read`: further files the run reads ({what, path},
// the profile), which the report must not replace either.
void checkDistinctFilesAndReport(const std::string& input, std::vector<std::pair<std::string, std::string>> written,
                                 const std::string& report,
                                 const std::vector<std::pair<std::string, std::string>>& read = {});

// The output file for an input when no -o is given: beside the input, the
// channel's name added to the stem; standard output for standard input.
// Throws InputError (asking for -o) when the input is no regular file.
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
    const std::string& path() const { return temp_.empty() ? target_ : temp_; }
    bool inPlace() const { return inPlace_; }

    // Buffered writing (Access::Stream); the buffer may be appended to
    // directly, with maybeFlush() now and then.
    void write(std::string_view s);
    std::string& buffer() { return buffer_; }
    void maybeFlush();

    // Flushes, syncs and closes; a temporary file gets the usual
    // permissions (not mkstemp's 0600). Everything that can fail for want
    // of room, done before commit() renames: a pair of files is prepared
    // both, then renamed both.
    void prepare();
    // prepare(), then the temporary file is renamed over the target.
    void commit();
    // Two files that belong together (a .dat and its .dfn): either both
    // replace their targets or neither does; first is renamed first.
    static void commitTogether(OutputFile& first, OutputFile& second);

    // Throws InputError for the target with this reason.
    [[noreturn]] void fail(const std::string& reason) const;
    // Throws WriteError (exit 1): a write failed once the work was done.
    [[noreturn]] void writeFailed(const std::string& reason) const;

private:
    void flush();
    void writeOut(const char* data, std::size_t size);
    void removeTemp();
    void copyOut();

    void renameIntoPlace();

    std::string target_;
    std::string place_;  // the target with its links followed: what is replaced
    const char* failure_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool inPlace_ = false;  // a device, a pipe or standard output
    bool ownsFile_ = false;
    int copyTo_ = -1;   // ByName onto a stream (its descriptor) or a device (-2)
    int oldMode_ = -1;  // the replaced file's permissions
    int slot_ = -1;     // the temporary file's place in the signal handler's list
    bool prepared_ = false;
    std::string buffer_;
    std::uint64_t written_ = 0, syncAsked_ = 0;  // bytes
    std::unique_ptr<BackgroundSync> sync_;
};

// The files this process has replaced so far, for a failure after them to
// name them; forgetWrittenFiles() starts a run afresh.
std::vector<std::string> writtenFiles();
void forgetWrittenFiles();

// Keeps a file as it was unless the run that may change it succeeds (the
// profile where --igrf stores its location): the destructor puts back its
// old bytes, or removes it when there was none, unless keep() was called.
class RestoreUnlessKept {
public:
    explicit RestoreUnlessKept(std::string path);
    RestoreUnlessKept(const RestoreUnlessKept&) = delete;
    RestoreUnlessKept& operator=(const RestoreUnlessKept&) = delete;
    ~RestoreUnlessKept();
    void keep() { kept_ = true; }

private:
    std::string path_;
    std::optional<std::string> old_;
    bool kept_ = false;
};

// Writes text through an OutputFile.
void writeFileAtomically(const std::string& outPath, const std::string& text);

}  // namespace brisandel
