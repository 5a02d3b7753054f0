// An owned BSTR for the tests of the runtime stand-in's DOM.
#ifndef RADKYM_TESTS_PLATFORM_OWNEDBSTR_H
#define RADKYM_TESTS_PLATFORM_OWNEDBSTR_H

#include <cstdint>
#include <string>

#include "zep/zepBstr.h"

namespace testSupport {

// An owned BSTR made from UTF-16 text.
class Bstr {
 public:
  explicit Bstr(const std::u16string& text)
      : p(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()))) {}
  Bstr() : p(nullptr) {}
  ~Bstr() { SysFreeString(p); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR* operator&() { return &p; }
  operator BSTR() const { return p; }
  // The text, or "(null)" to tell an absent string from an empty one.
  std::u16string Text() const { return p ? std::u16string(p, SysStringLen(p)) : u"(null)"; }

 private:
  BSTR p;
};

}  // namespace testSupport

#endif
