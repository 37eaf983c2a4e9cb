// A folder of one's own under the system's temporary folder, removed with
// everything in it at the end of the scope. CTest runs every test case as a
// process of its own and several at once, so a fixed file name in the shared
// temporary folder is a race between cases.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace brisandel::testing_support {

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string t = (std::filesystem::temp_directory_path() / "brisandel-test-XXXXXX").string();
        if (mkdtemp(t.data()) == nullptr) throw std::runtime_error("cannot make a folder from " + t);
        path_ = t;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace brisandel::testing_support
