// The threads of a module call that names none, set by the package for the
// thread that makes the call.
#pragma once

namespace brisandel::python {

// 0: the machine's (threadCount's default). The package sets 1 inside a Dask
// worker, which already runs a task per worker thread, or the call's own
// threads=, for the whole call: making the lines, the run and the analyses.
unsigned callThreads();

// Sets the calling thread's count; returns the one it replaces.
unsigned setCallThreads(unsigned threads);

}  // namespace brisandel::python
