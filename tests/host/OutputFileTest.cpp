#include "io/OutputFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace brisandel;
namespace fs = std::filesystem;

// Pieces large and small, through the buffer and past it, a file large
// enough to be synced while it is written: the file holds every byte in
// order, and nothing is left beside it.
TEST(OutputFile, WritesLargeAndSmallPiecesInOrder)
{
    const fs::path dir = fs::temp_directory_path() / ("brisandel_outputfile_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "out.csv";
    std::ofstream(target) << "old";
    std::string expected;
    {
        OutputFile out(target.string());
        for (int k = 0; expected.size() < (std::size_t(80) << 20); ++k) {
            std::string piece(k % 3 == 0 ? std::size_t(3) << 20 : std::size_t(1000 + k),
                              static_cast<char>('a' + k % 26));
            out.write(piece);
            expected += piece;
        }
        out.commit();
    }
    std::ifstream in(target, std::ios::binary);
    std::ostringstream got;
    got << in.rdbuf();
    EXPECT_TRUE(got.str() == expected) << got.str().size() << " bytes of " << expected.size();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
    fs::remove_all(dir);
}
