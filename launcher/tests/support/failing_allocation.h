// Allocation failures on demand, for the test programs that link
// support/failing_allocation.cpp (which replaces the global operator new):
// one chosen allocation of the current thread throws std::bad_alloc.
#pragma once

#include <cstddef>

namespace pelmor::test {

// From now on, the allocation of this thread that comes after `skip` others
// fails; every other one succeeds.
void fail_allocation_after(std::size_t skip);
// No more failures on this thread. True when the chosen allocation came, and
// so failed.
bool stop_failing();

// Makes the next allocation of `thread` (an id from current_thread()) fail,
// whichever thread asks for it.
void fail_next_allocation_of(int thread);
int current_thread();

}  // namespace pelmor::test
