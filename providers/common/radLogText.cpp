/*
 * Turns client text into text that cannot break a log line: control bytes and backslashes become
 * escapes, Quoted wraps the result in single quotes, and ErrorText gives strerror's text.
 */
#include "common/radLogText.h"

#include <cstring>

#include "encodings/zepHex.h"

namespace radProviderUtility {

std::string LogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    // Any other control byte, 0x1B say, is written as \x and two hexadecimal digits.
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      zepHex::AppendByte(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string Quoted(std::string_view text) { return "'" + LogText(text) + "'"; }

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace radProviderUtility
