// The escape of configuration-database text in answers that are written
// back: what is kept, what is escaped, and that the parser and the write
// road's unescape together give back exactly the stored bytes.
#include "common/radStoredText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/radProviderTestText.h"
#include "common/radProviderUtility.h"
#include "testSupport/testXml.h"

using providerTest::ShowBytes;

namespace {

// What the write road stores for an attribute written as escaped: the
// parser's value, unescaped once more.
bool WrittenBack(const std::string& escaped, std::string& stored) {
  if (!testSupport::ParsedQuotedValue(escaped, stored)) return false;
  radProviderUtility::UnescapeXml(stored);
  return true;
}

// The 8-bit text that a UTF-8 value of characters below U+0100 stands for,
// as the realm and settings updates cut each character to its low byte.
std::string LowBytes(const std::string& utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte >= 0xC0 && i + 1 < utf8.size()) {
      bytes += static_cast<char>((byte & 0x03) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      bytes += utf8[i];
    }
  }
  return bytes;
}

// An 8-bit value handed to a content handler as StoredEightBitText gives,
// quoted as the handler's writer quotes it.
std::string Quoted(std::string text) {
  radProviderUtility::EscapeXml(text);
  return text;
}

TEST(StoredTextTest, KeepsTextAndEscapesWhatCannotComeBack) {
  const struct {
    std::string text;
    std::string escaped;
  } rows[] = {
      {"", ""},
      {"plain text 1.2 (NODE7)", "plain text 1.2 (NODE7)"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"100% %25 a%01b", "100% %25 a%01b"},
      {"a\x01" "b\x1F", "a&amp;#x01;b&amp;#x1F;"},
      {std::string("nul\0x", 5), "nul&amp;#x00;x"},
      {"tab\tline\nreturn\r", "tab&#9;line&#10;return&#13;"},
      {"del\x7F", "del\x7F"},
      // Text that the write road's second unescape would decode.
      {"&#x41;", "&amp;#x26;#x41;"},
      {"&#x4g; &#x41 &#41;", "&amp;#x4g; &amp;#x41 &amp;#41;"},
      {"&lt;&gt;&quot;&apos;&amp;", "&amp;#x26;lt;&amp;#x26;gt;&amp;#x26;quot;&amp;#x26;apos;&amp;#x26;amp;"},
      {"&amp &lt", "&amp;amp &amp;lt"},
      // Well-formed UTF-8 stays, C1 controls included.
      {"caf\xC3\xA9 \xC2\x85 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD", "caf\xC3\xA9 \xC2\x85 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
      // A lone byte, a cut sequence, overlong forms, surrogates, U+FFFE and
      // U+FFFF, and beyond U+10FFFF.
      {"caf\xE9!", "caf&amp;#xE9;!"},
      {"\xC3", "&amp;#xC3;"},
      {"\xE2\x82x", "&amp;#xE2;&amp;#x82;x"},
      {"\xC0\xAF", "&amp;#xC0;&amp;#xAF;"},
      {"\xED\xA0\x80", "&amp;#xED;&amp;#xA0;&amp;#x80;"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "&amp;#xEF;&amp;#xBF;&amp;#xBE;&amp;#xEF;&amp;#xBF;&amp;#xBF;"},
      {"\xF4\x90\x80\x80", "&amp;#xF4;&amp;#x90;&amp;#x80;&amp;#x80;"},
      {"\xFF\xFE", "&amp;#xFF;&amp;#xFE;"},
  };
  for (const auto& row : rows) {
    std::string escaped = row.text;
    radProviderUtility::EscapeStoredXml(escaped);
    EXPECT_EQ(escaped, row.escaped) << ShowBytes(row.text);
    std::string stored;
    EXPECT_TRUE(WrittenBack(escaped, stored)) << ShowBytes(row.text);
    EXPECT_EQ(stored, row.text) << ShowBytes(row.text);
  }
}

TEST(StoredTextTest, EightBitTextKeepsEveryCharacterAndEscapesControls) {
  const struct {
    std::string text;
    std::string shown;
  } rows[] = {
      {"plain", "plain"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\xC3\xA9", "\xC3\x83\xC2\xA9"},
      {"\x80\xFF", "\xC2\x80\xC3\xBF"},
      {"a\tb\x01", "a&#x09;b&#x01;"},
      {"a\rb\n", "a&#x0D;b&#x0A;"},
      {"&#x41; &lt; & 100%", "&#x26;#x41; &#x26;lt; & 100%"},
      {"<\"'>", "<\"'>"},
  };
  for (const auto& row : rows) {
    const std::string shown = radProviderUtility::StoredEightBitText(row.text.data(), row.text.size());
    EXPECT_EQ(shown, row.shown) << ShowBytes(row.text);
    std::string value;
    EXPECT_TRUE(testSupport::ParsedQuotedValue(Quoted(shown), value)) << ShowBytes(row.text);
    std::string stored = LowBytes(value);
    radProviderUtility::UnescapeXml(stored);
    EXPECT_EQ(stored, row.text) << ShowBytes(row.text);
  }
  EXPECT_EQ(radProviderUtility::StoredEightBitText(nullptr, 0), "");
}

// Every text of up to three bytes from a set that holds each kind of byte
// and the pieces of every decoded reference: each escapes to a text that
// parses and comes back as itself, so no two escape alike.
TEST(StoredTextTest, EveryTextComesBackAsItself) {
  static const char kBytes[] = "\x00\x01\t\n\r %&#;<'ax4l\x7f\x80\xA9\xC2\xC3\xE2\xED\xEF\xBE\xBF\xF0\xFF";
  const std::string bytes(kBytes, sizeof kBytes - 1);
  std::vector<std::string> texts = {"", "&#x4", "&#x41", "&#x41;", "&lt", "&lt;", "&amp;#x41;", "&#x26;#x41;"};
  for (char a : bytes) {
    texts.push_back(std::string(1, a));
    for (char b : bytes) {
      texts.push_back(std::string(1, a) + b);
      for (const std::string& tail : {std::string("#x41;"), std::string("lt;"), std::string(1, a)})
        texts.push_back(std::string(1, a) + b + tail);
    }
  }
  for (const std::string& text : texts) {
    std::string escaped = text;
    radProviderUtility::EscapeStoredXml(escaped);
    std::string stored;
    EXPECT_TRUE(WrittenBack(escaped, stored)) << ShowBytes(text) << " as " << escaped;
    EXPECT_EQ(stored, text) << ShowBytes(text) << " as " << escaped;

    const std::string shown = radProviderUtility::StoredEightBitText(text.data(), text.size());
    std::string value;
    EXPECT_TRUE(testSupport::ParsedQuotedValue(Quoted(shown), value)) << ShowBytes(text);
    std::string eightBit = LowBytes(value);
    radProviderUtility::UnescapeXml(eightBit);
    EXPECT_EQ(eightBit, text) << ShowBytes(text) << " as " << shown;
  }
}

}  // namespace
