#include "SurveyWriter.h"

#include "core/Errors.h"
#include "SurveyReader.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace brisandel {

// The text of a run's lines written to its file on a thread of its own, in
// the order given: the thread that hands the lines on (and runs the
// plug-in) does not wait for the file. Short texts are gathered into
// pieces of about a megabyte, a long one goes as it is; a few pieces are
// held at once.
class WriterThread {
public:
    explicit WriterThread(OutputFile& out) : out_(out), thread_([this] { run(); }) {}
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;
    ~WriterThread()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = abandon_ = true;
        }
        workCv_.notify_one();
        thread_.join();
    }

    // Throws what writing met.
    void add(std::string& text)
    {
        if (text.size() >= kPiece) {
            handOn(piece_);
            handOn(text);
            return;
        }
        piece_.append(text);
        if (piece_.size() >= kPiece) handOn(piece_);
    }
    // Everything written; throws what writing met.
    void finish()
    {
        handOn(piece_);
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        workCv_.notify_one();
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    static constexpr std::size_t kPieces = 4;

    // text is left empty, with a spare buffer where one is free.
    void handOn(std::string& text)
    {
        std::unique_lock lock(mutex_);
        if (!text.empty()) {
            spaceCv_.wait(lock, [&] { return failure_ || queue_.size() < kPieces; });
            if (!failure_) {
                queue_.push_back(std::move(text));
                text.clear();
                if (!spares_.empty()) {
                    text.swap(spares_.back());
                    spares_.pop_back();
                }
                workCv_.notify_one();
            }
        }
        if (failure_) std::rethrow_exception(failure_);
    }

    void run()
    {
        for (;;) {
            std::string piece;
            {
                std::unique_lock lock(mutex_);
                workCv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (queue_.empty() || abandon_) return;
                piece = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                out_.write(piece);
            } catch (...) {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
                spaceCv_.notify_all();
                return;
            }
            std::lock_guard lock(mutex_);
            // Pieces of the usual size are used again; a long line's text goes.
            if (piece.capacity() <= 2 * kPiece && spares_.size() < kPieces) {
                piece.clear();
                spares_.push_back(std::move(piece));
            }
            spaceCv_.notify_all();
        }
    }

    OutputFile& out_;
    std::string piece_;  // being gathered, on the handing thread
    std::mutex mutex_;
    std::condition_variable workCv_, spaceCv_;
    std::deque<std::string> queue_;
    std::vector<std::string> spares_;
    std::exception_ptr failure_;
    bool stop_ = false, abandon_ = false;
    std::thread thread_;
};

SurveyWriter::SurveyWriter(const std::string& outputPath, const SurveyReader& input, const NumberFormat& numbers,
                           const std::string& history, long sourceChannel)
    : path_(outputPath), input_(input.format()), writer_(formatWriterFor(outputPath, input.format()))
{
    checkNotInput(input.path(), outputPath);
    byName_ = writer_->writesByName();
    if (byName_ && input.scattered())
        throw InputError("cannot write '" + outputPath + "' from '" + input.source() +
                         "': the rows of its lines lie apart in the file, and this format holds each line's points "
                         "together; sort the rows by line first");
    out_.emplace(outputPath, kCannotWrite, byName_ ? OutputFile::Access::ByName : OutputFile::Access::Stream);
    writer_->numbers = numbers;
    writer_->history = history;
    writer_->sourceChannel = sourceChannel;
}

SurveyWriter::~SurveyWriter() = default;

void SurveyWriter::writeOnThread()
{
    if (!byName_ && !thread_) thread_ = std::make_unique<WriterThread>(*out_);
}

void SurveyWriter::drain()
{
    if (!thread_) return;
    thread_->finish();
    thread_.reset();
}

void SurveyWriter::measure(const SurveyReader& input, const LineRows& first)
{
    if (!writer_->measuresLines(input_)) return;
    writer_->measure(input_, first);
    if (!input.indexed()) return;
    LineRows rows;
    for (std::size_t l = 1; l < input.lineCount().value_or(0); ++l) {
        input.readLine(l, rows);
        writer_->measure(input_, rows);
    }
}

void SurveyWriter::begin(const Channel& added)
{
    const std::string head = writer_->begin(input_, added);
    if (byName_)
        writer_->open(out_->path());
    else
        out_->write(head);
}

void SurveyWriter::write(std::string& text)
{
    if (byName_) {
        writer_->writeLine(text);
        return;
    }
    if (thread_) {
        thread_->add(text);
        return;
    }
    out_->write(text);
}

void SurveyWriter::finish()
{
    drain();
    if (byName_)
        writer_->close();
    else
        out_->write(writer_->end(path_));
    if (OutputFile* companion = writer_->companion())
        OutputFile::commitTogether(*out_, *companion);
    else
        out_->commit();
}

}  // namespace brisandel
