// The bounded read of one property.
#include "common/radKymBoundedRead.h"

#include "host/jixlib.h"

radKymBoundedRead radKymReadBounded(const char* database, const char* item, const char* property, uint16_t limit,
                                    std::vector<uint8_t>& buffer, uint16_t& length) {
  // The host copies what fits the buffer and says no more, so a value is
  // known to be whole only when it left the extra byte unused (a value
  // that fills a bound of 65535 bytes cannot be told from a longer one).
  const uint16_t asked = limit < UINT16_MAX ? static_cast<uint16_t>(limit + 1) : limit;
  // Grown once and kept: only the bytes the host reports are read.
  if (buffer.size() < asked) buffer.resize(asked);
  length = asked;
  const uint16_t status = jixlib_kymGetPropertyRaw(database, item, property, buffer.data(), &length);
  if (status != JIXLIB_KYM_OK) {
    length = 0;
    return status == JIXLIB_KYM_NOT_FOUND ? radKymBoundedRead::missing : radKymBoundedRead::failed;
  }
  if (length > limit || (limit == UINT16_MAX && length == limit)) {
    length = 0;
    return radKymBoundedRead::tooLong;
  }
  return radKymBoundedRead::whole;
}
