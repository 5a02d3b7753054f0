// The causes of stored values that are not wholly a value of their layout.
#include "common/radStoredLayout.h"

namespace radStoredLayout {

// Turns a Fault into the phrase that follows "its <what>". Every enumerator has its own case, so
// each declared value returns from inside the switch.
const char* FaultText(Fault fault) {
  switch (fault) {
    case Fault::none: return "is whole";
    case Fault::runsPast: return "runs past its stored bytes";
    case Fault::bytesAfterEnd: return "holds bytes after its end";
    case Fault::bytesAfterNul: return "holds bytes after a NUL";
    case Fault::unterminated: return "lacks the NUL that ends a text";
    case Fault::reservedNotZero: return "has a reserved byte that is not 0";
    case Fault::notItsWidth: return "is not as many bytes as its type holds";
    case Fault::noTextForm: return "has bytes that its type has no text for";
    case Fault::notOneValue: return "does not hold exactly one value";
    case Fault::unknownTypeCode: return "has a type code that its layout does not give";
    case Fault::unknownFlags: return "has flags that its layout does not give";
    case Fault::bytesBehindEcho: return "carries bytes behind its echo flag";
    case Fault::unknownNumber: return "holds a number that its layout does not give";
    case Fault::namesTwoValues: return "has a text that names another value too";
  }
  // Reached only by a number cast to Fault that names no enumerator. It still yields a phrase
  // rather than null, so the caller's concatenation always has text.
  return "is not whole";
}

// For example, what "value" with Fault::unterminated gives "Item could not be read whole: its
// value lacks the NUL that ends a text".
std::string NotWholeText(const std::string& what, Fault fault) {
  return "Item could not be read whole: its " + what + " " + FaultText(fault);
}

}  // namespace radStoredLayout
