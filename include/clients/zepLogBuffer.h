// One log message: a stream that collects narrow UTF-8 text and sends it to a
// log client as one 16-bit message when flushed or destroyed.
#ifndef CLIENTS_ZEPLOGBUFFER_H
#define CLIENTS_ZEPLOGBUFFER_H

#include <ostream>
#include <sstream>

#include "clients/zepLogClient.h"

// Sends nothing on its own destruction; sync sends and rewinds.
class zepLogStreamBuf : public std::stringbuf {
 public:
  explicit zepLogStreamBuf(zepLogClient* logClient);
  ~zepLogStreamBuf() override = default;

 protected:
  // Sends the text written since the last send (while the client is
  // enabled) and rewinds, so a disabled client's text is discarded. 0.
  int sync() override;
  // The pending text, up to its first NUL, decoded from UTF-8 to UTF-16, to
  // the client's writer while the client is enabled. Reports, never throws.
  void Send() noexcept;

  zepLogClient* client;
};

// Built on the sender's stack for one message:
//   zepLogBuffer(&errorLog) << "cannot read item " << name << "\n";
class zepLogBuffer : public zepLogStreamBuf, public std::ostream {
 public:
  explicit zepLogBuffer(zepLogClient* logClient);
  ~zepLogBuffer() override;
};

#endif
