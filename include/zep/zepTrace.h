// The trace sink of the framework and the assertion that its headers use.
#ifndef ZEP_ZEPTRACE_H
#define ZEP_ZEPTRACE_H

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

// Receives one formatted trace text.
typedef void (*zepTraceSink)(const char* text);

// The installed sink; none in the module, so trace lines go nowhere: the
// library runs inside the host's process and must not print into its
// output. Tests install one to read the lines.
inline std::atomic<zepTraceSink> zepTraceSinkHolder{nullptr};

// Trace lines and failed assertions pass through here. Without a sink
// nothing is formatted.
inline void zepTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void zepTrace(const char* format, ...) {
  const zepTraceSink sink = zepTraceSinkHolder.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  sink(text.c_str());
}

// A failed precondition ends the process at once, with nothing printed; going
// on with a broken invariant would corrupt the host's data.
#define ZEP_ASSERT(expression)                                                        \
  do {                                                                                \
    if (!(expression)) {                                                              \
      zepTrace("ASSERTION FAILED (Exists) at %s:%d:\n%s\n", __FILE__, __LINE__,        \
               #expression);                                                          \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

#endif
