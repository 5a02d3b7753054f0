// Text helpers that every provider shares: XML escaping, "|" lists, path
// predicates and query strings, the liveness test and the shared XML names.
#ifndef PROVIDERS_COMMON_RADPROVIDERUTILITY_H
#define PROVIDERS_COMMON_RADPROVIDERUTILITY_H

#include <string>
#include <string_view>
#include <vector>

#include "collections/zepBBT.h"
#include "collections/zepBBTCompareBSTR.h"
#include "strings/zepBSTRConstant.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"

// A namespace rather than a class, so that the helpers of each concern (text,
// dictionary attributes, database changes) can live in headers of their own
// and still be called as radProviderUtility::Name. The functions keep no
// state and may run on any number of threads at once.
namespace radProviderUtility {

// The unit's constant texts. The 16-bit ones are built when the library is
// loaded, before any provider exists, and only read afterwards.
namespace XmlNames {

// Begins every XML text that a provider writes into a string stream.
inline constexpr char szXmlDeclaration[] = "<?xml version = \"1.0\"?>";

// Liveness: the request's first path segment and the answer's element name.
extern const zepBSTRConstant bstrPing;
inline constexpr char szOk[] = "ok";

// Log category of the serializers' log clients.
extern const zepBSTRConstant bstrProvider;

// Delimiters.
extern const zepBSTRConstant bstrSlash;
extern const zepBSTRConstant bstrAmpersand;
extern const zepBSTRConstant bstrEquals;
extern const zepBSTRConstant bstrBar;

// Entities.
inline const std::string strAmpEntity = "&amp;";
inline const std::string strLtEntity = "&lt;";
inline const std::string strGtEntity = "&gt;";
inline const std::string strQuotEntity = "&quot;";
inline const std::string strAposEntity = "&apos;";

// List and boolean tokens.
extern const zepBSTRConstant bstrComma;
extern const zepBSTRConstant bstrZero;
extern const zepBSTRConstant bstrOne;
extern const zepBSTRConstant bstrTrue;
inline constexpr char szComma[] = ",";
inline constexpr char szTrue[] = "true";
inline constexpr char szFalse[] = "false";
inline constexpr char szTrueFalse[] = "true|false";
inline constexpr char szZero[] = "0";
inline constexpr char szOne[] = "1";
inline constexpr char szZeroOne[] = "0,1";

// Names of the dictionary-attribute XML.
inline constexpr char szId[] = "id";
inline constexpr char szName[] = "name";
inline constexpr char szValue[] = "value";
inline constexpr char szType[] = "type";
inline constexpr char szMultivalued[] = "multivalued";
inline constexpr char szValueIsPoolName[] = "valueIsPoolName";
inline constexpr char szOrder[] = "order";
inline constexpr char szOrderable[] = "orderable";
inline constexpr char szEcho[] = "echo";
inline constexpr char szDefault[] = "default";
inline constexpr char szNamedAttribute[] = "namedAttribute";
inline constexpr char szNamedAttributeValue[] = "namedAttributeValue";
// The element of one value of a check or reply list, and every attribute
// of it that a read shows or a write takes.
inline constexpr char szAttributeElement[] = "attribute";
inline constexpr const char* kAttributeElementNames[] = {szName,  szType,         szValue, szValueIsPoolName,
                                                         szNamedAttributeValue, szMultivalued, szOrder, szDefault,
                                                         szEcho};
extern const zepBSTRConstant bstrName;
extern const zepBSTRConstant bstrValue;
extern const zepBSTRConstant bstrType;
extern const zepBSTRConstant bstrValueIsPoolName;
extern const zepBSTRConstant bstrEcho;
extern const zepBSTRConstant bstrDefault;
extern const zepBSTRConstant bstrNamedAttributeValue;

// Names of the dictionary's value types.
inline constexpr char szTime[] = "time";
inline constexpr char szString[] = "string";
inline constexpr char szStringNz[] = "stringnz";
inline constexpr char szIpAddress[] = "ipAddress";
inline constexpr char szIpV6Address[] = "ipV6Address";
inline constexpr char szIpV6Prefix[] = "ipV6Prefix";
inline constexpr char szIpV6Interface[] = "ipV6Interface";
inline constexpr char szIpAddressPool[] = "ipAddressPool";
inline constexpr char szIpxAddressPool[] = "ipxAddressPool";
inline constexpr char szHex4[] = "hex4";
inline constexpr char szInt4[] = "int4";
inline constexpr char szInt1[] = "int1";
inline constexpr char szHexadecimal[] = "hexadecimal";
inline constexpr char szConstant[] = "constant";

}  // namespace XmlNames

// One name and value pair of a path predicate or a query string. Both strings
// are always present (an empty text is an empty string, never null), so a
// lookup by "" finds the pairs without a name.
class XPathPredicate : public zepBBTNode<zepBBTNull> {
 public:
  XPathPredicate() = default;
  virtual ~XPathPredicate() = default;

  static const CComBSTR& GetKey(const XPathPredicate& predicate) { return predicate.name; }

  CComBSTR name;
  CComBSTR value;
};

// The pairs ordered by name in code-unit order. A new pair goes in front of
// those with the same name, so Find gives the one added last and a walk from
// First meets them all. Deleting the map deletes its pairs.
class XPathPredicateMap
    : public zepOwningBBT<zepBBTNull, CComBSTR, XPathPredicate, XPathPredicate, zepBBTCompare<CComBSTR>> {
 public:
  using zepOwningBBT::Find;
  // The same lookup by a plain 16-bit text (read up to its first 0 unit).
  XPathPredicate* Find(const OLECHAR* name) const;
};

// Replaces "&", "<", ">", the double and the single quote by their entities.
void EscapeXml(std::string& text);
// The same on 16-bit text: units from 256 up, and every other unit, are
// copied unchanged. No string stays no string.
void EscapeXml(CComBSTR& text);

// Decodes "&lt;", "&gt;", "&quot;", "&apos;", then "&amp;", each in a pass of
// its own, and last the references "&#x" + two hexadecimal digits + ";" into
// their byte. So "&amp;amp;" gives "&amp;" while "&amp;#x41;" gives "A".
// False when the text then holds a NUL ("&#x00;"): no id or text of the
// configuration database keeps the bytes after one, so a writer refuses it.
bool UnescapeXml(std::string& text);
// The refusal of such a text: "Invalid Request, " + what + " holds a NUL
// character: nothing is stored!" (what names the value, e.g. "the id 'a'").
std::string NulRefusal(const std::string& what);

// The non-empty pieces of text between runs of delimiters.
std::vector<std::u16string> Tokens(std::u16string_view text, std::u16string_view delimiters);

// What separates the tokens of a read's path segment: ? = & @ [ ] ' ( ) and
// the double quote. A run of them is one separator, so "log[@id='a']",
// "log?id=a" and "log(id)a" hold the same tokens.
inline constexpr std::u16string_view kTokenDelimiters = u"?=&@[]'()\"";
// The same with "/", for the grammars whose tokens run across segments
// (SNMP paths, session listings).
inline constexpr std::u16string_view kPathTokenDelimiters = u"?/=&@[]'()\"";

// The segments of a read's path: the pieces between runs of "/", so a
// leading, trailing or doubled "/" makes no empty segment.
std::vector<std::u16string> PathSegments(std::u16string_view path);

// How a segment names an item by its id: the token after its first token
// "id" (exact, case included), whatever stands around them.
enum class IdTokenReading {
  none,      // no token "id", nor one that misspells it
  misspelt,  // no token "id", but one that begins so in another case or runs on ("ID", "idx")
  last,      // "id" is the last token: the id is empty
  named,     // value holds the token after the first "id"
};
struct IdToken {
  IdTokenReading reading = IdTokenReading::none;
  std::u16string value;
  // Tokens "id" after the named value; one would go unread.
  size_t laterIds = 0;
};
IdToken ReadIdToken(std::u16string_view segment);

// How a reader of path predicates that passes over what it does not know
// reads the text: each pair that it takes (a "[@" group closed by "]" or a
// quote, or any "=" whose value is closed so, a pair without a name), and
// where a pair that the text leaves open at its end starts (npos when none;
// it adds nothing). A bracket not followed by "@" starts nothing.
struct PredicateSpan {
  size_t begin = 0;  // its "[@" or "="
  size_t end = 0;    // one past the quote or "]" that closed its value
  bool group = false;
  // A pair without a name whose "=" follows straight on a "]" passed over
  // after a "[" passed over in its segment ("x[1]=2]").
  bool afterBrackets = false;
};
struct PredicateReading {
  std::vector<PredicateSpan> pairs;
  size_t openAt = std::u16string_view::npos;
};
PredicateReading ReadPredicatePairs(std::u16string_view text);

// Rewrites a "|" list without its empty items.
void NormalizeList(std::string& text);
// Rewrites a "|" list of "true" and "false" (compared exactly; empty items
// are no items) as "0,1" when both occur, "1" or "0" when one does, else
// the empty text. False, with the text as it was, when an item is neither.
bool BooleanListToDigits(std::string& text);

// The [@name=value] groups of a path, read whole: the path must be nothing but [@name=value] groups, each closed by "]"; a
// quoted value ends at the next quote of either kind, which must be the kind
// that opened it and which "]" must follow, and an unquoted value ends at "]"
// and holds no quote. A name holds no bracket or quote. Adds the pairs only
// when the whole path so reads, holds no 0 unit or unpaired surrogate, holds
// at least one group and no value holds a NUL once unescaped; else adds
// nothing and gives false. Raises zepOutOfMemoryException "pPredicate" when a
// pair cannot be allocated.
bool ParseWholeXPathPredicates(BSTR path, XPathPredicateMap& map);

// Adds a pair for each "&"-separated item name=value of the query (an item
// without "=" is all name); the value goes through RemoveQuotes and
// DecodeQueryValue, and an item whose escape is not two hexadecimal digits is
// skipped. True when the
// map holds at least one pair afterwards. Raises zepOutOfMemoryException
// "pQueryString" when a pair cannot be allocated.
bool ParseQueryString(BSTR query, XPathPredicateMap& map);

// *pResult receives a new copy of text without one enclosing pair of single
// quotes and then one enclosing pair of double quotes. pResult must not be
// null.
void RemoveQuotes(BSTR text, BSTR* pResult);

// *pResult receives a new copy of text with each backslash and the two
// hexadecimal digits after it replaced by the byte they give (as UTF-8).
// False, with *pResult untouched, when an escape is not two hexadecimal
// digits. pResult must not be null.
bool DecodeQueryValue(BSTR text, BSTR* pResult);

// Whether every value of the query reads whole as ParseQueryString reads
// it: no escape that is not two hexadecimal digits (ParseQueryString skips
// its item), none that gives a zero byte (the value would end there), no 0
// unit or unpaired surrogate in the query (the value would end before it).
// A request whose values must be read whole is refused otherwise, rather
// than read without a value or with the start of one.
bool QueryReadsWhole(BSTR query);
// The "/"-separated segments of a read's path that has lost its leading run
// of "?" and "/" (radJixSerializer::UriTail), read whole: one "/" may end
// it, but no segment is empty, so "a//b" and "a//" name nothing and give
// false. A path of "?" and "/" alone, or none, is the bare prefix: no
// segments.
bool ReadPathSegments(BSTR tail, std::vector<std::u16string>& segments);

// True when the path's first "/"-separated segment is exactly "ping".
bool IsPingRequest(BSTR path);

// Two hexadecimal digits (either case) as one byte; false for anything else.
bool HexPairToByte(char high, char low, unsigned char* byte);

}  // namespace radProviderUtility

#endif
