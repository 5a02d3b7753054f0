// Helpers of the provider-utility tests: 16-bit strings from literals and
// texts shown whole, with their bytes or units spelt out.
#ifndef TESTS_COMMON_RADPROVIDERTESTTEXT_H
#define TESTS_COMMON_RADPROVIDERTESTTEXT_H

#include <string>

#include "strings/zepBuffer.h"
#include "testSupport/testText.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace providerTest {

using testSupport::Wide;

// The units of a 16-bit string, "<null>" for none.
inline std::u16string Units(BSTR text) {
  if (text == nullptr) return u"<null>";
  return std::u16string(text, SysStringLen(text));
}

// The UTF-8 form of a 16-bit string, "<null>" for none.
inline std::string Utf8(BSTR text) {
  if (text == nullptr) return "<null>";
  zepBuffer<char> utf8(text);
  return std::string(utf8.Data(), utf8.Length());
}

// Bytes shown as text, those outside printable ASCII as \xHH.
inline std::string ShowBytes(const std::string& bytes) { return testSupport::ShowBytes(bytes.data(), bytes.size(), true); }

}  // namespace providerTest

#endif
