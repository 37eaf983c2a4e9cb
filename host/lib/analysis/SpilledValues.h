// A long list of numbers kept mostly in a temporary file, for an order
// statistic over a whole survey (the median of every window's fit) with
// memory that does not grow with the survey.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

namespace brisandel {

class SpilledValues {
public:
    void push_back(double v);
    std::size_t size() const { return spilled_ + buffer_.size(); }
    bool empty() const { return size() == 0; }
    // The k-th smallest (k < size(), 0-based): what std::nth_element puts at
    // k, found in a few passes over the file. NaN is not expected. Throws
    // InputError when the temporary file fails.
    double nth(std::size_t k) const;

private:
    // Calls fn on every value, in chunks.
    template <class Fn>
    void each(const Fn& fn) const;

    static constexpr std::size_t kBuffered = std::size_t(1) << 16;
    std::vector<double> buffer_;
    std::shared_ptr<std::FILE> file_;  // shared by copies, which append nothing after the copy
    std::size_t spilled_ = 0;
};

}  // namespace brisandel
