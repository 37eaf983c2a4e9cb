// Items worked on several threads and delivered on the caller's in order.
#include "core/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using brisandel::forEachInOrder;

// Items that finish out of order (later ones sooner) still come in order,
// each from its own slot, never more in flight than the slots.
TEST(Threads, InOrderDeliversEachItemOnceInOrder)
{
    for (unsigned threads : {1u, 2u, 5u}) {
        std::vector<int> slots(3, -1), delivered;
        forEachInOrder(
            40, threads, slots,
            [](std::size_t i, int& slot) {
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (7 - i % 7)));
                slot = static_cast<int>(i);
            },
            [&](std::size_t i, int& slot) {
                EXPECT_EQ(slot, static_cast<int>(i));
                EXPECT_EQ(&slot, &slots[i % slots.size()]);
                delivered.push_back(slot);
            });
        std::vector<int> expected(40);
        for (int i = 0; i < 40; ++i) expected[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(delivered, expected) << threads;
    }
}

// A failure in the work or in the delivery stops the run and comes out of
// it; nothing after the failed item is delivered.
TEST(Threads, InOrderRethrowsTheFirstFailure)
{
    for (unsigned threads : {1u, 4u}) {
        for (const bool inWork : {true, false}) {
            std::vector<int> slots(4);
            std::size_t last = 0;
            EXPECT_THROW(forEachInOrder(
                             100, threads, slots,
                             [&](std::size_t i, int&) {
                                 if (inWork && i == 10) throw std::runtime_error("work");
                             },
                             [&](std::size_t i, int&) {
                                 if (!inWork && i == 10) throw std::runtime_error("deliver");
                                 last = i;
                             }),
                         std::runtime_error);
            // A failed work may stop the items before it that are not yet delivered.
            if (inWork)
                EXPECT_LT(last, 10u) << threads;
            else
                EXPECT_EQ(last, 9u) << threads;
        }
    }
}

}  // namespace
