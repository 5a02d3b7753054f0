// Fuzz target: any 16-bit text as an item's path through the path reader
// that every configuration-database request acts on
// (ParseWholeXPathPredicates). Besides memory and undefined-behaviour errors
// it checks that a path is read whole or not at all:
// - a refused path adds no pair, an accepted one at least one, each with
//   both strings, and no more pairs than the path has "[@";
// - the pairs of an accepted path, spelt again in one form (single quotes,
//   references for the bytes a value cannot hold as they are), read back as
//   the same pairs;
// - an accepted path with a text after it, or with its last "]" cut off,
//   is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/radProviderUtility.h"
#include "strings/zepText.h"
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

CComBSTR Bstr(const std::u16string& text) {
  CComBSTR bstr;
  bstr.m_str = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<uint32_t>(text.size()));
  return bstr;
}

std::u16string Units(const CComBSTR& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.m_str != nullptr ? text.m_str : u""), text.Length());
}

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

Pairs Read(const radProviderUtility::XPathPredicateMap& map) {
  Pairs pairs;
  for (radProviderUtility::XPathPredicate* p = map.First(); p != nullptr; p = map.Next(p)) {
    if (p->name.m_str == nullptr || p->value.m_str == nullptr) std::abort();
    pairs.emplace_back(Units(p->name), Units(p->value));
  }
  return pairs;
}

Pairs ReadWhole(const std::u16string& path, bool& accepted) {
  radProviderUtility::XPathPredicateMap map;
  CComBSTR text = Bstr(path);
  accepted = radProviderUtility::ParseWholeXPathPredicates(text.m_str, map);
  if (accepted == map.IsEmpty()) std::abort();
  return Read(map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const CComBSTR given = Path(data, size);
  const std::u16string path = Units(given);
  bool accepted = false;
  const Pairs pairs = ReadWhole(path, accepted);
  if (!accepted) return 0;

  size_t groups = 0;
  for (size_t at = path.find(u"[@"); at != std::u16string::npos; at = path.find(u"[@", at + 2)) ++groups;
  if (pairs.size() > groups) std::abort();

  // The map walks its pairs in name order; those of one name, last first.
  // A byte of a value outside ASCII, a quote and an ampersand are each
  // spelt as a reference of their own, which decodes to that byte alone.
  std::string spelt;
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
    std::string value;
    for (const char byte : zepText::Utf8Whole(pair->second)) {
      static const char kHex[] = "0123456789abcdef";
      const unsigned char unit = static_cast<unsigned char>(byte);
      if (unit < 0x80 && byte != '&' && byte != '\'' && byte != '"') {
        value.push_back(byte);
      } else {
        value += "&#x";
        value.push_back(kHex[unit >> 4]);
        value.push_back(kHex[unit & 15]);
        value.push_back(';');
      }
    }
    spelt += "[@" + zepText::Utf8(pair->first) + "='" + value + "']";
  }
  bool again = false;
  if (ReadWhole(zepText::Utf16(spelt), again) != pairs || !again) std::abort();

  for (const std::u16string& spoilt : {path + u"x", path + u"]", path + u"'", path.substr(0, path.size() - 1)}) {
    bool taken = false;
    ReadWhole(spoilt, taken);
    if (taken) std::abort();
  }
  return 0;
}
