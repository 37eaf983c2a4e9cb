/*
 * Turns a file, a pipe or a format's own line store into survey lines. The constructor reads up to
 * the first data record, so that the channels are known, and holds that record in pending_.
 * groupBy() comes next: it indexes a regular file, on several threads where the format allows,
 * while a pipe stays unindexed and next() collects its lines as they stream by. Once indexed,
 * lines are read by byte position through pread, which leaves the shared descriptor's position
 * alone. Formats with a store bypass all record reading.
 */
#include "LineSource.h"

#include "core/Errors.h"
#include "Csv.h"
#include "Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

namespace brisandel {

namespace {

// The read buffer's first size, 1 MiB; refill() doubles it when a single record fills it.
constexpr std::size_t kReadChunk = std::size_t(1) << 20;

}  // namespace

LineSource::LineSource(const std::string& path, std::unique_ptr<FormatReader> format)
    : source_(path == "-" ? "standard input" : path), format_(format ? std::move(format) : formatReaderFor(path))
{
    store_ = format_->lineStore();
    // The empty record put in pending_ carries no text; it only marks that there are lines.
    if (store_) {
        // The format reads its lines itself: there are no records to read.
        if (store_->lineCount() > 0) pending_ = Record{};
        return;
    }
    if (path == "-") {
        // Standard input is not opened here, so ownFd_ stays false and the destructor leaves it
        // open.
        fd_ = 0;
    } else {
        // Opening a folder for reading succeeds on POSIX systems and only the read fails, so it is
        // refused here with a clearer message. Should the check itself fail, open() reports the
        // reason.
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            throw InputError("cannot read " + inQuotes(path) + ": it is a folder");
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw InputError("cannot read " + inQuotes(path) + ": " + std::strerror(errno));
        ownFd_ = true;
    }
    struct stat st {};
    // A pipe or device leaves this false, and groupBy() then builds no index, which would need
    // reading by position.
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (regular_) size_ = static_cast<std::uint64_t>(st.st_size);
    // Standard input may be a file read from part-way: positions count from there.
    if (regular_) {
        // Offsets must be those of the file, since pread uses them later. If 100 bytes were
        // consumed before, the buffer's first byte is at offset 100.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        bufOffset_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    }
    buffer_.resize(kReadChunk);
    // When there is no data record, nextData() has already called the format's finish(), which may
    // throw; otherwise pending_ stays empty.
    Record first;
    if (nextData(first)) pending_ = std::move(first);
}

LineSource::~LineSource()
{
    if (ownFd_) ::close(fd_);
}

// Makes room and reads once, setting eof_ at the end of the input. Buffer positions and views
// taken before the call no longer hold after it, as the unread bytes move to the front and the
// buffer may be reallocated.
void LineSource::refill()
{
    // With bufBegin_ at 900 and bufEnd_ at 1000, the last 100 bytes move to the front and
    // bufOffset_ grows by 900, so that bufOffset_ + bufBegin_ still gives the same place in the
    // file.
    if (bufBegin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + bufBegin_, bufEnd_ - bufBegin_);
        bufOffset_ += bufBegin_;
        bufEnd_ -= bufBegin_;
        bufBegin_ = 0;
    }
    // Still full after the move: one unfinished record takes up the whole buffer.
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

// Gives the next record without its line end, its byte range including the line end, and its
// 1-based file line; false at the end of the input. The text points into buffer_ and holds only
// until the next call.
bool LineSource::nextRecord(std::string_view& text, std::uint64_t& offset, std::uint64_t& end, std::uint64_t& fileLine)
{
    // Bytes before this position are known to hold no line end, so a long record is not searched
    // from its start after each refill.
    std::size_t scanned = bufBegin_;
    while (true) {
        const void* nl = std::memchr(buffer_.data() + scanned, '\n', bufEnd_ - scanned);
        // The smaller header limit holds until a record that is not blank has been read.
        const std::size_t limit = seenNonBlank_ ? kMaxRowBytes : kMaxHeaderBytes;
        if (!nl) {
            scanned = bufEnd_;
            // Refused as soon as it passes its limit: a file without line
            // ends (a device, a binary file) is never read whole.
            if (bufEnd_ - bufBegin_ > limit + 1)
                throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine_ + 1) +
                                 " is longer than " +
                                 (seenNonBlank_ ? "64 MiB, the limit for a row" : "1 MiB, the limit for the header"));
            // At the end of the input, leftover bytes are a last record without a line end.
            if (eof_) {
                if (bufBegin_ == bufEnd_) return false;
                break;
            }
            // Kept as a distance from bufBegin_, because refill() moves the bytes.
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
    // Needed beside the check in the loop: a line end may turn up in the same read that took the
    // record past its limit, and the loop then stops before checking.
    if (text.size() > limit)
        throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine_ + 1) +
                         " is longer than " +
                         (seenNonBlank_ ? "64 MiB, the limit for a row" : "1 MiB, the limit for the header"));
    offset = bufOffset_ + bufBegin_;
    // Steps over the line end; a last record without one ends at bufEnd_ itself.
    const std::size_t next = scanned < bufEnd_ ? scanned + 1 : scanned;
    end = bufOffset_ + next;
    bufBegin_ = next;
    fileLine = ++fileLine_;
    if (!seenNonBlank_ && !blankRecord(text)) seenNonBlank_ = true;
    return true;
}

// Every record passes through classify() here, in order, so that the reader sees the headers and
// comments between data rows. The text is copied, as the buffer is reused by the next read. At the
// end of the input the format's finish() is called, which may throw.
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

// Settles how lines are delivered from here on: from the store, from an index, or, for input that
// is no regular file, by streaming in next(). Indexing consumes pending_ and reads to the end of
// the file.
void LineSource::groupBy(long channel, unsigned threads, std::size_t pieceBytes)
{
    format_->groupBy(channel);
    grouped_ = true;
    if (store_) {
        indexed_ = true;
        return;
    }
    if (regular_ && pending_) {
        // indexInPieces() declines before it has changed pending_ or the reader, so index() can
        // start from the same state.
        if (!indexInPieces(threads, pieceBytes)) index();
        index_.finish();
        // Lines are now read by position, so the sequential buffer is let go.
        buffer_ = {};
        bufBegin_ = bufEnd_ = 0;
        indexed_ = true;
    }
}

// Indexes on the calling thread by reading on from the constructor's position. The pending row
// goes first: the reader classified it last, which is what lineName() relies on.
void LineSource::index()
{
    std::uint64_t dataRows = 0;
    auto add = [&](std::string_view text, std::uint64_t offset, std::uint64_t end, std::uint64_t fileLine) {
        ++dataRows;
        index_.add(format_->lineName(text, fileLine), offset, end, fileLine, 1);
    };
    add(pending_->text, pending_->offset, pending_->end, pending_->fileLine);
    pending_.reset();
    std::string_view text;
    std::uint64_t offset = 0, end = 0, fileLine = 0;
    while (nextRecord(text, offset, end, fileLine)) {
        if (format_->classify(text, fileLine) == RecordKind::Data) add(text, offset, end, fileLine);
        // Reports when the low 16 bits of the count are zero, at data rows 65536, 131072 and so
        // on.
        if (indexProgress && (dataRows & 0xFFFF) == 0) indexProgress(end, size_);
    }
    if (indexProgress) indexProgress(size_, size_);
    format_->finish();
}

namespace {

// Reads the records that start in bytes [begin, end) of a file by
// position: at begin when first is set (a record ends there), else after
// the first line end from begin - 1 on. A record running past end is read
// on to its line end.
class RecordScanner {
public:
    // The source name is held by reference and must outlive the scanner. Each thread uses a
    // scanner of its own, as the buffer is not shared.
    RecordScanner(int fd, std::uint64_t fileEnd, const std::string& source)
        : fd_(fd), fileEnd_(fileEnd), source_(source)
    {
    }

    // Calls record(text, offset, next) for each, text without its line end
    // and next the offset after it, while it returns true. Returns the
    // number of records given, or, for a record longer than the limit for a
    // row, its number (counted from 0) with tooLong set.
    template <class Record>
    std::uint64_t scan(std::uint64_t begin, std::uint64_t end, bool first, bool& tooLong, const Record& record)
    {
        tooLong = false;
        size_ = 0;
        // Starting one byte early shows whether a record begins exactly at begin. For a piece from
        // byte 100, a line end at 99 makes the record at 100 its first; with the next line end at
        // 104, its first is at 105 and the piece before reads on through 104. So each record falls
        // to one piece.
        const std::uint64_t base = first ? begin : begin - 1;
        // Room for the piece and the end of its last record, so that the
        // buffer grows only for a record far longer than a row is.
        reserve(static_cast<std::size_t>(end - base) + kReadOn);
        read(base, end);
        std::size_t at = 0;
        if (!first) {
            const void* nl = std::memchr(data_.get(), '\n', size_);
            // No line end means that no record starts within the piece.
            if (!nl) return 0;
            at = static_cast<std::size_t>(static_cast<const char*>(nl) - data_.get()) + 1;
        }
        std::uint64_t count = 0;
        // Tested on the record's start, so one that crosses end still belongs here.
        while (base + at < end) {
            std::size_t scanned = at;
            const char* nl = nullptr;
            while (!(nl = static_cast<const char*>(std::memchr(data_.get() + scanned, '\n', size_ - scanned)))) {
                scanned = size_;
                const std::uint64_t have = base + size_;
                // Stops once the record is surely too long or the file has ended; otherwise
                // another 64 KiB at most is read and the search resumes at the new bytes.
                if (size_ - at > kMaxRowBytes + 1 || have >= fileEnd_) break;
                read(have, std::min(fileEnd_, have + kReadOn));
            }
            const std::size_t stop = nl ? static_cast<std::size_t>(nl - data_.get()) : size_;
            std::string_view text(data_.get() + at, stop - at);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            if (text.size() > kMaxRowBytes) {
                tooLong = true;
                return count;
            }
            const std::size_t next = nl ? stop + 1 : stop;
            ++count;
            if (!record(text, base + at, base + next)) break;
            at = next;
        }
        return count;
    }

private:
    static constexpr std::size_t kReadOn = std::size_t(64) << 10;

    // Grown without filling: every byte is read over at once.
    void reserve(std::size_t need)
    {
        if (need <= capacity_) return;
        // At least doubling keeps repeated read-ons of a long record from copying it each time.
        const std::size_t capacity = std::max(need, 2 * capacity_);
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    // Appends bytes [from, to) of the file to those held. A read may return fewer bytes than
    // asked, hence the loop; an end of file before to means that the file has shrunk since its
    // size was taken.
    void read(std::uint64_t from, std::uint64_t to)
    {
        const std::size_t had = size_, need = had + static_cast<std::size_t>(to - from);
        reserve(need);
        std::size_t done = 0;
        while (done < to - from) {
            const ssize_t got =
                ::pread(fd_, data_.get() + had + done, need - had - done, static_cast<off_t>(from + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw InputError("cannot read " + inQuotes(source_) + ": " + std::strerror(errno));
            if (got == 0) throw InputError("cannot read " + inQuotes(source_) + ": the file changed while it was read");
            done += static_cast<std::size_t>(got);
        }
        size_ = need;
    }

    int fd_;
    std::uint64_t fileEnd_;
    const std::string& source_;
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// One piece of the file indexed on its own thread: the runs of its plain
// data rows, with record numbers, data rows and lines counted within it.
// Lines are named by the piece's names, or, when no channel names lines,
// go on with the line before the piece (names is then empty).
struct Piece {
    struct Run {
        // Here fileLine is the record's number within the piece, from 0; indexInPieces() turns it
        // into a line of the file.
        std::uint64_t begin = 0, end = 0, fileLine = 0;
        std::uint32_t rows = 0, line = 0;
    };
    std::vector<Run> runs;
    std::vector<std::string> names;
    // Counts data and other records alike, so that the pieces after this one can work out their
    // file lines.
    std::uint64_t records = 0;
    bool plain = true;  // false: a record the reader classifies in order
};

}  // namespace

// Scans the pieces on several threads, then joins their results in file order on the calling
// thread. Returns false, with nothing changed, when the file is too small, only one thread is
// asked for or the format cannot tell plain records apart.
bool LineSource::indexInPieces(unsigned threads, std::size_t pieceBytes)
{
    const std::uint64_t start = pending_->end, fileEnd = size_;
    if (threads < 2 || fileEnd <= start || !format_->plainKind(pending_->text)) return false;
    // About eight pieces per thread, held between 64 KiB and 1 MiB, so that a slow piece does not
    // leave the other threads idle. With 4 threads, 16 MiB gives pieces of 512 KiB, and 80 MiB
    // would give 2.5 MiB, cut to 1 MiB.
    if (pieceBytes == 0)
        pieceBytes = std::clamp<std::size_t>(static_cast<std::size_t>((fileEnd - start) / (8 * threads)),
                                             std::size_t(64) << 10, std::size_t(1) << 20);
    if (fileEnd - start < 2 * pieceBytes) return false;
    const FormatReader& format = *format_;
    const bool named = format.groupChannel() >= 0;
    // Rounded up: two and a half pieces' worth of bytes makes three, the last ending at fileEnd.
    const std::size_t count = static_cast<std::size_t>((fileEnd - start + pieceBytes - 1) / pieceBytes);
    auto pieceBegin = [&](std::size_t k) { return start + k * pieceBytes; };
    auto pieceEnd = [&](std::size_t k) { return std::min<std::uint64_t>(fileEnd, start + (k + 1) * pieceBytes); };

    std::vector<Piece> pieces(count);
    std::atomic<std::size_t> nextPiece{0}, piecesDone{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    // Run by each thread until no piece number is left. Only the calling thread reports, so
    // indexProgress is not called from the workers.
    auto work = [&](bool reports) {
        RecordScanner scanner(fd_, fileEnd, source_);
        std::unordered_map<std::string, std::uint32_t> ids;
        try {
            for (std::size_t k; (k = nextPiece++) < count;) {
                // Filled here and moved into place: pieces side by side
                // would share cache lines between threads.
                Piece piece;
                ids.clear();
                std::uint32_t lastId = 0;
                std::uint64_t n = 0;  // records so far
                bool tooLong = false;
                piece.records =
                    scanner.scan(pieceBegin(k), pieceEnd(k), k == 0, tooLong,
                                 [&](std::string_view text, std::uint64_t offset, std::uint64_t next) {
                                     const std::uint64_t record = n++;
                                     const std::optional<RecordKind> kind = format.plainKind(text);
                                     // Returning false ends the scan: the whole piece is read
                                     // again in order below, so its runs so far do not matter.
                                     if (!kind) return piece.plain = false;
                                     if (*kind != RecordKind::Data) return true;
                                     std::uint32_t id = 0;
                                     if (named) {
                                         std::string name = format.lineName(text, 0);
                                         // Consecutive rows mostly share a name, so the map is
                                         // searched only when it changes.
                                         if (piece.names.empty() || piece.names[lastId] != name) {
                                             auto [it, added] = ids.try_emplace(
                                                 std::move(name), static_cast<std::uint32_t>(piece.names.size()));
                                             if (added) piece.names.push_back(it->first);
                                             lastId = it->second;
                                         }
                                         id = lastId;
                                     }
                                     Piece::Run* last = piece.runs.empty() ? nullptr : &piece.runs.back();
                                     if (last && last->line == id && last->end == offset &&
                                         last->rows < std::numeric_limits<std::uint32_t>::max()) {
                                         last->end = next;
                                         ++last->rows;
                                     } else {
                                         piece.runs.push_back({offset, next, record, 1, id});
                                     }
                                     return true;
                                 });
                if (tooLong) piece.plain = false;
                pieces[k] = std::move(piece);
                // Pieces finish out of order, so progress goes by how many are done, not by where
                // this one lies.
                const std::size_t done = ++piecesDone;
                if (reports && indexProgress) indexProgress(std::min(fileEnd, start + done * pieceBytes), fileEnd);
            }
        } catch (...) {
            // An exception leaving a thread would end the program, so the first is kept and
            // rethrown once all threads have been joined.
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    };
    {
        std::vector<std::thread> workers;
        for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work, false);
        work(true);
        for (auto& w : workers) w.join();
    }
    if (failure) std::rethrow_exception(failure);

    // The pieces in order. A plain one's runs join the index, every count
    // made the file's; one with a record the reader must see in order is
    // read again through the reader, and so are those after it until a data
    // row has followed such a record (the reader may place it before the
    // line that row starts).
    std::uint64_t fileLine = pending_->fileLine;
    auto addRow = [&](std::string_view name, std::uint64_t begin, std::uint64_t end, std::uint64_t line,
                      std::uint32_t rows) { index_.add(name, begin, end, line, rows); };
    addRow(format_->lineName(pending_->text, pending_->fileLine), pending_->offset, pending_->end, fileLine, 1);
    pending_.reset();
    RecordScanner scanner(fd_, fileEnd, source_);
    bool inOrder = false;  // records the reader has not yet seen a data row after
    for (std::size_t k = 0; k < count; ++k) {
        const Piece& piece = pieces[k];
        if (piece.plain && !inOrder) {
            for (const Piece::Run& r : piece.runs)
                addRow(named ? std::string_view(piece.names[r.line]) : index_.lastName(), r.begin, r.end,
                       fileLine + 1 + r.fileLine, r.rows);
            fileLine += piece.records;
            continue;
        }
        bool tooLong = false;
        scanner.scan(pieceBegin(k), pieceEnd(k), k == 0, tooLong,
                     [&](std::string_view text, std::uint64_t offset, std::uint64_t next) {
                         ++fileLine;
                         if (format_->classify(text, fileLine) == RecordKind::Data) {
                             addRow(format_->lineName(text, fileLine), offset, next, fileLine, 1);
                             inOrder = false;
                         } else if (format_->plainKind(text) != RecordKind::Other) {
                             inOrder = true;
                         }
                         return true;
                     });
        // The record that is too long was not counted, hence the one added.
        if (tooLong)
            throw InputError("cannot read " + inQuotes(source_) + ": line " + std::to_string(fileLine + 1) +
                             " is longer than 64 MiB, the limit for a row");
        if (indexProgress) indexProgress(pieceEnd(k), fileEnd);
    }
    // Keeps the sequential reader's count in step, as if nextRecord() had read the file.
    fileLine_ = fileLine;
    if (indexProgress) indexProgress(fileEnd, fileEnd);
    format_->finish();
    return true;
}

// Known once a file or store is grouped, and 0 for grouped input without data rows; none while a
// pipe's lines are still to come.
std::optional<std::size_t> LineSource::lineCount() const
{
    if (store_ && indexed_) return store_->lineCount();
    if (indexed_) return index_.lineCount();
    if (!pending_ && grouped_) return 0;
    return std::nullopt;
}

// Uses no state of the object but the descriptor and the name, so several threads may read at
// once, each into its own string.
void LineSource::readBytes(std::uint64_t begin, std::uint64_t end, std::string& bytes) const
{
    bytes.resize(static_cast<std::size_t>(end - begin));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(begin + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError("cannot read " + inQuotes(source_) + ": " + std::strerror(errno));
        if (got == 0) throw InputError("cannot read " + inQuotes(source_) + ": the file changed while it was read");
        done += static_cast<std::size_t>(got);
    }
}

// Takes the run's rows from the start of all and leaves what follows: a run of two rows with a
// comment before the next run yields the two rows only. File lines simply count up, as nothing
// lies between a run's rows.
void LineSource::splitRun(const Run& run, std::string_view all, LineRows& out) const
{
    std::uint64_t fileLine = run.fileLine;
    for (std::uint32_t r = 0; r < run.rows; ++r) {
        std::size_t nl = all.find('\n');
        // Only the last row may lack a line end, at the end of the file; a missing one earlier
        // means that the bytes differ from those indexed.
        if (nl == std::string_view::npos && r + 1 < run.rows)
            throw InputError("cannot read " + inQuotes(source_) + ": the file changed while it was read");
        std::string_view text = all.substr(0, nl);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        out.add(text, fileLine++);
        all.remove_prefix(nl == std::string_view::npos ? all.size() : nl + 1);
    }
}

namespace {

// A thread's read buffer is kept between lines, unless a long line made it
// this large: the line's rows hold its text already.
constexpr std::size_t kKeptReadBytes = std::size_t(1) << 24;

void letGoIfLarge(std::string& bytes)
{
    if (bytes.capacity() > kKeptReadBytes) std::string().swap(bytes);
}

}  // namespace

void LineSource::readRun(std::size_t k, LineRows& out) const
{
    // Each thread reads through a buffer of its own.
    thread_local std::string bytes;
    readBytes(index_.runs()[k].begin, index_.runEnd(k), bytes);
    // Only the first run sizes the rows; a scattered line's further runs are appended to them.
    if (out.empty()) out.reserve(bytes.size(), index_.runs()[k].rows);
    splitRun(index_.runs()[k], bytes, out);
    letGoIfLarge(bytes);
}

void LineSource::readLine(std::size_t k, LineRows& out) const
{
    if (store_) {
        store_->readLine(k, out);
        return;
    }
    out.clear();
    out.name = index_.lineName(k);
    index_.forEachRun(k, [&](std::size_t run) { readRun(run, out); });
}

void LineSource::readLines(std::size_t first, std::size_t end, const std::function<LineRows&(std::size_t)>& into) const
{
    if (first >= end) return;
    if (store_) {
        store_->readLines(first, end, into);
        return;
    }
    // Neighbouring line numbers may lie far apart in a scattered file, so each line is read by
    // itself.
    if (index_.scattered()) {
        for (std::size_t k = first; k < end; ++k) readLine(k, into(k));
        return;
    }
    // The lines' runs follow one another in the file: one read for all.
    const std::size_t firstRun = index_.firstRun(first);
    const std::size_t endRun = index_.firstRun(end);
    const auto& runs = index_.runs();
    if (firstRun >= endRun) {
        for (std::size_t k = first; k < end; ++k) readLine(k, into(k));
        return;
    }
    thread_local std::string bytes;
    // Positions in the shared buffer are file offsets less this one: a run at offset 5000 with
    // base 4000 starts at byte 1000.
    const std::uint64_t base = runs[firstRun].begin;
    readBytes(base, index_.runEnd(endRun - 1), bytes);
    const std::string_view all(bytes);
    for (std::size_t k = first; k < end; ++k) {
        LineRows& out = into(k);
        out.clear();
        out.name = index_.lineName(k);
        const std::size_t start = index_.firstRun(k), stop = index_.firstRun(k + 1);
        if (start < stop)
            out.reserve(static_cast<std::size_t>(index_.runEnd(stop - 1) - runs[start].begin), index_.rowCount(k));
        for (std::size_t run = start; run < stop; ++run) {
            const Run& r = runs[run];
            splitRun(r,
                     all.substr(static_cast<std::size_t>(r.begin - base),
                                static_cast<std::size_t>(index_.runEnd(run) - r.begin)),
                     out);
        }
    }
    letGoIfLarge(bytes);
}

std::size_t LineSource::rowCount(std::size_t k) const { return store_ ? store_->rowCount(k) : index_.rowCount(k); }

// Gives the lines one after another, false when there are no more. Indexed lines come in order of
// first appearance; otherwise rows are gathered from pending_ on until the name changes.
bool LineSource::next(LineRows& line)
{
    line.clear();
    if (indexed_) {
        if (nextLine_ >= *lineCount()) return false;
        readLine(nextLine_++, line);
        return true;
    }
    if (!pending_) return false;
    line.name = format_->lineName(pending_->text, pending_->fileLine);
    // Rows named A, A, B, A give line A with two rows, then line B, and the third call throws,
    // since A has already been handed out.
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
            finished_.insert(line.name);
            // The row that starts the next line is held back for the next call.
            pending_ = std::move(record);
            return true;
        }
        line.add(record.text, record.fileLine);
    }
    // The input has ended, so this line is the last and the next call returns false.
    pending_.reset();
    return true;
}

}  // namespace brisandel
