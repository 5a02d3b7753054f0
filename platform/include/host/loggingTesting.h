// Test access to the host's logging manager: the messages its writers kept,
// switching channels, and switches that make the manager's operations fail.
#ifndef HOST_LOGGINGTESTING_H
#define HOST_LOGGINGTESTING_H

#include <cstddef>
#include <string>
#include <vector>

#include "zep/logging.h"

namespace jixhostLoggingTest {

// One message as a channel's writer received it; names and text as UTF-8,
// the text also as the 16-bit units that were written.
struct Message {
  std::string category;
  std::string level;
  std::string text;
  std::u16string units;
};

// Every function takes the manager to act on; null means the host's own
// (jixhostLoggingMgr). Managers of other implementations are ignored.

// A new manager, independent of the host's, with one reference for the caller.
IZepLoggingMgr* NewManager();

// The messages written so far, in the order they arrived, all channels.
std::vector<Message> Messages(IZepLoggingMgr* manager = nullptr);
void ClearMessages(IZepLoggingMgr* manager = nullptr);

// Switches a channel (created when new) and tells its observers.
void SetEnabled(const char* category, const char* level, bool enabled,
                IZepLoggingMgr* manager = nullptr);
// How many observers the channel holds now (0 for a channel never asked for).
size_t ObserverCount(const char* category, const char* level, IZepLoggingMgr* manager = nullptr);

// A negative result makes every later call of that operation answer it
// (GetChannel, IZepLogChannel::Advise, IZepLogWriter::Write, the last keeping
// nothing); S_OK restores.
void FailGetChannel(HRESULT result, IZepLoggingMgr* manager = nullptr);
void FailAdvise(HRESULT result, IZepLoggingMgr* manager = nullptr);
void FailWrite(HRESULT result, IZepLoggingMgr* manager = nullptr);

// Back to the start: messages cleared, switches off, every channel enabled
// (observers told). Observers stay advised.
void Reset(IZepLoggingMgr* manager = nullptr);

}  // namespace jixhostLoggingTest

#endif
