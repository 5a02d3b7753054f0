// Text helpers shared by the runtime and host stand-ins.
#include "zep/zepPlatformText.h"

#include "zep/zepBstr.h"

namespace {

// The length of the UTF-8 sequence at text[i] and its code point; 0 when the
// bytes there are no well-formed sequence.
size_t Utf8Sequence(const char* text, size_t size, size_t i, uint32_t* code) {
  // kSmallest[length] is the lowest code point that a sequence of that length may encode. A
  // smaller value is an overlong form and is refused below.
  static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the buffer counts as malformed, so no byte at or beyond size
  // is read.
  if (i + length > size) return 0;
  for (size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // For example, E0 80 80 decodes to 0, which is below 0x800 and so refused. ED A0 80 decodes to
  // 0xD800, a surrogate, which is refused as well.
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

// Callers pass at most 0x10FFFF, so the four-byte branch covers everything above 0xFFFF.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::u16string zepTextFromBstr(BSTR text) {
  // The length comes from SysStringLen, so NUL units inside the BSTR are kept.
  return text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

BSTR zepTextNewBstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

std::u16string zepTextWiden(const char* text) {
  std::u16string out;
  // Each byte becomes one unit of the same value, as Latin-1 would be read. Multi-byte UTF-8 is
  // not decoded here; zepTextFromUtf8 does that.
  for (; text != nullptr && *text != '\0'; ++text) out.push_back(static_cast<unsigned char>(*text));
  return out;
}

std::string zepTextToUtf8(const std::u16string& text) { return zepTextToUtf8(text.data(), text.size()); }

std::string zepTextToUtf8(const char16_t* text, size_t size) {
  std::string out;
  // Most text is ASCII: one byte a unit, so it is rarely grown.
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    uint32_t code = text[i];
    // A high surrogate followed by a low one joins into one code point. D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

std::string zepTextToUtf8(const char16_t* text) {
  return text != nullptr ? zepTextToUtf8(text, std::char_traits<char16_t>::length(text)) : std::string();
}

std::u16string zepTextFromUtf8(const std::string& text) { return zepTextFromUtf8(text.data(), text.size()); }

std::u16string zepTextFromUtf8(const char* text, size_t length) {
  std::u16string out;
  // No input byte yields more than one output unit: a four-byte sequence yields only two. So the
  // reserve is never outgrown.
  out.reserve(length);
  for (size_t i = 0; i < length;) {
    uint32_t code = 0xFFFD;
    size_t size = Utf8Sequence(text, length, i, &code);
    // A malformed byte becomes one U+FFFD, and decoding resumes at the very next byte. A stray
    // 0x80 between ASCII letters therefore costs exactly one replacement.
    if (size == 0) {
      code = 0xFFFD;
      size = 1;
    }
    // Code points above U+FFFF split into a surrogate pair. 0x1F600 minus 0x10000 is 0xF600,
    // giving D83D and DE00.
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += size;
  }
  return out;
}

// An empty string counts as valid. The result is false at the first byte that Utf8Sequence
// rejects.
bool zepTextIsUtf8(const std::string& text) {
  uint32_t code = 0;
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8Sequence(text.data(), text.size(), i, &code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

int zepTextHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// *at must index the opening quote, which the loop skips first. On success *at is left just past
// the closing quote, and the decoded text is appended to *text rather than replacing it.
bool zepTextReadQuoted(const std::string& line, size_t* at, std::string* text, std::string* problem,
                       const char* what) {
  for (++*at;;) {
    if (*at == line.size()) {
      *problem = std::string("unterminated quoted ") + what;
      return false;
    }
    char c = line[(*at)++];
    if (c == '"') return true;
    if (c != '\\') {
      *text += c;
      continue;
    }
    if (*at == line.size()) {
      *problem = "unterminated escape";
      return false;
    }
    c = line[(*at)++];
    switch (c) {
      case '\\': *text += '\\'; break;
      case '"': *text += '"'; break;
      case 'r': *text += '\r'; break;
      case 'n': *text += '\n'; break;
      case 't': *text += '\t'; break;
      // \x takes exactly two hexadecimal digits of either case: \x41 gives 4*16+1 = 65.
      case 'x':
        if (*at + 2 > line.size() || zepTextHexValue(line[*at]) < 0 || zepTextHexValue(line[*at + 1]) < 0) {
          *problem = "\\x needs two hexadecimal digits";
          return false;
        }
        *text += static_cast<char>(zepTextHexValue(line[*at]) * 16 + zepTextHexValue(line[*at + 1]));
        *at += 2;
        break;
      default:
        *problem = std::string("unknown escape \\") + c;
        return false;
    }
  }
}

// Only plain digits are accepted, with no sign or space, and the empty string is refused. Leading
// zeros are fine, so "007" gives 7. *value is written only on success, and with limit 255 the text
// "256" fails at its third digit.
bool zepTextParseDecimal(const std::string& text, uint32_t limit, uint32_t* value) {
  if (text.empty()) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
    // Checked at every digit, so no run of digits wraps back into range.
    if (number > limit) return false;
  }
  *value = static_cast<uint32_t>(number);
  return true;
}
