// Log messages: collected as UTF-8, sent as one 16-bit message.
#include "clients/zepLogBuffer.h"

#include <cstring>
#include <string>

#include "strings/zepBuffer.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBoundary.h"

zepLogStreamBuf::zepLogStreamBuf(zepLogClient* logClient)
    : std::stringbuf(std::ios_base::in | std::ios_base::out), client(logClient) {}

int zepLogStreamBuf::sync() {
  Send();
  // Rewinding drops a disabled client's text as well.
  str(std::string());
  return 0;
}

void zepLogStreamBuf::Send() noexcept {
  // Only text written since the last send goes out: a flush followed by the
  // buffer's end sends one message, not a second, empty one.
  if (pptr() == pbase() || client == nullptr || !client->IsEnabled()) return;
  ZEP_REPORTING_HANDLER([&] {
    const std::string pending(pbase(), static_cast<size_t>(pptr() - pbase()));
    // The message ends at its first NUL; a byte of no well-formed UTF-8
    // sequence shows as the unit of its value.
    const zepBuffer<char16_t> units(pending.c_str());
    const uint32_t length = units.Size() != 0 ? units.Size() - 1 : 0;
    weltUnicodeString message;
    message.Attach(weltUnicodeString::TextOfStorage(weltUnicodeString::AllocateStorage(length)));
    if (length != 0) std::memcpy(message.m_str, units.Data(), length * sizeof(char16_t));
    message.m_str[length] = 0;
    if (client->IsEnabled()) client->client->Send(message.m_str);
  });
}

zepLogBuffer::zepLogBuffer(zepLogClient* logClient) : zepLogStreamBuf(logClient), std::ostream(this) {}

zepLogBuffer::~zepLogBuffer() { Send(); }
