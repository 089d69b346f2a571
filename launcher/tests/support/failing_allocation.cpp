#include "support/failing_allocation.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace pelmor::test {
namespace {

// Per thread: how many allocations still succeed before one fails; 0 when
// none is to fail.
thread_local std::size_t countdown = 0;
thread_local bool failed = false;
// A thread whose next allocation fails, chosen by another thread.
std::atomic<int> doomed_thread{0};

bool this_allocation_fails() {
  if (doomed_thread.load(std::memory_order_relaxed) != 0) {
    int me = current_thread();
    int expected = me;
    if (doomed_thread.compare_exchange_strong(expected, 0)) return true;
  }
  if (countdown == 0) return false;
  if (--countdown != 0) return false;
  failed = true;
  return true;
}

}  // namespace

void fail_allocation_after(std::size_t skip) {
  failed = false;
  countdown = skip + 1;
}

bool stop_failing() {
  countdown = 0;
  return failed;
}

void fail_next_allocation_of(int thread) { doomed_thread.store(thread); }

int current_thread() {
  thread_local const int id = static_cast<int>(::syscall(SYS_gettid));
  return id;
}

}  // namespace pelmor::test

// malloc and free underneath, so that the sanitizers still see every block.
void* operator new(std::size_t size) {
  if (pelmor::test::this_allocation_fails()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
