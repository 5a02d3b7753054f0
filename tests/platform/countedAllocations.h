// Counts the program's allocations through operator new, so that a test can
// tell how often a structure grows without timing it.
//
// It replaces the global operators new and delete for the whole program, so
// it belongs only in the programs of the tests that count allocations: a
// test folder's sources named *Allocations_test.cpp build a program of their
// own (tests/CMakeLists.txt), and exactly one of them includes this header.
// Each allocation goes to malloc as usual. Under a sanitizer that owns the
// allocator the header replaces nothing and counts nothing: the sanitizer
// must see every new and delete itself to tell a mismatched pair, and a
// second operator new does not link beside ThreadSanitizer's. The counting
// tests then skip (COUNTED_ALLOCATIONS_OR_SKIP). GCC tells a sanitized build
// by __SANITIZE_*__, clang only by __has_feature; UndefinedBehaviorSanitizer
// leaves the allocator alone and keeps the counting.
#ifndef RADKYM_TESTS_PLATFORM_COUNTEDALLOCATIONS_H
#define RADKYM_TESTS_PLATFORM_COUNTEDALLOCATIONS_H

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define RADKYM_COUNTED_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
#define RADKYM_COUNTED_ALLOCATIONS 0
#endif
#endif
#ifndef RADKYM_COUNTED_ALLOCATIONS
#define RADKYM_COUNTED_ALLOCATIONS 1
#endif

namespace countedAllocations {

// Whether this build counts; when it does not, Made() stays 0.
constexpr bool kCounting = RADKYM_COUNTED_ALLOCATIONS != 0;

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

// The first statement of a test that counts allocations: a build that
// cannot count has nothing to compare.
#define COUNTED_ALLOCATIONS_OR_SKIP()                                                        \
  do {                                                                                       \
    if (!countedAllocations::kCounting) GTEST_SKIP() << "a sanitizer owns the allocator"; \
  } while (false)

#if RADKYM_COUNTED_ALLOCATIONS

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

#endif
