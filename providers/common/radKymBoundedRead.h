// One property of the host's configuration database read within a bound,
// telling a value that fits from one that only fills the bound.
#ifndef COMMON_RADKYMBOUNDEDREAD_H
#define COMMON_RADKYMBOUNDEDREAD_H

#include <cstdint>
#include <vector>

// How a read of one stored value within a bound came out.
enum class radKymBoundedRead : int32_t {
  whole = 0,
  // The host holds no such property.
  missing,
  // The stored value is longer than the bound: never shown in part.
  tooLong,
  // The host could not answer.
  failed,
};

// Reads the property into buffer (grown when it is smaller, never shrunk),
// at most limit bytes of it; length receives how many, 0 unless whole. The
// read asks for one byte more, so that a longer stored value is told apart
// from one that fills the bound exactly.
radKymBoundedRead radKymReadBounded(const char* database, const char* item, const char* property, uint16_t limit,
                                    std::vector<uint8_t>& buffer, uint16_t& length);

#endif
