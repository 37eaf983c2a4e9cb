#include "io/LineIndex.h"
#include "io/LineSource.h"
#include "core/Errors.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace brisandel;
namespace fs = std::filesystem;

namespace {

struct ReadBack {
    std::vector<std::string> lines;  // "name: fileLine fileLine ..."
    bool scattered = false;
    std::vector<std::string> kept;  // "before LINE TEXT" and the like
    std::string error;
};

ReadBack readAll(LineSource& source, const char* lineChannel, unsigned threads = 1, std::size_t pieceBytes = 0)
{
    ReadBack r;
    source.groupBy(lineChannel ? source.format().find(lineChannel) : -1, threads, pieceBytes);
    const KeptRecords* kept = source.format().layout().records;
    LineRows line;
    while (source.next(line)) {
        // Comments kept where a writer puts them back: before the row they
        // stood before.
        if (kept && source.format().layout().delimiter)
            for (const auto& [at, record] : kept->placedIn(line))
                r.kept.push_back("before row " + std::to_string(at) + " " + record.text);
        std::string text = line.name + ":";
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += ' ' + std::to_string(line.fileLine(i));
            // The row as written, without its line ending.
            EXPECT_EQ(line.row(i).find_first_of("\r\n"), std::string_view::npos);
        }
        r.lines.push_back(text);
    }
    r.scattered = source.scattered();
    if (kept && source.format().layout().delimiter) {
        for (const auto& k : kept->head()) r.kept.push_back("head " + k.text);
        for (const auto& k : kept->tail()) r.kept.push_back("tail " + k.text);
    }
    return r;
}

ReadBack readFile(const fs::path& file, const char* lineChannel, unsigned threads = 1, std::size_t pieceBytes = 0)
{
    try {
        LineSource source(file.string());
        return readAll(source, lineChannel, threads, pieceBytes);
    } catch (const InputError& e) {
        // Lines read before the throw are lost with readAll's own result, so after an error the
        // comparison rests on the message.
        ReadBack r;
        r.error = e.what();
        return r;
    }
}

// The same text through a pipe, written by another thread in small pieces.
ReadBack readPipe(const std::string& text, const char* lineChannel)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size(); at += 7) {
            const std::size_t n = std::min<std::size_t>(7, text.size() - at);
            if (::write(fds[1], text.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        ::close(fds[1]);
    });
    ReadBack r;
    try {
        LineSource source("/dev/fd/" + std::to_string(fds[0]));
        r = readAll(source, lineChannel);
    } catch (const InputError& e) {
        r.error = e.what();
    }
    // The writer done before its reader's end closes: a reader that gave up
    // early (lines apart) would else kill the test with SIGPIPE. The texts
    // are far shorter than a pipe holds, so the writer never waits.
    writer.join();
    ::close(fds[0]);
    return r;
}

}  // namespace

TEST(LineSource, ReadsLinesAlikeFromAFileAndAPipeAndGathersScatteredRowsFromAFile)
{
    const struct {
        const char* name;
        const char* text;
        const char* lineChannel;
        std::vector<std::string> lines;
        bool scattered;
        const char* pipeError;  // where a pipe cannot give the lines
    } cases[] = {
        {"contiguous", "line,g\nA,1\nA,2\nB,3\n", "line", {"A: 2 3", "B: 4"}, false, nullptr},
        {"crlf, blanks, no last newline",
         "\r\nline,g\r\nA,1\r\n\r\nA,2\r\nB,3",
         "line",
         {"A: 3 5", "B: 6"},
         false,
         nullptr},
        {"one line without a line channel", "g\n1\n2\n\n3\n", nullptr, {": 2 3 5"}, false, nullptr},
        {"scattered",
         "line,g\nA,1\nB,2\nB,3\nA,4\nC,5\nA,6\n",
         "line",
         {"A: 2 5 7", "B: 3 4", "C: 6"},
         true,
         "the rows of line 'A' are apart (line 5 follows rows of other lines)"},
        {"header only", "line,g\n", "line", {}, false, nullptr},
    };
    const fs::path dir = fs::temp_directory_path() / ("brisandel_linesource_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& c : cases) {
        const fs::path file = dir / "in.csv";
        std::ofstream(file, std::ios::binary) << c.text;
        ReadBack f = readFile(file, c.lineChannel);
        EXPECT_EQ(f.error, "") << c.name;
        EXPECT_EQ(f.lines, c.lines) << c.name;
        EXPECT_EQ(f.scattered, c.scattered) << c.name;
        ReadBack p = readPipe(c.text, c.lineChannel);
        if (c.pipeError) {
            EXPECT_NE(p.error.find(c.pipeError), std::string::npos) << c.name << ": " << p.error;
        } else {
            EXPECT_EQ(p.error, "") << c.name;
            EXPECT_EQ(p.lines, c.lines) << c.name;
        }
    }
    fs::remove_all(dir);
}

// A file indexed in pieces on several threads, the pieces' ends anywhere
// in a record, gives the lines, the order and the first error's message and
// line that one pass gives.
TEST(LineSource, IndexesAFileInPiecesAsInOnePass)
{
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"contiguous", "line,g\nA,1\nA,2\nB,3\nB,4\nB,5\nC,6\n"},
        {"crlf, blanks, no last newline", "line,g\r\nA,1\r\n\r\nA,2\r\nB,3\r\n\r\n\r\nB,4\r\nC,5"},
        {"scattered", "line,g\nA,1\nB,2\nB,3\nA,4\nC,5\nA,6\nC,7\n"},
        {"quoted names", "line,g\n\"A,1\",1\n\"A,1\",2\n\"B\"\"\",3\n\"A,1\",4\n"},
        {"too many cells", "line,g\nA,1\nA,2\n\nB,3,4\nB,5\nC,6,7\n"},
        {"text after a quote", "line,g\nA,1\nA,2\nB,\"3\"x\nB,4\n"},
        {"a row longer than a piece", "line,g\nA,1\nA,22222222222222222222222222\nB,3\n"},
        {"comments amid the lines", "# survey\nline,g\nA,1\n# note\nA,2\nB,3\n#x\n\nB,4\nC,5\n# end\n"},
        {"segments, no line channel", "g\n> one\n1\n2\n> two\n3\n4\n\n5\n> one\n6\n7\n8\n"},
        {"one line, no line channel", "g\n1\n2\n\n3\n4\n5\n6\n7\n"},
    };
    const fs::path dir = fs::temp_directory_path() / ("brisandel_linesource_pieces_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "in.csv";
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary) << c.text;
        const ReadBack whole = readFile(file, "line");
        // Sizes in bytes. A record such as "A,1" with its newline takes 4, so pieces of 3 end
        // inside records, and the long row of "a row longer than a piece" outruns even 13.
        for (std::size_t piece : {1, 2, 3, 5, 8, 13}) {
            const ReadBack pieces = readFile(file, "line", 3, piece);
            EXPECT_EQ(pieces.error, whole.error) << c.name << ", pieces of " << piece;
            EXPECT_EQ(pieces.lines, whole.lines) << c.name << ", pieces of " << piece;
            EXPECT_EQ(pieces.scattered, whole.scattered) << c.name << ", pieces of " << piece;
            EXPECT_EQ(pieces.kept, whole.kept) << c.name << ", pieces of " << piece;
        }
    }
    fs::remove_all(dir);
}

TEST(LineSource, RunsOfAScatteredFileGiveEveryRowOnceInFileOrder)
{
    const fs::path dir = fs::temp_directory_path() / ("brisandel_linesource_runs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "in.csv";
    std::ofstream(file, std::ios::binary) << "line,g\nA,1\nB,2\nB,3\nA,4\n";
    LineSource source(file.string());
    source.groupBy(0);
    ASSERT_TRUE(source.scattered());
    std::vector<std::string> rows;
    for (std::size_t k = 0; k < source.runs().size(); ++k) {
        const auto& run = source.runs()[k];
        LineRows r;
        source.readRun(k, r);
        for (std::size_t i = 0; i < r.size(); ++i)
            rows.push_back(std::to_string(source.firstRow(k) + i) + " " + std::string(source.lineName(run.line)) + " " +
                           std::string(r.row(i)));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"0 A A,1", "1 B B,2", "2 B B,3", "3 A A,4"}));
    std::vector<std::uint64_t> a;
    source.rowIndices(0, a);
    EXPECT_EQ(a, (std::vector<std::uint64_t>{0, 3}));
    fs::remove_all(dir);
}

TEST(LineSource, RefusesAFolderAndAFileWithoutLineEnds)
{
    const fs::path dir = fs::temp_directory_path();
    try {
        LineSource source(dir.string());
        FAIL();
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("it is a folder"), std::string::npos) << e.what();
    }
    try {
        // This device gives zero bytes without end and never a newline, so only the limit on the
        // header's length stops the constructor from reading forever.
        LineSource source("/dev/zero");
        FAIL();
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("line 1 is longer than 1 MiB, the limit for the header"),
                  std::string::npos)
            << e.what();
    }
}

namespace {

// The index of a survey of many short lines holds about 32 bytes a line
// besides the names, whatever the rows.
TEST(LineIndex, HoldsFortyBytesALineAtMostBesidesTheNames)
{
    LineIndex index;
    constexpr std::size_t kLines = 100000, kRows = 50, kRowBytes = 40;
    std::uint64_t at = 0, fileLine = 1;
    std::size_t nameBytes = 0;
    for (std::size_t l = 0; l < kLines; ++l) {
        // Appended: g++ 12 misreads "literal" + std::string&& (-Wrestrict).
        std::string name = "L";
        name += std::to_string(100000 + l);
        nameBytes += name.size();
        for (std::size_t r = 0; r < kRows; ++r, at += kRowBytes, ++fileLine)
            index.add(name, at, at + kRowBytes, fileLine, 1);
    }
    index.finish();
    ASSERT_EQ(index.lineCount(), kLines);
    EXPECT_FALSE(index.scattered());
    EXPECT_EQ(index.runs().size(), kLines);
    EXPECT_EQ(index.rowCount(kLines - 1), kRows);
    EXPECT_EQ(index.lineName(7), "L100007");
    EXPECT_LE(index.memoryBytes(), kLines * 40 + nameBytes);
}

// Runs apart only by records that are no data stay runs of their line; a
// line resumed after another makes the file scattered, its runs in file
// order and its rows numbered as the file has them.
TEST(LineIndex, GathersALineResumedLaterInTheFile)
{
    LineIndex index;
    // Rows of 10 bytes; a comment of 10 bytes between 20 and 30.
    index.add("A", 0, 10, 1, 1);
    index.add("A", 10, 20, 2, 1);
    index.add("A", 30, 40, 4, 1);
    index.add("B", 40, 50, 5, 1);
    index.add("A", 50, 60, 6, 1);
    index.add("A", 60, 70, 7, 1);
    EXPECT_EQ(index.lastName(), "A");
    index.finish();
    ASSERT_EQ(index.lineCount(), 2u);
    EXPECT_TRUE(index.scattered());
    ASSERT_EQ(index.runs().size(), 4u);
    EXPECT_EQ(index.runEnd(0), 30u) << "the comment is read with the run before it";
    EXPECT_EQ(index.rowCount(0), 5u);
    std::vector<std::size_t> runs;
    index.forEachRun(0, [&](std::size_t r) { runs.push_back(r); });
    EXPECT_EQ(runs, (std::vector<std::size_t>{0, 1, 3}));
    std::vector<std::uint64_t> rows;
    index.rowIndices(0, rows);
    EXPECT_EQ(rows, (std::vector<std::uint64_t>{0, 1, 2, 4, 5}));
    index.rowIndices(1, rows);
    EXPECT_EQ(rows, (std::vector<std::uint64_t>{3}));
}

}  // namespace
