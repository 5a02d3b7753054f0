// Tokenizer: delimiter runs, ends of text and the overridable step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strings/zepStringTokenizer.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace {

weltUnicodeString Bstr(const std::u16string& units) {
  weltUnicodeString s;
  s.Attach(SysAllocStringLen(units.data(), static_cast<uint32_t>(units.size())));
  return s;
}

// Draws tokens until NextToken reports none, then checks that HasMoreTokens agrees with the end of
// the loop.
std::vector<std::u16string> Tokens(BSTR* pSource, BSTR delimiters) {
  zepStringTokenizer tokens(pSource, delimiters);
  std::vector<std::u16string> result;
  weltUnicodeString token;
  while (tokens.NextToken(token)) result.emplace_back(token.m_str, token.Length());
  EXPECT_FALSE(tokens.HasMoreTokens());
  return result;
}

TEST(Tokenizer, Table) {
  struct Row {
    const char16_t* source;  // null for no string
    std::u16string delimiters;
    std::vector<std::u16string> expected;
  };
  // Runs of delimiters act as one, and leading or trailing ones yield no empty tokens. Any unit of
  // the set splits, as in "a,b;c". An empty set keeps the whole text as one token, and an empty,
  // all-delimiter or null source yields none.
  const Row rows[] = {
      {u"/a//b/", u"/", {u"a", u"b"}},
      {u",,a,,b,,", u",", {u"a", u"b"}},
      {u"a,b;c", u",;", {u"a", u"b", u"c"}},
      {u"one", u"/", {u"one"}},
      {u"", u"/", {}},
      {u"///", u"/", {}},
      {nullptr, u"/", {}},
      {u"a/b", u"", {u"a/b"}},
  };
  for (const Row& row : rows) {
    weltUnicodeString source;
    if (row.source != nullptr) source = Bstr(row.source);
    weltUnicodeString delimiters = Bstr(row.delimiters);
    // The tokenizer is given the address of the source's BSTR, not the string itself.
    EXPECT_EQ(Tokens(&source.m_str, delimiters.m_str), row.expected);
  }
}

TEST(Tokenizer, GetTokenStopsAtEnd) {
  weltUnicodeString source = Bstr(u"x y");
  weltUnicodeString blank = Bstr(u" ");
  zepStringTokenizer tokens(&source.m_str, blank.m_str);
  weltUnicodeString first, second;
  // Each GetToken result is attached so that its wrapper frees it.
  first.Attach(tokens.GetToken());
  second.Attach(tokens.GetToken());
  EXPECT_EQ(std::u16string(first.m_str), u"x");
  EXPECT_EQ(std::u16string(second.m_str), u"y");
  EXPECT_FALSE(tokens.HasMoreTokens());
  EXPECT_EQ(tokens.GetToken(), nullptr);
  // A second call past the end still gives null, so running out is not a one-time signal.
  EXPECT_EQ(tokens.GetToken(), nullptr);
  weltUnicodeString out = Bstr(u"stale");
  // stale is set first so that the check below shows the end clears the out string to null instead
  // of leaving old text.
  EXPECT_FALSE(tokens.NextToken(out));
  EXPECT_EQ(out.m_str, nullptr);
}

// A subclass's step replaces the base's after the first token.
class PairTokenizer : public zepStringTokenizer {
 public:
  using zepStringTokenizer::zepStringTokenizer;
  // Tokens of at most two units, delimiters still skipped.
  void Advance() override {
    // The base step finds the next token and skips delimiters before the length is capped.
    zepStringTokenizer::Advance();
    if (m_nTokenLength > 2) m_nTokenLength = 2;
  }
};

TEST(Tokenizer, SubclassChangesTheStep) {
  weltUnicodeString source = Bstr(u"abcde/fghij");
  weltUnicodeString slash = Bstr(u"/");
  // After "abcde", each overridden step caps the next token at two units and the following step
  // resumes right after the cap, so "fghij" comes out as "fg", "hi", "j".
  PairTokenizer tokens(&source.m_str, slash.m_str);
  std::vector<std::u16string> result;
  weltUnicodeString token;
  while (tokens.NextToken(token)) result.emplace_back(token.m_str, token.Length());
  // The constructor's first step is the base's own: the whole first token.
  EXPECT_EQ(result, (std::vector<std::u16string>{u"abcde", u"fg", u"hi", u"j"}));
}

}  // namespace
