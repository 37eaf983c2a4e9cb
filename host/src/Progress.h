// Progress on standard error when it is a terminal.
#pragma once

#include <cstddef>
#include <string>

namespace brisandel {

class Progress {
public:
    Progress(bool enabled, std::string what);
    void update(std::size_t done, std::size_t total);
    void finish();
    ~Progress();

private:
    bool enabled_;
    bool shown_ = false;
    std::string what_;
    double lastTime_ = -1.0;
};

bool progressWanted(bool quiet, std::size_t lineCount);

}  // namespace brisandel
