// Counts the program's allocations through operator new, so that a test can
// tell how often a structure grows without timing it. Include in one source
// file of a test program only: it replaces the global operators new and
// delete (the aligned forms stay the runtime's), each allocation going to
// malloc as usual, so the sanitizers still see every block.
#ifndef RADKYM_TESTS_PLATFORM_COUNTEDALLOCATIONS_H
#define RADKYM_TESTS_PLATFORM_COUNTEDALLOCATIONS_H

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace countedAllocations {

inline std::atomic<uint64_t>& Count() {
  static std::atomic<uint64_t> count{0};
  return count;
}

inline void* Allocate(std::size_t size) {
  Count().fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size != 0 ? size : 1);
}

// The allocations made since the program started.
inline uint64_t Made() { return Count().load(); }

}  // namespace countedAllocations

// Never inlined: a caller that saw operator delete's free beside operator
// new's allocation would take the pair for a mismatch.
#define COUNTED_ALLOCATION __attribute__((noinline))

COUNTED_ALLOCATION void* operator new(std::size_t size) {
  if (void* p = countedAllocations::Allocate(size)) return p;
  throw std::bad_alloc();
}
COUNTED_ALLOCATION void* operator new[](std::size_t size) {
  if (void* p = countedAllocations::Allocate(size)) return p;
  throw std::bad_alloc();
}
COUNTED_ALLOCATION void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return countedAllocations::Allocate(size);
}
COUNTED_ALLOCATION void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return countedAllocations::Allocate(size);
}
COUNTED_ALLOCATION void operator delete(void* p) noexcept { std::free(p); }
COUNTED_ALLOCATION void operator delete[](void* p) noexcept { std::free(p); }
COUNTED_ALLOCATION void operator delete(void* p, std::size_t) noexcept { std::free(p); }
COUNTED_ALLOCATION void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
COUNTED_ALLOCATION void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
COUNTED_ALLOCATION void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#undef COUNTED_ALLOCATION

#endif
