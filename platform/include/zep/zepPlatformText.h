// Text and object plumbing that the runtime and host stand-ins share: 16-bit
// strings, UTF-8, small number readers and a reference-counted object base.
// Only the stand-ins use it.
#ifndef ZEP_ZEPPLATFORMTEXT_H
#define ZEP_ZEPPLATFORMTEXT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

// A BSTR's units; null is the empty text.
std::u16string zepTextFromBstr(BSTR text);
// A new BSTR holding the text; null when no storage can be had.
BSTR zepTextNewBstr(const std::u16string& text);
// Bytes taken one unit each (ASCII names and keys); null is the empty text.
std::u16string zepTextWiden(const char* text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string zepTextToUtf8(const std::u16string& text);
// The same for size units at text, without a copy of them.
std::string zepTextToUtf8(const char16_t* text, size_t size);
// The same up to the first 0 unit; null is the empty text.
std::string zepTextToUtf8(const char16_t* text);
// UTF-8 to UTF-16; a byte that starts no well-formed sequence becomes U+FFFD.
std::u16string zepTextFromUtf8(const char* text, size_t length);
std::u16string zepTextFromUtf8(const std::string& text);
// True when the bytes are well-formed UTF-8.
bool zepTextIsUtf8(const std::string& text);

// The value of a hexadecimal digit, or -1.
int zepTextHexValue(char c);
// Reads the text in double quotes that starts at line[*at] (the opening
// quote) into *text, with the escapes of the stand-in's state, seed and
// records files: \\ \" \r \n \t and \x with two hexadecimal digits; *at ends
// after the closing quote. False, with the problem, when the quotes or an
// escape do not end or an escape is none of these; `what` names the quoted
// thing in the problem ("value", "token").
bool zepTextReadQuoted(const std::string& line, size_t* at, std::string* text, std::string* problem,
                       const char* what = "value");
// A decimal number of one digit or more, no sign, not above limit: the
// stand-in's one reader of decimal numbers.
bool zepTextParseDecimal(const std::string& text, uint32_t limit, uint32_t* value);

// Reference counting and QueryInterface for a stand-in object that answers
// IUnknown, Interface and the Also interfaces (all reached through
// Interface). It starts with one reference and is deleted with its last.
template <class Interface, class... Also>
class zepPlatformObject : public Interface {
 public:
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid != weltSystemIDs::IUnknown && riid != weltUuidOf<Interface>() &&
        ((riid != weltUuidOf<Also>()) && ...)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = static_cast<Interface*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++m_count); }
  uint32_t Release() override {
    int32_t n = --m_count;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
  }

 protected:
  virtual ~zepPlatformObject() = default;

 private:
  std::atomic<int32_t> m_count{1};
};

#endif
