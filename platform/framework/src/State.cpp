/*
 * Holds what the other framework sources share: one state object created on first use, a debug
 * check of the calling thread and a "C" locale handle.
 */
#include "Internal.h"

#include <cassert>
#include <thread>

namespace afx {

FrameworkState& State()
{
    // It is never deleted, so destructors that run at process exit can still reach it.
    static FrameworkState* state = new FrameworkState;
    return *state;
}

void AssertUIThread()
{
#ifndef NDEBUG
    static const std::thread::id uiThread = std::this_thread::get_id();
    assert(std::this_thread::get_id() == uiThread && "the framework is used only on its user-interface thread");
#endif
}

locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace afx
