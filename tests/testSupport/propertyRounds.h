// How many rounds a property test draws: RADKYM_PROPERTY_ROUNDS when it
// holds a positive number, so that a long run can be asked for, and the
// test's own short default otherwise.
#ifndef TESTS_TESTSUPPORT_PROPERTYROUNDS_H
#define TESTS_TESTSUPPORT_PROPERTYROUNDS_H

#include <cstdlib>

namespace testSupport {

inline int PropertyRounds(int byDefault) {
  const char* text = std::getenv("RADKYM_PROPERTY_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : byDefault;
}

}  // namespace testSupport

#endif
