// netCDF line data (io/NetcdfLines.h) as a line format of the streamed run:
// its lines come from the file's line index, a slab per channel for each
// run of lines a worker takes, not from text records; the output is written a line at a time through the
// library. A row of the reader's LineRows is the point's channel values as
// doubles, one after another, in the host's byte order.
#pragma once

#include "LineFormat.h"
#include "NetcdfLines.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace brisandel {

class NetcdfReader : public FormatReader, public LineStore {
public:
    // Opens the file and reads its line index; throws InputError naming it.
    explicit NetcdfReader(const std::string& path);

    const char* formatName() const override { return "netCDF"; }
    const LineStore* lineStore() const override { return this; }
    // A netCDF output of this input copies its variables as they are stored.
    std::unique_ptr<FormatWriter> ownFormatWriter() const override;
    RecordKind classify(std::string_view record, std::uint64_t fileLine) override;
    const std::vector<Channel>& channels() const override { return channels_; }
    // Lines come from the file's own index, never from a channel.
    void groupBy(long channel) override { (void)channel; }
    long groupChannel() const override { return -1; }
    std::string lineName(std::string_view record, std::uint64_t fileLine) const override;
    void values(const LineRows& line, std::size_t channel, std::vector<double>& out) const override;
    void cells(std::string_view record, std::vector<std::string_view>& out, std::string& scratch) const override;

    std::size_t lineCount() const override { return file_.lineCount(); }
    std::string_view lineName(std::size_t k) const override { return file_.lineName(k); }
    std::size_t rowCount(std::size_t k) const override { return file_.lineSize(k); }
    void readLine(std::size_t k, LineRows& out) const override;
    void readLines(std::size_t first, std::size_t end,
                   const std::function<LineRows&(std::size_t k)>& into) const override;

private:
    NetcdfLineReader file_;
    std::vector<Channel> channels_;
    std::uint64_t serial_;  // tells this reader's lines read ahead on a thread from another's
};

std::unique_ptr<FormatReader> makeNetcdfReader(const std::string& path);
std::unique_ptr<FormatWriter> makeNetcdfWriter();

}  // namespace brisandel
