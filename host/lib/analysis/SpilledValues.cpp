#include "SpilledValues.h"

#include "core/Errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace brisandel {

namespace {

// The value's bits as an unsigned number in the values' order.
std::uint64_t orderKey(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits >> 63 ? ~bits : bits | (std::uint64_t(1) << 63);
}

[[noreturn]] void tempFileFailed()
{
    throw InputError(std::string("cannot use a temporary file: ") + std::strerror(errno));
}

// Values gathered into memory once the bucket that holds the k-th is this small.
constexpr std::size_t kGathered = std::size_t(1) << 20;

}  // namespace

void SpilledValues::push_back(double v)
{
    buffer_.push_back(v);
    if (buffer_.size() < kBuffered) return;
    if (!file_) {
        std::FILE* f = std::tmpfile();
        if (!f) tempFileFailed();
        file_.reset(f, [](std::FILE* p) { std::fclose(p); });
    }
    if (std::fseek(file_.get(), static_cast<long>(spilled_ * sizeof(double)), SEEK_SET) != 0 ||
        std::fwrite(buffer_.data(), sizeof(double), buffer_.size(), file_.get()) != buffer_.size())
        tempFileFailed();
    spilled_ += buffer_.size();
    buffer_.clear();
}

template <class Fn>
void SpilledValues::each(const Fn& fn) const
{
    if (file_) {
        std::vector<double> chunk(kBuffered);
        if (std::fseek(file_.get(), 0, SEEK_SET) != 0) tempFileFailed();
        for (std::size_t done = 0; done < spilled_;) {
            const std::size_t want = std::min(chunk.size(), spilled_ - done);
            if (std::fread(chunk.data(), sizeof(double), want, file_.get()) != want) tempFileFailed();
            for (std::size_t i = 0; i < want; ++i) fn(chunk[i]);
            done += want;
        }
    }
    for (double v : buffer_) fn(v);
}

double SpilledValues::nth(std::size_t k) const
{
    // Radix selection on the keys, 16 bits a pass from the top, until the
    // bucket holding the k-th is small enough to sort out in memory.
    std::uint64_t prefix = 0, mask = 0;
    std::size_t count = size();
    for (int shift = 48; shift >= 0 && count > kGathered; shift -= 16) {
        std::vector<std::size_t> histogram(std::size_t(1) << 16, 0);
        each([&](double v) {
            const std::uint64_t key = orderKey(v);
            if ((key & mask) == prefix) ++histogram[(key >> shift) & 0xffff];
        });
        std::size_t digit = 0;
        while (k >= histogram[digit]) k -= histogram[digit++];
        prefix |= std::uint64_t(digit) << shift;
        mask |= std::uint64_t(0xffff) << shift;
        count = histogram[digit];
    }
    std::vector<double> gathered;
    gathered.reserve(count);
    each([&](double v) {
        if ((orderKey(v) & mask) == prefix) gathered.push_back(v);
    });
    std::nth_element(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(k), gathered.end());
    return gathered[k];
}

}  // namespace brisandel
