// The one escape of the texts that reach an XML answer from the host (names,
// paths, log lines, file texts) or from a request (URIs echoed in error
// documents); database text takes the escape of radStoredText.cpp.
#include "common/radHostText.h"

#include <cstring>

#include "common/radProviderTextDetail.h"
#include "common/radProviderUtility.h"
#include "encodings/zepHex.h"

namespace radProviderUtility {

namespace {

// The bytes that a text keeps as they are; false for "%", the controls, DEL
// and every byte of 0x80 and up (those are judged by WellFormedLength).
bool KeptAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F && byte != '%'; }

// The length of the well-formed UTF-8 sequence of a printable character
// that starts at text[at], or 0 when none starts there: an XML character
// (detail::XmlCharacterLength) that is no C1 control (U+0080 to U+009F),
// since those are escaped with the other controls.
size_t WellFormedLength(const unsigned char* text, size_t at, size_t size) {
  const size_t length = detail::XmlCharacterLength(text, at, size);
  if (length != 0 && text[at] == 0xC2 && text[at + 1] < 0xA0) return 0;
  return length;
}

// The bytes of markup that any XML parser reads as they are.
bool ReadableAscii(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x80) || byte == '\t' || byte == '\n' || byte == '\r';
}

// The text with every byte that is neither a kept ASCII byte nor part of a
// kept sequence (from 0x80 up) written as "%xx".
void EscapeBytes(std::string& text, bool (*keptAscii)(unsigned char),
                 size_t (*keptSequence)(const unsigned char*, size_t, size_t)) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  // Most texts are plain ASCII and come back untouched.
  size_t at = 0;
  while (at < size && keptAscii(bytes[at])) ++at;
  if (at == size) return;
  // Built anew rather than replaced in place, so a text of many escapes
  // costs its length, not its length squared.
  std::string escaped;
  escaped.reserve(size + size / 2);
  escaped.append(text, 0, at);
  while (at < size) {
    const unsigned char byte = bytes[at];
    if (keptAscii(byte)) {
      escaped += static_cast<char>(byte);
      ++at;
      continue;
    }
    const size_t kept = byte >= 0x80 ? keptSequence(bytes, at, size) : 0;
    if (kept != 0) {
      escaped.append(text, at, kept);
      at += kept;
      continue;
    }
    escaped += '%';
    zepHex::AppendByte(escaped, byte);
    ++at;
  }
  text.swap(escaped);
}

}  // namespace

void EscapeHostMarkup(std::string& text) { EscapeBytes(text, ReadableAscii, detail::XmlCharacterLength); }

void EscapeHostText(std::string& text) { EscapeBytes(text, KeptAscii, WellFormedLength); }

std::string HostText(const char* text, size_t count) {
  std::string escaped = text != nullptr ? std::string(text, count) : std::string();
  EscapeHostText(escaped);
  return escaped;
}

std::string HostText(const char* text) { return HostText(text, text != nullptr ? std::strlen(text) : 0); }

void EscapeHostXml(std::string& text) {
  EscapeHostText(text);
  EscapeXml(text);
}

}  // namespace radProviderUtility
