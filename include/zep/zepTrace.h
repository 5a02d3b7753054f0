// The trace sink of the framework and the assertion that its headers use.
#ifndef ZEP_ZEPTRACE_H
#define ZEP_ZEPTRACE_H

#include <cstdlib>

// Trace lines and failed assertions pass through here. The sink deliberately
// writes nothing: the library runs inside the host's process and must not
// print into its output.
inline void zepTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void zepTrace(const char* /*format*/, ...) {}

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
