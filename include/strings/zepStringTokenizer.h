// Splits a BSTR into tokens at any character of a delimiter set.
#ifndef STRINGS_ZEPSTRINGTOKENIZER_H
#define STRINGS_ZEPSTRINGTOKENIZER_H

#include <cstdint>

#include "welt/weltTypes.h"

class weltUnicodeString;

// Reads the caller's BSTR variable afresh at each step, so the variable must
// outlive the tokenizer and hold the same string while it is used. Runs of
// delimiters never yield empty tokens. A subclass may change how the
// tokenizer moves on to the next token by overriding Advance.
//
//   zepStringTokenizer tokens(&path, slash);   // "/a//b/" gives "a", "b"
//   weltUnicodeString token;
//   while (tokens.NextToken(token)) ...
class zepStringTokenizer {
 public:
  // delimiters is a BSTR (its stored count is read); a delimiter count of 0
  // makes the whole rest of the text one token.
  zepStringTokenizer(BSTR* pSource, BSTR delimiters);
  virtual ~zepStringTokenizer() = default;

  zepStringTokenizer(const zepStringTokenizer&) = delete;
  zepStringTokenizer& operator=(const zepStringTokenizer&) = delete;

  // Skips the delimiters from the current position and measures the token
  // that follows.
  virtual void Advance();

  bool HasMoreTokens() const;

  // The current token as a new string that the caller owns, moving past it;
  // null, without moving, when there is no token.
  BSTR GetToken();

  // Empties out; false when there is no token, else out receives a copy of
  // the current token and the tokenizer moves past it.
  bool NextToken(weltUnicodeString& out);

 protected:
  // The length of the source string; 0 while the variable holds null.
  int32_t SourceLength() const;
  bool IsDelimiter(OLECHAR unit) const;
  // A copy of the current token; the tokenizer then moves past it.
  BSTR TakeToken();

  BSTR* m_pSource;
  int32_t m_nIndex = 0;
  int32_t m_nTokenLength = 0;
  const OLECHAR* m_pDelimiters;
  int32_t m_nDelimiterCount;
};

#endif
