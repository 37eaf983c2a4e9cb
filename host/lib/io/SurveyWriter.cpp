#include "SurveyWriter.h"

#include "core/Errors.h"
#include "SurveyReader.h"

namespace brisandel {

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

void SurveyWriter::write(const std::string& text)
{
    if (byName_) {
        writer_->writeLine(text);
        return;
    }
    out_->write(text);
    out_->maybeFlush();
}

void SurveyWriter::finish()
{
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
