// Tokenizer over a caller's BSTR variable.
#include "strings/zepStringTokenizer.h"

#include "strings/zepStringUtility.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"
#include "zep/zepTrace.h"

// Advance runs here so the first token is already measured before GetToken or NextToken is called.
zepStringTokenizer::zepStringTokenizer(BSTR* pSource, BSTR delimiters)
    : m_pSource(pSource),
      m_pDelimiters(delimiters),
      m_nDelimiterCount(static_cast<int32_t>(SysStringLen(delimiters))) {
  // In a constructor this is always this class's own step.
  zepStringTokenizer::Advance();
}

int32_t zepStringTokenizer::SourceLength() const {
  return static_cast<int32_t>(SysStringLen(*m_pSource));
}

bool zepStringTokenizer::IsDelimiter(OLECHAR unit) const {
  for (int32_t i = 0; i < m_nDelimiterCount; ++i)
    if (m_pDelimiters[i] == unit) return true;
  return false;
}

// Skips delimiters from m_nIndex, then counts the non-delimiter units that follow into
// m_nTokenLength; with source ",ab,c", delimiter "," and index 0, the index becomes 1 and the
// token length 2. A null source leaves both unchanged.
void zepStringTokenizer::Advance() {
  const OLECHAR* source = *m_pSource;
  if (source == nullptr) return;
  const int32_t length = SourceLength();
  if (m_nIndex < length) {
    ZEP_ASSERT(m_pDelimiters != NULL);
    while (m_nIndex < length && IsDelimiter(source[m_nIndex])) ++m_nIndex;
  }
  m_nTokenLength = 0;
  if (m_nIndex < length) {
    ZEP_ASSERT(m_pDelimiters != NULL);
    while (m_nIndex + m_nTokenLength < length && !IsDelimiter(source[m_nIndex + m_nTokenLength]))
      ++m_nTokenLength;
  }
}

// Advance has already skipped delimiters, so an index short of the end means a token starts there.
bool zepStringTokenizer::HasMoreTokens() const { return m_nIndex < SourceLength(); }

// The token is copied before m_nIndex moves past it; Advance then finds the next one.
BSTR zepStringTokenizer::TakeToken() {
  // Held while the (possibly overridden) step runs, so a throw frees it.
  weltUnicodeString token;
  zepStringUtility::SubString(&token, *m_pSource, m_nIndex, m_nTokenLength);
  m_nIndex += m_nTokenLength;
  Advance();
  return token.Detach();
}

BSTR zepStringTokenizer::GetToken() {
  // A zero length means no token remains, and the caller gets null rather than an empty string.
  if (m_nTokenLength == 0) return nullptr;
  return TakeToken();
}

bool zepStringTokenizer::NextToken(weltUnicodeString& out) {
  // Freed first, so a false return always leaves out empty.
  out.Free();
  if (m_nTokenLength == 0) return false;
  out.Attach(TakeToken());
  return true;
}
