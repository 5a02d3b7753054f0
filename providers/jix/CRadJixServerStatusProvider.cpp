// The server-status provider's answer.
#include "jix/CRadJixServerStatusProvider.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/radHostText.h"
#include "host/jixlib.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepNotBSTRImp.h"
#include "strings/zepStringTokenizer.h"
#include "welt/weltUnicodeString.h"

namespace {

const char kServerStatus[] = "serverStatus";
const char kName[] = "name";
const char kLine[] = "line";
const char kText[] = "text";
const zepBSTRConstant kLineDelimiters("\r\n");

// Holds the host name and then the start-up log; the log capacity that the
// host is told.
constexpr uint16_t kBufferSize = 8192;
// The longest host name shown.
constexpr size_t kMaxHostName = 254;

// The product name, with " (HOSTNAME)" when the machine's name can be had.
std::string ServerName(std::vector<char>& buffer) {
  const char* product = jixlib_GetProductName();
  std::string name = product != nullptr ? product : "";
  if (gethostname(buffer.data(), buffer.size()) != 0) return name;
  // A name that fills the buffer need not be terminated.
  const size_t length = strnlen(buffer.data(), kMaxHostName);
  std::string host(buffer.data(), length);
  for (char& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name + " (" + host + ")";
}

// One line element per piece of the log between runs of CR and LF.
void WriteLines(const char* log, size_t length, zepContentHandler& handler) {
  weltUnicodeString text;
  text.Reserve(static_cast<uint32_t>(length));
  text.CopyFromAnsi(log, static_cast<uint32_t>(length));

  zepStringTokenizer lines(&text.m_str, kLineDelimiters);
  weltUnicodeString line;
  zepNotBSTRImp<char> narrow;
  while (lines.NextToken(line)) {
    narrow = line.m_str;
    handler.StartElement(nullptr, kLine, kLine);
    handler.Attribute(kText, radProviderUtility::HostText(narrow.c_str()).c_str());
    handler.EndAttributes();
    handler.EndElement(nullptr, kLine, kLine);
  }
}

}  // namespace

void CRadJixServerStatusProvider::SerializeResource(BSTR /*tail*/, zepContentHandler& handler) {
  std::vector<char> buffer(kBufferSize);

  handler.StartElement(nullptr, kServerStatus, kServerStatus);
  const std::string name = radProviderUtility::HostText(ServerName(buffer).c_str());
  handler.Attribute(kName, name.c_str());
  handler.EndAttributes();

  uint16_t size = kBufferSize;
  if (jixlib_logGetInitLog(buffer.data(), &size) == 0) {
    // The log ends at its first NUL or at the length the host reports,
    // whichever comes first, and never beyond the buffer: a host may report
    // 0, or more than it was given room for.
    const size_t limit = size == 0 || size > kBufferSize ? kBufferSize : size;
    WriteLines(buffer.data(), strnlen(buffer.data(), limit), handler);
  }

  handler.EndElement(nullptr, kServerStatus, kServerStatus);
}
