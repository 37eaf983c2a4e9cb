/*
 * Checks output paths and writes results so that an ordinary target is replaced only by a finished
 * file. The OutputFile constructor settles where the bytes go: standard output, an existing
 * non-regular file, or a temporary file in the target's folder. Text gathers in a buffer that is
 * passed on once it reaches 1 MiB, and commit() sends the rest, closes the stream and renames.
 * Without commit(), the text still in the buffer is lost and the temporary file is deleted.
 */
#include "io/OutputFile.h"

#include "Errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace brisandel {

namespace fs = std::filesystem;

namespace {

// Built by appending: g++ 12 misreads "literal" + std::string&& as a
// possibly overlapping copy (-Wrestrict).
std::string inQuotes(std::string_view s)
{
    std::string q(1, '\'');
    q += s;
    q += '\'';
    return q;
}

// A bare name such as "out.csv" has an empty parent, which would fail the folder test, so "."
// stands in for it.
fs::path folderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

mode_t usualMode()
{
    // The mask can be read only by setting it, hence the second call that puts it back. A mask of
    // 022 gives 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void checkOutputTarget(const std::string& target, const char* failure)
{
    if (target == "-") return;
    fs::path p(target);
    fs::path dir = folderOf(p);
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw InputError(std::string(failure) + " " + inQuotes(target) + ": no folder " + inQuotes(dir.string()));
    if (fs::is_directory(p, ec)) throw InputError(std::string(failure) + " " + inQuotes(target) + ": it is a folder");
}

void checkNotInput(const std::string& input, const std::string& output)
{
    if (output == "-" || input == "-") return;
    std::error_code ec;
    // Existence comes first because equivalent() reports an error for a missing file, and a new
    // output cannot be the input.
    if (fs::exists(output, ec) && fs::equivalent(input, output, ec))
        throw InputError("will not write " + inQuotes(output) + ": it is the input file");
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (a == "-" || b == "-") return false;
    std::error_code ea, eb;
    const bool hasA = fs::exists(a, ea), hasB = fs::exists(b, eb);
    if (hasA && hasB) return fs::equivalent(a, b, ea) && !ea;
    // weakly_canonical resolves the part that exists and normalises the rest, so "new.csv" and
    // "./new.csv" compare equal.
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    return !ea && !eb && pa == pb;
}

std::string defaultOutputPath(const std::string& input, const std::string& channel)
{
    if (input == "-") return "-";
    fs::path p(input);
    fs::path name = p.stem().string() + "_" + channel + ".csv";
    return (p.parent_path() / name).string();
}

OutputFile::OutputFile(std::string target, const char* failure, Access access)
    : target_(std::move(target)), failure_(failure)
{
    if (target_ == "-") {
        file_ = stdout;
        inPlace_ = true;
        return;
    }
    checkOutputTarget(target_, failure_);
    fs::path p(target_);
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
        inPlace_ = true;
        if (access == Access::Stream) {
            file_ = std::fopen(target_.c_str(), "wb");
            if (!file_) fail(std::strerror(errno));
            ownsFile_ = true;
        }
        return;
    }
    // Staying in the target's folder keeps the later rename within one directory. mkstemp
    // overwrites the X's, so it needs a writable, terminated copy.
    std::string pattern = (folderOf(p) / ('.' + p.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) fail(std::strerror(errno));
    temp_ = name.data();
    if (access == Access::ByName) {
        ::close(fd);
        return;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        // close and remove may change errno, so it is saved first. The cleanup is done here
        // because a throwing constructor never reaches the destructor.
        const int error = errno;
        ::close(fd);
        fs::remove(temp_, ec);
        temp_.clear();
        fail(std::strerror(error));
    }
    ownsFile_ = true;
}

OutputFile::~OutputFile()
{
    if (ownsFile_ && file_) std::fclose(file_);
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

void OutputFile::fail(const std::string& reason) const
{
    throw InputError(std::string(failure_) + " " + inQuotes(target_) + ": " + reason);
}

void OutputFile::write(std::string_view s)
{
    buffer_.append(s);
    maybeFlush();
}

void OutputFile::maybeFlush()
{
    if (buffer_.size() >= (1u << 20)) flush();
}

void OutputFile::flush()
{
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        fail(std::strerror(errno));
    buffer_.clear();
}

void OutputFile::commit()
{
    if (file_) {
        flush();
        // The mode is set while the descriptor is still open, and the flush after it brings out
        // write errors before the rename.
        if (!temp_.empty()) ::fchmod(fileno(file_), usualMode());
        if (std::fflush(file_) != 0 || std::ferror(file_)) fail(std::strerror(errno));
        if (ownsFile_) {
            int rc = std::fclose(file_);
            // Cleared before rc is tested, so that the destructor does not close the stream again
            // when fail() throws.
            file_ = nullptr;
            ownsFile_ = false;
            if (rc != 0) fail(std::strerror(errno));
        }
    } else if (!temp_.empty()) {
        ::chmod(temp_.c_str(), usualMode());
    }
    if (temp_.empty()) return;
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) fail(ec.message());
    // Emptied only after the rename succeeded; until then the destructor still removes the file.
    temp_.clear();
}

void writeFileAtomically(const std::string& outPath, const std::string& text)
{
    OutputFile out(outPath);
    out.write(text);
    out.commit();
}

}  // namespace brisandel
