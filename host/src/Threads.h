// Work spread over a run's threads where each item stands alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace brisandel {

// Calls work(i) for every i below count on up to `threads` threads (the
// caller's among them), each i once, in no particular order. The first
// exception thrown stops the rest and is rethrown here once every thread has
// stopped.
template <class Work>
void forEachOnThreads(std::size_t count, unsigned threads, const Work& work)
{
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failed;
    auto loop = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failed);
            if (!failure) failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t extra = std::min<std::size_t>(std::max(threads, 1u), count);
    for (std::size_t t = 1; t < extra; ++t) helpers.emplace_back(loop);
    loop();
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace brisandel
