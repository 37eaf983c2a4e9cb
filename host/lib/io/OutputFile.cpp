#include "OutputFile.h"

#include "BackgroundSync.h"

#include "core/Errors.h"
#include "LineFormat.h"
#include "Text.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <limits.h>
#include <random>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brisandel {

namespace fs = std::filesystem;

namespace {

fs::path folderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

mode_t usualMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Temporary files that are not yet renamed into place, for the signal
// handler: fixed slots, so that nothing is allocated or locked in it.
constexpr int kTempSlots = 8;
char g_tempPaths[kTempSlots][PATH_MAX];
volatile std::sig_atomic_t g_tempUsed[kTempSlots];

extern "C" void removeTempsAndDie(int signal)
{
    for (int i = 0; i < kTempSlots; ++i)
        if (g_tempUsed[i]) ::unlink(g_tempPaths[i]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installSignalHandlers()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // nohup and the like
        struct sigaction action {};
        action.sa_handler = removeTempsAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

int registerTemp(const std::string& path)
{
    installSignalHandlers();
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kTempSlots; ++i)
        if (!g_tempUsed[i]) {
            std::memcpy(g_tempPaths[i], path.c_str(), path.size() + 1);
            g_tempUsed[i] = 1;
            return i;
        }
    return -1;
}

void unregisterTemp(int& slot)
{
    if (slot >= 0) g_tempUsed[slot] = 0;
    slot = -1;
}

bool allDigits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::mutex g_writtenMutex;
std::vector<std::string> g_written;

void noteWritten(const std::string& target)
{
    std::lock_guard lock(g_writtenMutex);
    g_written.push_back(target);
}

// The definition an output writes beside itself, in its format: ASEG-GDF2
// by its extension, or by the input's where no format names the output's.
std::optional<std::string> definitionWrittenFor(const std::string& input, const std::string& output)
{
    if (output == "-" || openStreamOf(output) >= 0) return std::nullopt;
    const LineFormatEntry& format = outputFormatOf(output, input);
    if (!format.companionOfOutput) return std::nullopt;
    return format.companionOfOutput(output);
}

}  // namespace

std::vector<std::string> writtenFiles()
{
    std::lock_guard lock(g_writtenMutex);
    return g_written;
}

void forgetWrittenFiles()
{
    std::lock_guard lock(g_writtenMutex);
    g_written.clear();
}

std::string followLinks(const std::string& path)
{
    if (path.empty() || openStreamOf(path) >= 0) return path;
    fs::path p(path);
    std::error_code ec;
    // As the kernel does, a bound on a loop of links.
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hop) {
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) break;
        p = to.is_absolute() ? to : folderOf(p) / to;
    }
    return p.string();
}

int openStreamOf(const std::string& target)
{
    if (target == "-" || target == "/dev/stdout") return 1;
    if (target == "/dev/stderr") return 2;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        std::string_view rest(target);
        if (rest.substr(0, prefix.size()) == prefix && allDigits(rest.substr(prefix.size()))) {
            const std::string digits(rest.substr(prefix.size()));
            if (digits.size() > 6) return -1;
            return std::stoi(digits);
        }
    }
    return -1;
}

void checkOutputTarget(const std::string& target, const char* failure)
{
    if (openStreamOf(target) >= 0) return;
    // A link is written through: the folder and file that count are its target's.
    fs::path p(followLinks(target));
    fs::path dir = folderOf(p);
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw InputError(std::string(failure) + " " + inQuotes(target) + ": no folder " + inQuotes(dir.string()));
    if (fs::is_directory(p, ec)) throw InputError(std::string(failure) + " " + inQuotes(target) + ": it is a folder");
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
        throw InputError(std::string(failure) + " " + inQuotes(target) + ": it is read-only");
}

void checkNotInput(const std::string& input, const std::string& output)
{
    if (output == "-" || input == "-") return;
    std::error_code ec;
    if (fs::exists(output, ec) && fs::equivalent(input, output, ec))
        throw InputError("will not write " + inQuotes(output) + ": it is the input file");
    if (const auto definition = definitionWrittenFor(input, output)) {
        if (sameFile(input, *definition))
            throw InputError("will not write " + inQuotes(*definition) + " (the definition of " + inQuotes(output) +
                             "): it is the input file");
        const LineFormatEntry* in = lineFormatEntryOf(input);
        if (in && in->companionOfInput && sameFile(in->companionOfInput(input), *definition))
            throw InputError("will not write " + inQuotes(*definition) + " (the definition of " + inQuotes(output) +
                             "): it is the input's definition " + inQuotes(in->companionOfInput(input)));
    }
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (a == "-" || b == "-") return false;
    std::error_code ea, eb;
    const bool hasA = fs::exists(a, ea), hasB = fs::exists(b, eb);
    if (hasA && hasB) return fs::equivalent(a, b, ea) && !ea;
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    return !ea && !eb && pa == pb;
}

void checkDistinctFiles(const std::string& input, const std::vector<std::pair<std::string, std::string>>& written)
{
    // Streams and devices take what is written to them as it comes; only
    // files that a run replaces can be lost by naming them twice.
    auto replaced = [](const std::string& path) {
        if (path.empty() || openStreamOf(path) >= 0) return false;
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        return !fs::exists(status) || fs::is_regular_file(status);
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto& [what, path] = written[i];
        if (!replaced(path)) continue;
        if (!input.empty() && input != "-" && sameFile(input, path))
            throw InputError("will not write " + inQuotes(path) + " as the " + what + ": it is the input file");
        for (std::size_t j = 0; j < i; ++j)
            if (replaced(written[j].second) && sameFile(written[j].second, path))
                throw InputError("will not write " + inQuotes(path) + " as the " + what + ": it is also the " +
                                 written[j].first);
    }
}

void checkDistinctFilesAndReport(const std::string& input, std::vector<std::pair<std::string, std::string>> written,
                                 const std::string& report,
                                 const std::vector<std::pair<std::string, std::string>>& read)
{
    if (!report.empty() && openStreamOf(report) < 0)
        for (const auto& [what, path] : read)
            if (!path.empty() && sameFile(path, report))
                throw InputError("will not write " + inQuotes(report) + " as the report: it is the " + what);
    // The output's definition file, when it has one, is written too.
    for (std::size_t k = 0, n = written.size(); k < n; ++k)
        if (k == 0 && !written[k].second.empty())
            if (const auto definition = definitionWrittenFor(input, written[k].second))
                written.emplace_back(written[k].first + "'s definition", *definition);
    if (!report.empty()) written.emplace_back("report", report);
    checkDistinctFiles(input, written);
}

std::string defaultOutputPath(const std::string& input, const std::string& channel)
{
    if (input == "-") return "-";
    // A name is made only beside a regular file: beside a device
    // (/dev/stdin) or a pipe it would land in a system folder.
    std::error_code ec;
    // A missing input (a misspelt name) is said as such, not as a want of -o.
    if (!fs::exists(input, ec) && !ec)
        throw InputError("cannot read " + inQuotes(input) + ": " + std::strerror(ENOENT));
    if (!fs::is_regular_file(input, ec) || openStreamOf(input) >= 0 ||
        fs::path(input).lexically_normal().string().rfind("/dev/", 0) == 0)
        throw InputError("give -o: the input " + inQuotes(input) +
                         " is no regular file, so no output name can be made from it");
    fs::path p(input);
    fs::path name = p.stem().string() + "_" + channel + ".csv";
    return (p.parent_path() / name).string();
}

OutputFile::OutputFile(std::string target, const char* failure, Access access)
    : target_(std::move(target)), place_(followLinks(target_)), failure_(failure)
{
    const int stream = openStreamOf(target_);
    std::error_code ec;
    if (stream >= 0) {
        // The stream the process already has: never a file of that name.
        inPlace_ = true;
        if (::fcntl(stream, F_GETFD) < 0) fail("no such open stream");
        if (access == Access::Stream) {
            if (stream == 1) {
                file_ = stdout;
            } else {
                const int fd = ::dup(stream);
                if (fd < 0 || !(file_ = ::fdopen(fd, "wb"))) {
                    if (fd >= 0) ::close(fd);
                    fail(std::strerror(errno));
                }
                ownsFile_ = true;
            }
            return;
        }
        copyTo_ = stream;
    } else {
        checkOutputTarget(target_, failure_);
        const fs::file_status status = fs::status(place_, ec);
        if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
            // A device or a pipe (/dev/null, a FIFO) is written as it is:
            // renaming over it would put a plain file in its place.
            inPlace_ = true;
            if (access == Access::Stream) {
                file_ = std::fopen(place_.c_str(), "wb");
                if (!file_) fail(std::strerror(errno));
                ownsFile_ = true;
                return;
            }
            copyTo_ = -2;  // opened by name at commit
        } else if (fs::exists(status)) {
            struct stat st;
            if (::stat(place_.c_str(), &st) == 0) oldMode_ = static_cast<int>(st.st_mode & 07777);
        }
    }
    // A library that writes by name (the plot) writes into a temporary file
    // first, also for a stream or device, so that every byte it made is
    // checked on the way out.
    const fs::path p(place_);
    const fs::path folder = inPlace_ ? fs::temp_directory_path(ec) : folderOf(p);
    const std::string stem =
        (folder / ('.' + (inPlace_ ? std::string("brisandel-out") : p.filename().string()) + ".")).string();
    // As mkstemp does, but the name is known to the signal handler before
    // the file exists, so that no signal can come between the two.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name = stem;
        for (int k = 0; k < 6; ++k) name += kLetters[random() % (sizeof kLetters - 1)];
        slot_ = registerTemp(name);
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temp_ = name;
            break;
        }
        const int error = errno;
        unregisterTemp(slot_);
        if (error != EEXIST) fail(std::strerror(error));
    }
    if (fd < 0) fail("no free temporary name");
    if (access == Access::ByName) {
        ::close(fd);
        return;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        removeTemp();
        fail(std::strerror(error));
    }
    ownsFile_ = true;
}

OutputFile::~OutputFile()
{
    sync_.reset();
    if (ownsFile_ && file_) std::fclose(file_);
    removeTemp();
}

void OutputFile::removeTemp()
{
    if (temp_.empty()) return;
    std::error_code ec;
    fs::remove(temp_, ec);
    unregisterTemp(slot_);
    temp_.clear();
}

void OutputFile::fail(const std::string& reason) const
{
    throw InputError(std::string(failure_) + " " + inQuotes(target_) + ": " + reason);
}

void OutputFile::writeFailed(const std::string& reason) const
{
    std::string replaced;
    for (const std::string& f : writtenFiles()) replaced += (replaced.empty() ? "" : ", ") + inQuotes(f);
    if (!replaced.empty())
        replaced = " (" + replaced + " written already)";
    else if (!inPlace_)
        replaced = " (nothing was replaced)";
    throw WriteError(std::string(failure_) + " " + inQuotes(target_) + ": " + reason + replaced);
}

namespace {
constexpr std::size_t kFlushBytes = std::size_t(1) << 20;
// A sync is asked for every kSyncBytes written, so that the disk starts on
// the output with the first lines: a CSV survey's output outruns the disk
// on 8 threads, and the run ends only once the disk has it all.
constexpr std::uint64_t kSyncBytes = std::uint64_t(8) << 20;
}  // namespace

void OutputFile::write(std::string_view s)
{
    // A large piece (a survey line) goes out as it is, without a copy.
    if (s.size() >= kFlushBytes && file_) {
        flush();
        writeOut(s.data(), s.size());
        return;
    }
    buffer_.append(s);
    maybeFlush();
}

void OutputFile::maybeFlush()
{
    if (buffer_.size() >= kFlushBytes) flush();
}

void OutputFile::flush()
{
    if (!buffer_.empty()) writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void OutputFile::writeOut(const char* data, std::size_t size)
{
    if (std::fwrite(data, 1, size, file_) != size) writeFailed(std::strerror(errno));
    written_ += size;
    // A temporary file is synced before it is renamed into place: a large
    // one is synced as it grows, beside the work.
    if (!temp_.empty() && written_ - syncAsked_ >= kSyncBytes) {
        if (std::fflush(file_) != 0) writeFailed(std::strerror(errno));
        if (!sync_) sync_ = std::make_unique<BackgroundSync>(fileno(file_));
        sync_->ask();
        syncAsked_ = written_;
    }
}

void OutputFile::prepare()
{
    if (prepared_) return;
    if (file_) {
        flush();
        if (std::fflush(file_) != 0 || std::ferror(file_)) writeFailed(std::strerror(errno));
        if (!temp_.empty()) {
            // The bytes must be on the disk before the rename: a full disk
            // may say so only here.
            if (sync_) {
                const int error = sync_->finish();
                sync_.reset();
                if (error) writeFailed(std::strerror(error));
            }
            if (::fsync(fileno(file_)) != 0) writeFailed(std::strerror(errno));
            ::fchmod(fileno(file_), oldMode_ >= 0 ? static_cast<mode_t>(oldMode_) : usualMode());
        }
        if (ownsFile_) {
            int rc = std::fclose(file_);
            file_ = nullptr;
            ownsFile_ = false;
            if (rc != 0) writeFailed(std::strerror(errno));
        }
    } else if (!temp_.empty() && copyTo_ == -1) {
        const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!synced) writeFailed(std::strerror(errno));
        ::chmod(temp_.c_str(), oldMode_ >= 0 ? static_cast<mode_t>(oldMode_) : usualMode());
    }
    prepared_ = true;
}

void OutputFile::commit()
{
    prepare();
    renameIntoPlace();
}

void OutputFile::renameIntoPlace()
{
    if (temp_.empty()) return;
    if (copyTo_ != -1) {
        copyOut();
        removeTemp();
        return;
    }
    std::error_code ec;
    fs::rename(temp_, place_, ec);
    if (ec) writeFailed(ec.message());
    unregisterTemp(slot_);
    temp_.clear();
    noteWritten(target_);
}

void OutputFile::commitTogether(OutputFile& first, OutputFile& second)
{
    first.prepare();
    second.prepare();
    first.renameIntoPlace();
    second.renameIntoPlace();
}

void OutputFile::copyOut()
{
    // What a library wrote by name, onto the stream or device, every write
    // checked.
    const int from = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) writeFailed(std::strerror(errno));
    const int to = copyTo_ >= 0 ? copyTo_ : ::open(place_.c_str(), O_WRONLY | O_CLOEXEC);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        writeFailed(std::strerror(error));
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(to, buffer, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    const int error = errno;
    ::close(from);
    if (copyTo_ < 0 && ::close(to) != 0) ok = false;
    if (!ok) writeFailed(std::strerror(error));
}

RestoreUnlessKept::RestoreUnlessKept(std::string path) : path_(std::move(path))
{
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    old_ = text.str();
}

RestoreUnlessKept::~RestoreUnlessKept()
{
    if (kept_) return;
    std::error_code ec;
    try {
        if (!old_) {
            fs::remove(path_, ec);
            return;
        }
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream now;
        now << in.rdbuf();
        if (in && now.str() == *old_) return;
        OutputFile out(path_);
        out.write(*old_);
        out.commit();
    } catch (const std::exception&) {
        // A destructor on the way out of a failure: the failure is the news.
    }
}

void writeFileAtomically(const std::string& outPath, const std::string& text)
{
    OutputFile out(outPath);
    out.write(text);
    out.commit();
}

}  // namespace brisandel
