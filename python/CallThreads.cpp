#include "CallThreads.h"

namespace brisandel::python {

namespace {

// Per Python thread: a Dask worker's threads each run their own task.
thread_local unsigned t_callThreads = 0;

}  // namespace

unsigned callThreads() { return t_callThreads; }

unsigned setCallThreads(unsigned threads)
{
    const unsigned previous = t_callThreads;
    t_callThreads = threads;
    return previous;
}

}  // namespace brisandel::python
