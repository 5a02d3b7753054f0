// Fuzz target: any bytes through XML unescaping, and through escaping and
// back. Besides memory and undefined-behaviour errors it checks that
// unescaping never lengthens a text, that escaping and unescaping give the
// text back whenever it holds no "&#x" (which the unescaping decodes on
// purpose), and that the 16-bit escaping agrees with the narrow one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/radProviderUtility.h"
#include "zep/zepBstr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string original(reinterpret_cast<const char*>(data), size);

  std::string unescaped = original;
  radProviderUtility::UnescapeXml(unescaped);
  if (unescaped.size() > original.size()) std::abort();

  std::string escaped = original;
  radProviderUtility::EscapeXml(escaped);
  std::string back = escaped;
  radProviderUtility::UnescapeXml(back);
  if (original.find("&#x") == std::string::npos && back != original) std::abort();

  // The bytes widened to units: the 16-bit escaping must give the same text.
  CComBSTR wide;
  wide.m_str = SysAllocStringLen(nullptr, static_cast<uint32_t>(size));
  for (size_t i = 0; i < size; ++i) wide.m_str[i] = static_cast<unsigned char>(original[i]);
  radProviderUtility::EscapeXml(wide);
  if (wide.Length() != escaped.size()) std::abort();
  for (size_t i = 0; i < escaped.size(); ++i)
    if (wide.m_str[i] != static_cast<unsigned char>(escaped[i])) std::abort();
  return 0;
}
