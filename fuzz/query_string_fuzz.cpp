// Fuzz target: any 16-bit text as a query string through the query parser,
// and through quote removal and escape decoding on its own. Besides memory
// and undefined-behaviour errors it checks that the result says whether the
// map holds a pair, that no pair's name holds "&", that there are no more
// pairs than items, and that decoding never lengthens a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/radProviderUtility.h"
#include "zep/zepBstr.h"

namespace {

// The first byte picks the form: bytes widened one to a unit, or byte pairs
// as little-endian units.
CComBSTR Query(const uint8_t* data, size_t size) {
  CComBSTR query;
  if (size == 0) return query;
  const bool pairs = (data[0] & 1) != 0;
  ++data;
  --size;
  const size_t count = pairs ? size / 2 : size;
  query.m_str = SysAllocStringLen(nullptr, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i)
    query.m_str[i] = pairs ? static_cast<OLECHAR>(data[2 * i] | data[2 * i + 1] << 8) : data[i];
  return query;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  CComBSTR query = Query(data, size);
  radProviderUtility::XPathPredicateMap map;
  const bool found = radProviderUtility::ParseQueryString(query.m_str, map);
  if (found == map.IsEmpty()) std::abort();
  size_t items = 0;
  for (uint32_t i = 0; i < query.Length(); ++i)
    if (query.m_str[i] != u'&' && (i == 0 || query.m_str[i - 1] == u'&')) ++items;
  size_t pairs = 0;
  for (radProviderUtility::XPathPredicate* p = map.First(); p != nullptr; p = map.Next(p)) {
    if (p->name.m_str == nullptr || p->value.m_str == nullptr) std::abort();
    for (uint32_t i = 0; i < p->name.Length(); ++i)
      if (p->name.m_str[i] == u'&') std::abort();
    ++pairs;
  }
  if (pairs > items) std::abort();

  CComBSTR unquoted;
  radProviderUtility::RemoveQuotes(query.m_str, &unquoted);
  CComBSTR decoded;
  if (radProviderUtility::DecodeQueryValue(unquoted.m_str, &decoded) && decoded.Length() > unquoted.Length())
    std::abort();
  return 0;
}
