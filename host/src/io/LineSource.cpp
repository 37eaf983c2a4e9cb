/*
 * Splits a file or standard input into records and hands them out as lines, a line being the rows
 * that share a name from format_. The constructor reads up to the first data record and holds it
 * in pending_, so a header has been seen before groupBy is called. For a regular file groupBy then
 * scans the rest and notes byte ranges, from which next re-reads a line even if its rows lie
 * apart. Other input is streamed by next, which stops at the first row of another line and refuses
 * a line that comes back.
 */
#include "io/LineSource.h"

#include "Errors.h"
#include "io/Csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

namespace brisandel {

namespace {

constexpr std::size_t kReadChunk = std::size_t(1) << 20;

std::string inQuotes(std::string_view s)
{
    std::string q(1, '\'');
    q += s;
    q += '\'';
    return q;
}

bool blankRecord(std::string_view s)
{
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

}  // namespace

LineSource::LineSource(const std::string& path, std::unique_ptr<FormatReader> format)
    : source_(path == "-" ? "standard input" : path), format_(format ? std::move(format) : formatReaderFor(path))
{
    if (path == "-") {
        fd_ = 0;
    } else {
        std::error_code ec;
        // open succeeds on a folder with O_RDONLY, so it is caught here. With ec the test does not
        // throw, and a missing path goes on to open, whose errno fills the message.
        if (std::filesystem::is_directory(path, ec))
            throw InputError("cannot read " + inQuotes(path) + ": it is a folder");
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw InputError("cannot read " + inQuotes(path) + ": " + std::strerror(errno));
        ownFd_ = true;
    }
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (regular_) size_ = static_cast<std::uint64_t>(st.st_size);
    // Standard input may be a file read from part-way: positions count from there.
    if (regular_) {
        // readRun hands these offsets to pread, which counts from the start of the file: if input
        // begins at byte 100, the first record must have offset 100.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        bufOffset_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    }
    buffer_.resize(kReadChunk);
    Record first;
    if (nextData(first)) pending_ = std::move(first);
}

LineSource::~LineSource()
{
    if (ownFd_) ::close(fd_);
}

// Moves the unread bytes to the front, then appends one read. bufOffset_ rises by what bufBegin_
// loses, so their sum, the file position, is unchanged; views into the buffer do not survive the
// call.
void LineSource::refill()
{
    if (bufBegin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + bufBegin_, bufEnd_ - bufBegin_);
        bufOffset_ += bufBegin_;
        bufEnd_ -= bufBegin_;
        bufBegin_ = 0;
    }
    // Reached when one record fills the buffer, which grows from 1 to 2 to 4 MiB. It also keeps
    // the read size above zero, so a result of 0 means the end of input.
    if (bufEnd_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    while (true) {
        const ssize_t got = ::read(fd_, buffer_.data() + bufEnd_, buffer_.size() - bufEnd_);
        if (got > 0) {
            bufEnd_ += static_cast<std::size_t>(got);
            return;
        }
        if (got == 0) {
            eof_ = true;
            return;
        }
        if (errno != EINTR) throw InputError("cannot read " + inQuotes(source_) + ": " + std::strerror(errno));
    }
}

// text points into buffer_ and holds until the next call. end lies past the newline, so neighbours
// meet: ab\r\n at offset 10 gives text ab and end 14, where the next record starts.
bool LineSource::nextRecord(std::string_view& text, std::uint64_t& offset, std::uint64_t& end, std::uint64_t& fileLine)
{
    std::size_t scanned = bufBegin_;
    while (true) {
        const void* nl = std::memchr(buffer_.data() + scanned, '\n', bufEnd_ - scanned);
        // The header limit holds until a non-blank record has been seen. The early test below
        // allows one byte more for a carriage return, which is removed before the exact test.
        const std::size_t limit = seenNonBlank_ ? kMaxRowBytes : kMaxHeaderBytes;
        if (!nl) {
            scanned = bufEnd_;
            // Refused as soon as it passes its limit: a file without line
            // ends (a device, a binary file) is never read whole.
            if (bufEnd_ - bufBegin_ > limit + 1)
                throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine_ + 1) +
                                 " is longer than " +
                                 (seenNonBlank_ ? "64 MiB, the limit for a row" : "1 MiB, the limit for the header"));
            if (eof_) {
                // A last record without a newline is still returned, while a newline at the very
                // end adds no empty record.
                if (bufBegin_ == bufEnd_) return false;
                break;
            }
            // refill may shift the bytes, so the scan position is carried as a distance from
            // bufBegin_, and searched bytes are not searched again.
            const std::size_t done = scanned - bufBegin_;
            refill();
            scanned = bufBegin_ + done;
            continue;
        }
        scanned = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data());
        break;
    }
    std::size_t length = scanned - bufBegin_;
    const std::size_t limit = seenNonBlank_ ? kMaxRowBytes : kMaxHeaderBytes;
    text = std::string_view(buffer_.data() + bufBegin_, length);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() > limit)
        throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine_ + 1) +
                         " is longer than " +
                         (seenNonBlank_ ? "64 MiB, the limit for a row" : "1 MiB, the limit for the header"));
    offset = bufOffset_ + bufBegin_;
    const std::size_t next = scanned < bufEnd_ ? scanned + 1 : scanned;
    end = bufOffset_ + next;
    bufBegin_ = next;
    fileLine = ++fileLine_;
    if (!seenNonBlank_ && !blankRecord(text)) seenNonBlank_ = true;
    return true;
}

bool LineSource::nextData(Record& record)
{
    std::string_view text;
    std::uint64_t offset = 0, end = 0, fileLine = 0;
    while (nextRecord(text, offset, end, fileLine)) {
        if (format_->classify(text, fileLine) != RecordKind::Data) continue;
        record.text.assign(text);
        record.offset = offset;
        record.end = end;
        record.fileLine = fileLine;
        return true;
    }
    format_->finish();
    return false;
}

void LineSource::groupBy(long channel)
{
    format_->groupBy(channel);
    grouped_ = true;
    // A pipe cannot be read twice, so it gets no index and next streams it.
    if (regular_ && pending_) index();
}

// Joins adjacent rows of one line into runs and numbers lines by first appearance. Rows named A A
// B A give runs A(2), B(1), A(1); line A owns runs 0 and 2, and scattered_ becomes true.
void LineSource::index()
{
    std::unordered_map<std::string, std::uint32_t> ids;
    std::uint64_t dataRows = 0;
    auto add = [&](std::string_view text, std::uint64_t offset, std::uint64_t end, std::uint64_t fileLine) {
        std::string name = format_->lineName(text, fileLine);
        auto [it, added] = ids.try_emplace(std::move(name), static_cast<std::uint32_t>(lineNames_.size()));
        if (added) {
            lineNames_.push_back(it->first);
            lineRuns_.emplace_back();
        }
        const std::uint32_t id = it->second;
        // A run must have no gap, as readRun expects one row after another. A blank CSV record
        // between two rows therefore starts a new run, but leaves scattered_ alone since the line
        // is the same.
        if (!runs_.empty() && runs_.back().line == id && runs_.back().end == offset &&
            runs_.back().rows < std::numeric_limits<std::uint32_t>::max()) {
            runs_.back().end = end;
            ++runs_.back().rows;
        } else {
            if (!runs_.empty() && runs_.back().line != id && !lineRuns_[id].empty()) scattered_ = true;
            lineRuns_[id].push_back(static_cast<std::uint32_t>(runs_.size()));
            runs_.push_back({offset, end, fileLine, dataRows, 1, id});
        }
        ++dataRows;
    };
    // This row was consumed by the constructor, so it goes in first or the index would lose it.
    add(pending_->text, pending_->offset, pending_->end, pending_->fileLine);
    pending_.reset();
    std::string_view text;
    std::uint64_t offset = 0, end = 0, fileLine = 0;
    while (nextRecord(text, offset, end, fileLine)) {
        if (format_->classify(text, fileLine) == RecordKind::Data) add(text, offset, end, fileLine);
        if (indexProgress && (dataRows & 0xFFFF) == 0) indexProgress(end, size_);
    }
    if (indexProgress) indexProgress(size_, size_);
    format_->finish();
    buffer_ = {};
    bufBegin_ = bufEnd_ = 0;
    indexed_ = true;
}

std::optional<std::size_t> LineSource::lineCount() const
{
    if (indexed_) return lineNames_.size();
    if (!pending_ && grouped_) return 0;
    return std::nullopt;
}

void LineSource::readRun(const Run& run, LineRows& out)
{
    std::string bytes(static_cast<std::size_t>(run.end - run.begin), '\0');
    std::size_t done = 0;
    // pread can return fewer bytes than asked; 0 before the run is complete means the file has
    // become shorter.
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(run.begin + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError("cannot read " + inQuotes(source_) + ": " + std::strerror(errno));
        if (got == 0) throw InputError("cannot read " + inQuotes(source_) + ": the file changed while it was read");
        done += static_cast<std::size_t>(got);
    }
    std::string_view all(bytes);
    std::uint64_t fileLine = run.fileLine;
    for (std::uint32_t r = 0; r < run.rows; ++r) {
        std::size_t nl = all.find('\n');
        if (nl == std::string_view::npos && r + 1 < run.rows)
            throw InputError("cannot read " + inQuotes(source_) + ": the file changed while it was read");
        std::string_view text = all.substr(0, nl);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        out.add(text, fileLine++);
        all.remove_prefix(nl == std::string_view::npos ? all.size() : nl + 1);
    }
}

// Gives positions among the data rows, in file order: for A A B A, line A yields 0, 1, 3. Needs
// the index from groupBy.
void LineSource::rowIndices(std::size_t line, std::vector<std::uint64_t>& out) const
{
    out.clear();
    for (std::uint32_t k : lineRuns_[line])
        for (std::uint32_t r = 0; r < runs_[k].rows; ++r) out.push_back(runs_[k].first + r);
}

bool LineSource::next(LineRows& line)
{
    line.clear();
    if (indexed_) {
        if (nextLine_ >= lineNames_.size()) return false;
        line.name = lineNames_[nextLine_];
        for (std::uint32_t k : lineRuns_[nextLine_]) readRun(runs_[k], line);
        ++nextLine_;
        return true;
    }
    if (!pending_) return false;
    line.name = format_->lineName(pending_->text, pending_->fileLine);
    if (finished_.count(line.name))
        throw InputError("cannot read " + inQuotes(source_) + ": the rows of line " + inQuotes(line.name) +
                         " are apart (line " + std::to_string(pending_->fileLine) +
                         " follows rows of other lines); lines scattered through the data are gathered from a "
                         "file, which can be read twice, not from a pipe: sort the rows by line or name the file");
    line.add(pending_->text, pending_->fileLine);
    Record record;
    while (nextData(record)) {
        std::string name = format_->lineName(record.text, record.fileLine);
        if (name != line.name) {
            // The row just read belongs to the next line and is kept for the next call; the
            // finished name is noted so that its return is noticed.
            finished_.insert(line.name);
            pending_ = std::move(record);
            return true;
        }
        line.add(record.text, record.fileLine);
    }
    // Input ended inside this line: it is still returned, and the next call finds pending_ empty
    // and returns false.
    pending_.reset();
    return true;
}

}  // namespace brisandel
