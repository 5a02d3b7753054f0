// The providers' text helpers: XML escaping, "|" lists, path predicates,
// query strings and the liveness test.
#include "common/radProviderUtility.h"

#include <gtest/gtest.h>

#include <string>

#include "common/radProviderTestText.h"

using namespace radProviderUtility;
using providerTest::ShowBytes;
using providerTest::Units;
using providerTest::Utf8;
using providerTest::Wide;

namespace {

// Every pair in walk order as "name=value;".
std::string Pairs(const XPathPredicateMap& map) {
  std::string shown;
  // Walks with First and Next, so the text shows the map's own walk order, which the tests compare
  // whole.
  for (XPathPredicate* p = map.First(); p != nullptr; p = map.Next(p))
    shown += Utf8(p->name.m_str) + "=" + Utf8(p->value.m_str) + ";";
  return shown;
}

// Every special byte is escaped, even the ampersand of an existing entity, so "&amp;" becomes
// "&amp;amp;". Bytes of 0x80 and up, as in the UTF-8 é, pass through.
TEST(EscapeXmlTest, NarrowTextGetsTheFiveEntities) {
  const struct {
    std::string text;
    std::string escaped;
  } rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"&amp;", "&amp;amp;"},
      {"<<>>", "&lt;&lt;&gt;&gt;"},
      {"caf\xC3\xA9 & co", "caf\xC3\xA9 &amp; co"},
  };
  for (const auto& row : rows) {
    std::string text = row.text;
    EscapeXml(text);
    EXPECT_EQ(text, row.escaped) << row.text;
  }
}

// Only the five ASCII units are escaped. U+013C, U+0126 and U+0122 have low bytes 0x3C, 0x26 and
// 0x22, the bytes of <, & and ", yet pass unchanged, as é and U+263A do.
TEST(EscapeXmlTest, WideTextKeepsUnitsOutsideTheFive) {
  const struct {
    std::u16string text;
    std::u16string escaped;
  } rows[] = {
      {u"", u""},
      {u"a<b", u"a&lt;b"},
      {u"\u00E9&\u263A'", u"\u00E9&amp;\u263A&apos;"},
      // A unit whose low byte is special is not escaped.
      {u"\u013C\u0126\u0122", u"\u013C\u0126\u0122"},
      {u"\"x\"", u"&quot;x&quot;"},
  };
  for (const auto& row : rows) {
    CComBSTR text = Wide(row.text);
    EscapeXml(text);
    EXPECT_EQ(Units(text.m_str), row.escaped);
  }
  // A null BSTR stays null instead of becoming an empty string.
  CComBSTR none;
  EscapeXml(none);
  EXPECT_EQ(none.m_str, nullptr);
}

// Named references are decoded first and numeric ones after, each in one pass. So "&amp;#x41;"
// becomes "&#x41;" and then "A", while "&#x26;#x41;" yields "&#x41;" and stops. Only &#x with
// exactly two hex digits, in either case, and a closing semicolon is decoded; decimal, three
// digits, one digit or no semicolon stay as written.
TEST(UnescapeXmlTest, DecodesNamedThenNumericReferences) {
  const struct {
    std::string text;
    std::string unescaped;
  } rows[] = {
      {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
      {"a &amp;amp; b", "a &amp; b"},
      {"&amp;lt;", "&lt;"},
      {"&#x41;&#x62;", "Ab"},
      {"&#xc3;&#xA9;", "\xC3\xA9"},
      // An escaped numeric reference is decoded all the way.
      {"&amp;#x41;", "A"},
      // A decoded ampersand does not start another reference.
      {"&#x26;#x41;", "&#x41;"},
      {"&#x4G;", "&#x4G;"},
      {"&#x41", "&#x41"},
      {"ab&#x4", "ab&#x4"},
      {"&#x41:&#x42;", "&#x41:B"},
      {"&#65;", "&#65;"},
      {"&#x041;", "&#x041;"},
      {"&#x;", "&#x;"},
      {"&ampx;&lt", "&ampx;&lt"},
      {"", ""},
  };
  for (const auto& row : rows) {
    std::string text = row.text;
    UnescapeXml(text);
    EXPECT_EQ(ShowBytes(text), ShowBytes(row.unescaped)) << row.text;
  }
}

// UnescapeXml returns false once decoding has put a NUL byte in the text, and the text keeps that
// NUL. "&#x0;" has a single digit, so it is not decoded and the call returns true.
TEST(UnescapeXmlTest, TellsATextThatHoldsANulAfterwards) {
  const struct {
    std::string text;
    std::string unescaped;
    bool noNul;
  } rows[] = {
      {"a&#x00;b", std::string("a\0b", 3), false},
      {"&amp;#x00;", std::string("\0", 1), false},
      {"one&#x00;", std::string("one\0", 4), false},
      {"&#x01;", "\x01", true},
      {"&#x0;", "&#x0;", true},
      {"a&amp;b", "a&b", true},
  };
  for (const auto& row : rows) {
    std::string text = row.text;
    EXPECT_EQ(UnescapeXml(text), row.noNul) << row.text;
    EXPECT_EQ(ShowBytes(text), ShowBytes(row.unescaped)) << row.text;
  }
}

TEST(UnescapeXmlTest, UndoesEscapingUnlessTheTextHoldsANumericReference) {
  const std::string texts[] = {"<a href=\"x\">Tom & Jerry's</a>", "&lt;&amp;", "&&&;;;"};
  for (const std::string& original : texts) {
    std::string text = original;
    EscapeXml(text);
    UnescapeXml(text);
    EXPECT_EQ(text, original);
  }
  // EscapeXml turns this into "&amp;#x41;", which UnescapeXml decodes through both passes to "A".
  // This round trip therefore does not give back the original.
  std::string text = "&#x41;";
  EscapeXml(text);
  UnescapeXml(text);
  EXPECT_EQ(text, "A");
}

// Empty items before, between or after bars are dropped, but an item of one space is not empty and
// stays.
TEST(ListTest, NormalizeListDropsEmptyItems) {
  const struct {
    std::string text;
    std::string normalized;
  } rows[] = {
      {"", ""},
      {"|||", ""},
      {"one", "one"},
      {"|a||b|", "a|b"},
      {"a| |b", "a| |b"},
  };
  for (const auto& row : rows) {
    std::string text = row.text;
    NormalizeList(text);
    EXPECT_EQ(text, row.normalized) << row.text;
  }
}

TEST(ListTest, BooleanListToDigits) {
  // An item that is neither word allows nothing: the list is refused and
  // left as it was, never read as the words it holds beside it.
  const struct {
    std::string text;
    bool taken;
    std::string digits;
  } rows[] = {
      {"true|false", true, "0,1"},
      {"false|true", true, "0,1"},
      {"false|false", true, "0"},
      {"true", true, "1"},
      {"|true||", true, "1"},
      {"", true, ""},
      {"||", true, ""},
      {"TRUE", false, "TRUE"},
      {"yes|no", false, "yes|no"},
      {"true |false", false, "true |false"},
      {"true|maybe", false, "true|maybe"},
  };
  for (const auto& row : rows) {
    std::string text = row.text;
    // Taken lists are rewritten as sorted distinct digits, 0 for false and 1 for true.
    // "true|false" and "false|true" both give "0,1", and "false|false" gives "0". Matching is
    // exact, so "TRUE" and "true " refuse the list.
    EXPECT_EQ(row.taken, BooleanListToDigits(text)) << row.text;
    EXPECT_EQ(text, row.digits) << row.text;
  }
}

// Each value is XML-unescaped and stored as UTF-8: é and U+263A become the bytes C3 A9 and E2 98
// BA, and "&#xC3;&#xA9;" yields the same two bytes as é. A path with anything before its first
// group gives no pair.
TEST(XPathPredicateTest, DecodesEachValue) {
  const struct {
    std::u16string path;
    std::string pairs;  // empty: refused
  } rows[] = {
      {u"[@id='a&amp;b']", "id=a&b;"},
      {u"[@id='a&amp;#x41;']", "id=aA;"},
      {u"[@id='x=[y']", "id=x=[y;"},
      {u"[@='v']", "=v;"},
      {u"[@n='\u00E9\u263A']", "n=\xC3\xA9\xE2\x98\xBA;"},
      {u"[@n='&#xC3;&#xA9;']", "n=\xC3\xA9;"},
      {u"/clients[@id='a b']", ""},
      {u"/x[@b='2']/y[@a=\"1\"]", ""},
      {u"/clients/abc", ""},
      // A value cut at its NUL would select another item: the path gives none.
      {u"[@a='1'][@id='a&amp;#x00;']", ""},
  };
  for (const auto& row : rows) {
    XPathPredicateMap map;
    CComBSTR path = Wide(row.path);
    EXPECT_EQ(ParseWholeXPathPredicates(path.m_str, map), !row.pairs.empty()) << Utf8(path.m_str);
    EXPECT_EQ(Pairs(map), row.pairs) << Utf8(path.m_str);
  }
}

// Read whole, a path is nothing but closed groups: anything else, a group
// left open included, gives no pair at all.
TEST(XPathPredicateTest, WholeReadingTakesOnlyClosedGroups) {
  // An unquoted value runs to the closing bracket and may hold spaces, = and [, but no quote. A
  // quoted value may hold ] and spaces, and an empty value is allowed. Groups are walked by name,
  // so [@b][@a] shows a before b.
  const struct {
    std::u16string path;
    std::string pairs;  // empty: refused
  } rows[] = {
      {u"[@id='a b']", "id=a b;"},
      {u"[@id=\"a b\"]", "id=a b;"},
      {u"[@id=a b]", "id=a b;"},
      {u"[@id='a&apos;b']", "id=a'b;"},
      {u"[@id=a&#x27;b]", "id=a'b;"},
      {u"[@id='x]y']", "id=x]y;"},
      {u"[@id=x=[y]", "id=x=[y;"},
      // A value is closed by the quote that opened it, and holds no other.
      {u"[@id='x\"]", ""},
      {u"[@id=\"guests']", ""},
      {u"[@id=\"a'b\"]", ""},
      {u"[@id=\"a\"]", "id=a;"},
      {u"[@a=]", "a=;"},
      {u"[@b='2'][@a=\"1\"]", "a=1;b=2;"},
      {u"[@id='guests'x']", ""},
      {u"[@id='guests']x", ""},
      {u"[@id='guests' or 1]", ""},
      {u"[@id='guests'", ""},
      {u"[@id='guests", ""},
      {u"[@id=guests", ""},
      {u"[@id='a'b']", ""},
      {u"[@id=it's]", ""},
      {u"x[@id='a']", ""},
      {u"/[@id='a']", ""},
      {u"[@id='a']/", ""},
      {u"[id='a']", ""},
      {u"[@i'd='a']", ""},
      {u"[@i]d='a']", ""},
      {u"[@id='a']]", ""},
      {u"[@id='a&#x00;b']", ""},
      {u"", ""},
  };
  for (const auto& row : rows) {
    XPathPredicateMap map;
    CComBSTR path = Wide(row.path);
    EXPECT_EQ(ParseWholeXPathPredicates(path.m_str, map), !row.pairs.empty()) << Utf8(path.m_str);
    EXPECT_EQ(Pairs(map), row.pairs) << Utf8(path.m_str);
  }
  // A null path is refused, like an empty one.
  XPathPredicateMap map;
  EXPECT_FALSE(ParseWholeXPathPredicates(nullptr, map));
}

// Pairs of the same name are all kept; the one added last is walked first and is what Find
// returns. A second parse adds to the map without clearing it, and the unnamed pair walks before
// every named one.
TEST(XPathPredicateTest, LookupFindsThePairAddedLast) {
  XPathPredicateMap map;
  CComBSTR path = Wide(u"[@a='1'][@b='x'][@a='2']");
  ASSERT_TRUE(ParseWholeXPathPredicates(path.m_str, map));
  EXPECT_EQ(Pairs(map), "a=2;a=1;b=x;");
  XPathPredicate* found = map.Find(u"a");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(Utf8(found->value.m_str), "2");
  EXPECT_EQ(map.Find(u"c"), nullptr);
  // The pairs without a name sort first and are found by the empty name.
  CComBSTR unnamed = Wide(u"[@='y']");
  ASSERT_TRUE(ParseWholeXPathPredicates(unnamed.m_str, map));
  EXPECT_EQ(Pairs(map), "=y;a=2;a=1;b=x;");
  ASSERT_NE(map.Find(u""), nullptr);
  EXPECT_EQ(Utf8(map.Find(u"")->value.m_str), "y");
}

// Items split at & and empty ones are skipped. An item whose value has a bad escape is dropped
// alone, and the result is false only when no pair is stored. A backslash with two hex digits
// gives one byte, decoded once, so \5C41 becomes \41. \00 cuts the value, a trailing short escape
// stays, and %, + and the name are left as sent.
TEST(QueryStringTest, SplitsItemsAndDecodesValues) {
  const struct {
    std::u16string query;
    bool found;
    std::string pairs;
  } rows[] = {
      {u"a=1&&b=2", true, "a=1;b=2;"},
      {u"&&a=1&", true, "a=1;"},
      {u"a=\\zz&b=2", true, "b=2;"},
      {u"flag", true, "flag=;"},
      {u"=v", true, "=v;"},
      {u"a=b=c", true, "a=b=c;"},
      {u"a='x'", true, "a=x;"},
      {u"a=\"x\"", true, "a=x;"},
      // One enclosing pair of each kind, single quotes first.
      {u"a=\"'x'\"", true, "a='x';"},
      {u"a='\"x\"'", true, "a=x;"},
      {u"a=''x''", true, "a='x';"},
      {u"a='", true, "a=';"},
      {u"a=it's", true, "a=it's;"},
      {u"a=\\41\\62", true, "a=Ab;"},
      {u"a=\\C3\\A9", true, "a=\xC3\xA9;"},
      {u"a=\\5C41", true, "a=\\41;"},
      {u"a=x\\4", true, "a=x\\4;"},
      {u"a=1\\00b", true, "a=1;"},
      {u"a=%41+", true, "a=%41+;"},
      {u"n\\41=1", true, "n\\41=1;"},
      {u"a=\u00E9", true, "a=\xC3\xA9;"},
      {u"a=\\4g", false, ""},
      {u"&&&", false, ""},
      {u"", false, ""},
  };
  for (const auto& row : rows) {
    XPathPredicateMap map;
    CComBSTR query = Wide(row.query);
    EXPECT_EQ(ParseQueryString(query.m_str, map), row.found) << Utf8(query.m_str);
    EXPECT_EQ(Pairs(map), row.pairs) << Utf8(query.m_str);
  }
  XPathPredicateMap map;
  EXPECT_FALSE(ParseQueryString(nullptr, map));
}

// Whether each value reads as sent: the items that ParseQueryString skips
// or cuts short are what make a query not whole.
TEST(QueryStringTest, ReadsWholeUnlessAValueIsSkippedOrCut) {
  // False when an item is dropped for a bad escape, a value is cut by an escaped or raw NUL, or a
  // value holds an unpaired surrogate, high 0xD800 or low 0xDC00. An empty query reads whole.
  const std::pair<std::u16string, bool> rows[] = {
      {u"a=1&b=2", true},
      {u"a=\\41\\62", true},
      {u"a=x\\4", true},
      {u"flag&=v", true},
      {u"", true},
      {u"a=\\zz&b=2", false},
      {u"a=\\4g", false},
      {u"a=1\\00b", false},
      {u"a='\\00'", false},
      {u"a=1" + std::u16string(1, u'\0') + u"b", false},
      {u"a=1\xD800", false},
      {u"b=2&a=1\xDC00" u"b", false},
  };
  for (const auto& row : rows) {
    CComBSTR query = Wide(row.first);
    EXPECT_EQ(row.second, QueryReadsWhole(query.m_str)) << Utf8(query.m_str);
  }
}

// The second query's only item is dropped, yet the call returns true because the map already holds
// the pair from the first.
TEST(QueryStringTest, ResultCountsPairsAlreadyInTheMap) {
  XPathPredicateMap map;
  CComBSTR first = Wide(u"a=1");
  ASSERT_TRUE(ParseQueryString(first.m_str, map));
  CComBSTR bad = Wide(u"b=\\xx");
  EXPECT_TRUE(ParseQueryString(bad.m_str, map));
  EXPECT_EQ(Pairs(map), "a=1;");
}

// Single quotes are stripped first and double quotes after. So "'\"x\"'" loses both pairs and
// gives x, but "\"'x'\"" keeps its inner single pair because that check has already passed. A lone
// quote, or a quote at one end only, is kept.
TEST(QueryValueTest, RemoveQuotes) {
  const struct {
    std::u16string text;
    std::u16string result;
  } rows[] = {
      {u"'", u"'"},
      {u"\"", u"\""},
      {u"''", u""},
      {u"'a\"b'", u"a\"b"},
      {u"\"'x'\"", u"'x'"},
      {u"'\"x\"'", u"x"},
      {u"x'", u"x'"},
      {u"'x", u"'x"},
      {u"'\u00E9'", u"\u00E9"},
      {u"", u""},
  };
  for (const auto& row : rows) {
    CComBSTR text = Wide(row.text);
    CComBSTR result;
    RemoveQuotes(text.m_str, &result);
    EXPECT_EQ(Units(result.m_str), row.result) << Utf8(text.m_str);
  }
}

// On a bad escape the output keeps its old BSTR, checked by address. A lone trailing backslash is
// kept as a literal.
TEST(QueryValueTest, DecodeQueryValueLeavesTheOutputAloneOnABadEscape) {
  CComBSTR text = Wide(u"ok\\4g");
  CComBSTR result = Wide(u"before");
  BSTR before = result.m_str;
  EXPECT_FALSE(DecodeQueryValue(text.m_str, &result));
  EXPECT_EQ(result.m_str, before);

  CComBSTR good = Wide(u"\\41\\");
  CComBSTR decoded;
  EXPECT_TRUE(DecodeQueryValue(good.m_str, &decoded));
  EXPECT_EQ(Units(decoded.m_str), u"A\\");
}

// Leading slashes are skipped, then the first segment must be exactly "ping", case included, ended
// by the end of the path or a slash. A query mark or a longer word does not count.
TEST(PingTest, FirstSegmentMustBePing) {
  const struct {
    std::u16string path;
    bool ping;
  } rows[] = {
      {u"ping", true},       {u"/ping", true},   {u"//ping", true}, {u"ping/", true},
      {u"/ping/more", true}, {u"Ping", false},   {u"pings", false}, {u"ping?x", false},
      {u"/pin", false},      {u"/x/ping", false}, {u"/", false},    {u"", false},
  };
  for (const auto& row : rows) {
    CComBSTR path = Wide(row.path);
    EXPECT_EQ(IsPingRequest(path.m_str), row.ping) << Utf8(path.m_str);
  }
  EXPECT_FALSE(IsPingRequest(nullptr));
}

TEST(XmlNamesTest, SharedTextsAreSpeltAsTheProtocolHasThem) {
  EXPECT_STREQ(XmlNames::szXmlDeclaration, "<?xml version = \"1.0\"?>");
  // sizeof counts the terminating NUL, hence the minus one for the 23 characters of the
  // declaration.
  EXPECT_EQ(sizeof XmlNames::szXmlDeclaration - 1, 23u);
  EXPECT_EQ(Units(XmlNames::bstrPing), u"ping");
  EXPECT_EQ(Units(XmlNames::bstrNamedAttributeValue), u"namedAttributeValue");
  EXPECT_EQ(Units(XmlNames::bstrTrue), u"true");
}

}  // namespace
