// Work spread over a run's threads where each item stands alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

// Calls work(i, slot) for every i below count on `threads` threads and
// deliver(i, slot) on the caller's thread in order of i, each as soon as
// work(i) is done: the caller writes while the threads work on. At most
// slots.size() items are in flight, each in slots[i % slots.size()]. With
// one thread, both run on the caller's thread, one item after the other.
// The first exception from either stops the rest and is rethrown here.
template <class Slot, class Work, class Deliver>
void forEachInOrder(std::size_t count, unsigned threads, std::vector<Slot>& slots, const Work& work,
                    const Deliver& deliver)
{
    const std::size_t window = slots.size();
    if (threads <= 1 || window == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            Slot& slot = slots[window ? i % window : 0];
            work(i, slot);
            deliver(i, slot);
        }
        return;
    }
    std::mutex m;
    std::condition_variable changed;
    std::vector<char> ready(window, 0);
    std::size_t next = 0, delivered = 0;
    std::exception_ptr failure;
    auto fail = [&](std::exception_ptr e) {
        const std::lock_guard<std::mutex> lock(m);
        if (!failure) failure = e;
        changed.notify_all();
    };
    auto worker = [&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            changed.wait(lock, [&] { return failure || next >= count || next < delivered + window; });
            if (failure || next >= count) return;
            const std::size_t i = next++;
            lock.unlock();
            try {
                work(i, slots[i % window]);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            lock.lock();
            ready[i % window] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(worker);
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&] { return failure || ready[i % window]; });
            if (failure) break;
        }
        try {
            deliver(i, slots[i % window]);
        } catch (...) {
            fail(std::current_exception());
            break;
        }
        const std::lock_guard<std::mutex> lock(m);
        ready[i % window] = 0;
        delivered = i + 1;
        changed.notify_all();
    }
    for (std::thread& t : workers) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace brisandel
