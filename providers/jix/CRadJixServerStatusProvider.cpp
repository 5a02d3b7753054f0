// The server-status provider's answer.
#include "jix/CRadJixServerStatusProvider.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/radHostText.h"
#include "host/jixlib.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepNotBSTRImp.h"
#include "strings/zepStringTokenizer.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace {

const char kServerStatus[] = "serverStatus";
const char kName[] = "name";
const char kLine[] = "line";
const char kText[] = "text";
const zepBSTRConstant kLineDelimiters("\r\n");

// The room that the host is told for the host name and then the start-up
// log: as much as its 16-bit size can tell. The buffer keeps one byte more,
// always NUL, so a text that fills the room still ends inside it.
constexpr uint16_t kRoom = UINT16_MAX;
constexpr size_t kBufferSize = size_t{kRoom} + 1;

const char kLongHostName[] = "The host name is longer than the ";
const char kLongLog[] = "The server's start-up log fills the ";
const char kMayBeLonger[] = " bytes a read holds and may be longer: it is not shown cut.";
const char kHoldsBytes[] = " bytes a read holds: it is not shown cut.";
const char kNoLog[] = "The host could not give the server's start-up log (status ";

// Fails the read with the problem, logged at level Error.
[[noreturn]] void Refuse(zepLogClient& errorLog, const std::string& problem) {
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << problem;
  ZEP_THROW(zepRangeException, problem.c_str());
}

// The product name, with " (HOSTNAME)" when the machine's name can be had.
// A name longer than the room fails the read rather than being shown cut,
// or left out as if the machine had none.
std::string ServerName(std::vector<char>& buffer, zepLogClient& errorLog) {
  const char* product = jixlib_GetProductName();
  std::string name = product != nullptr ? product : "";
  errno = 0;
  const bool named = gethostname(buffer.data(), kRoom) == 0;
  const size_t length = strnlen(buffer.data(), kRoom);
  if ((!named && errno == ENAMETOOLONG) || (named && length == kRoom))
    Refuse(errorLog, kLongHostName + std::to_string(kRoom - 1) + kHoldsBytes);
  if (!named) return name;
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

bool CRadJixServerStatusProvider::KnowsPath(BSTR /*tail*/) { return true; }

void CRadJixServerStatusProvider::SerializeResource(BSTR /*tail*/, zepContentHandler& handler) {
  std::vector<char> buffer(kBufferSize);

  handler.StartElement(nullptr, kServerStatus, kServerStatus);
  const std::string name = radProviderUtility::HostText(ServerName(buffer, errorLog).c_str());
  handler.Attribute(kName, name.c_str());
  handler.EndAttributes();

  std::fill(buffer.begin(), buffer.end(), '\0');
  uint16_t size = kRoom;
  // Without its log the answer would read as a server that logged nothing.
  const uint16_t status = jixlib_logGetInitLog(buffer.data(), &size);
  if (status != 0) Refuse(errorLog, kNoLog + std::to_string(status) + ").");
  // The log ends at its first NUL or at the length the host reports,
  // whichever comes first, and never beyond the room: a host may report 0,
  // or more than it was given room for. A log that fills the room cannot be
  // told from a longer one the host cut, and its last lines would be shown
  // cut or not at all.
  const size_t text = strnlen(buffer.data(), kRoom);
  if (text == kRoom && (size == 0 || size >= kRoom))
    Refuse(errorLog, kLongLog + std::to_string(kRoom) + kMayBeLonger);
  WriteLines(buffer.data(), size == 0 || size > text ? text : size, handler);

  handler.EndElement(nullptr, kServerStatus, kServerStatus);
}
