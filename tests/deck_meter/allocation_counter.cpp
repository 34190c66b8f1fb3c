/*
 * Replaces the global operator new and delete of the whole test program with malloc and free. The
 * four forms of new go through one helper, which counts a request only while the calling thread
 * has counting switched on.
 */
#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void *allocate(std::size_t size) {
  if (t_counting) ++t_allocations;
  // malloc(0) may return null, which the throwing forms of new would report as bad_alloc, so an
  // empty request asks for one byte.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void *operator new(std::size_t size) {
  if (void *p = allocate(size)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
  if (void *p = allocate(size)) return p;
  throw std::bad_alloc();
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace testsupport {

void startCountingAllocations() {
  t_allocations = 0;
  t_counting = true;
}

long stopCountingAllocations() {
  t_counting = false;
  return t_allocations;
}

}  // namespace testsupport
