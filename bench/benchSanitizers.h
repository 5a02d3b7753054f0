// Whether a sanitizer owns this build's allocator: the benchmarks that count
// allocations by replacing malloc or operator new step aside then, since a
// sanitizer's runtime must see every allocation itself (a replaced malloc
// runs before the runtime has started, a replaced operator new hides
// mismatched frees and does not link beside ThreadSanitizer's). GCC tells a
// sanitized build by __SANITIZE_*__, clang only by __has_feature.
// UndefinedBehaviorSanitizer leaves the allocator alone, so it keeps the
// counting.
#ifndef BENCH_BENCHSANITIZERS_H
#define BENCH_BENCHSANITIZERS_H

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define RADKYM_BENCH_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
#define RADKYM_BENCH_SANITIZED_ALLOCATOR 1
#endif
#endif

#ifndef RADKYM_BENCH_SANITIZED_ALLOCATOR
#define RADKYM_BENCH_SANITIZED_ALLOCATOR 0
#endif

#endif
