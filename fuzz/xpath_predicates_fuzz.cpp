// Fuzz target: any 16-bit text as a request path through the predicate
// parser. Besides memory and undefined-behaviour errors it checks that the
// result says whether the map holds a pair, that every pair has both strings,
// and that no path yields more pairs than it has "=" characters (each value
// is opened by one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/radProviderUtility.h"
#include "zep/zepBstr.h"

namespace {

// The first byte picks the form: bytes widened one to a unit (the ASCII
// paths that requests carry), or byte pairs as little-endian units.
CComBSTR Path(const uint8_t* data, size_t size) {
  CComBSTR path;
  if (size == 0) return path;
  const bool pairs = (data[0] & 1) != 0;
  ++data;
  --size;
  const size_t count = pairs ? size / 2 : size;
  path.m_str = SysAllocStringLen(nullptr, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i)
    path.m_str[i] = pairs ? static_cast<OLECHAR>(data[2 * i] | data[2 * i + 1] << 8) : data[i];
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  CComBSTR path = Path(data, size);
  radProviderUtility::XPathPredicateMap map;
  const bool found = radProviderUtility::ParseXPathPredicates(path.m_str, map);
  if (found == map.IsEmpty()) std::abort();
  size_t equals = 0;
  for (uint32_t i = 0; i < path.Length(); ++i) equals += path.m_str[i] == u'=';
  size_t pairs = 0;
  for (radProviderUtility::XPathPredicate* p = map.First(); p != nullptr; p = map.Next(p)) {
    if (p->name.m_str == nullptr || p->value.m_str == nullptr) std::abort();
    ++pairs;
  }
  if (pairs > equals) std::abort();
  return 0;
}
