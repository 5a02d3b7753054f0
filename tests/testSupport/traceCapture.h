// Reads the library's trace lines for the length of a scope.
#ifndef RADKYM_TESTS_TESTSUPPORT_TRACECAPTURE_H
#define RADKYM_TESTS_TESTSUPPORT_TRACECAPTURE_H

#include <mutex>
#include <string>
#include <vector>

#include "zep/zepTrace.h"

// One capture at a time; each trace call is one entry, from any thread.
class TraceCapture {
 public:
  TraceCapture() {
    Clear();
    previous = zepTraceSinkHolder.exchange(&Receive);
  }
  ~TraceCapture() { zepTraceSinkHolder.store(previous); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> guard(Lock());
    return Storage();
  }
  // The entries one after the other.
  std::string Text() const {
    std::string text;
    for (const std::string& entry : Entries()) text += entry;
    return text;
  }
  // How many entries are exactly text.
  size_t Count(const std::string& text) const {
    size_t count = 0;
    for (const std::string& entry : Entries()) count += entry == text ? 1 : 0;
    return count;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(Lock());
    Storage().clear();
  }

 private:
  static void Receive(const char* text) {
    std::lock_guard<std::mutex> guard(Lock());
    Storage().push_back(text);
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::string>& Storage() {
    static std::vector<std::string> storage;
    return storage;
  }

  zepTraceSink previous = nullptr;
};

#endif
