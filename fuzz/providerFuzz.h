// What the provider targets share: one stand-in host for the whole fuzzing
// run, providers started on it through their class factories, the input
// as 16-bit text, and the checks that every answer must pass.
#ifndef RADKYM_FUZZ_PROVIDERFUZZ_H
#define RADKYM_FUZZ_PROVIDERFUZZ_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzScratch.h"
#include "host/catalogTesting.h"
#include "host/hostState.h"
#include "host/jixhostRequest.h"
#include "host/jixlibTesting.h"
#include "host/loggingTesting.h"
#include "host/startedHost.h"
#include "welt/weltClassFactory.h"
#include "welt/weltPtr.h"
#include "zep/zepRuntimeTesting.h"

// Stops the run with the reason on stderr, so a broken property reads as
// such and not as a bare abort.
[[noreturn]] inline void FuzzFail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void FuzzCheck(bool holds, const char* what) {
  if (!holds) FuzzFail(what);
}

// Declared first in every input's run: when the run ends it drops what the
// stand-in kept of it (the exception texts handed to it, why documents did
// not parse, the log messages), so that an input frees all it allocated.
// libFuzzer then keeps checking each input for leaks (it stops doing so
// once inputs keep leaving memory behind that is still reachable), and a
// long run does not creep up to its memory limit.
class FuzzInput {
 public:
  FuzzInput() = default;
  FuzzInput(const FuzzInput&) = delete;
  FuzzInput& operator=(const FuzzInput&) = delete;
  ~FuzzInput() {
    zepRuntimeTest_ClearHandledExceptions();
    zepRuntimeTest_ClearParseErrors();
    jixhostLoggingTest::ClearMessages();
    jixhostReleaseReplacedCatalogs();
    jixhostReleaseRetiredState();
  }
};

// Lives for the whole run; its providers are never stopped. Like a host that
// never reads them, it keeps no record of the database changes it was told
// of, which would otherwise grow with every update an input makes.
inline StartedHost& FuzzHost() {
  static StartedHost* host = [] {
    jixhostKeepCacheNotifications(false);
    return new StartedHost();
  }();
  return *host;
}

// A provider of class T, made through its class factory and started on the
// host with the component XML; a start that fails stops the run.
template <class T>
weltPtr<IUnknown> FuzzStart(const std::string& component) {
  weltPtr<IClassFactory> factory;
  factory.Attach(CreateClassFactory<T>());
  weltPtr<IUnknown> object;
  if (!factory || FAILED(factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&object))))
    FuzzFail("the provider cannot be created");
  if (FAILED(FuzzHost().Start(object, component))) FuzzFail("the provider does not start");
  return object;
}

// The input as 16-bit text. The first byte picks the form: each further byte
// one unit, or byte pairs as little-endian units (any unit at all).
inline std::u16string FuzzUnits(const uint8_t* data, size_t size) {
  std::u16string units;
  if (size == 0) return units;
  const bool pairs = (data[0] & 1) != 0;
  ++data;
  --size;
  const size_t count = pairs ? size / 2 : size;
  units.reserve(count);
  for (size_t i = 0; i < count; ++i)
    units += pairs ? static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8) : static_cast<char16_t>(data[i]);
  return units;
}

// An answer must come whole or not at all: a failed read hands nothing out,
// and an XML answer is well-formed.
inline void FuzzCheckAnswer(const jixhostOutcome& outcome) {
  if (FAILED(outcome.hr)) {
    FuzzCheck(!outcome.hasBody, "a failed read handed out an answer");
    return;
  }
  if (outcome.hasBody && outcome.contentType == "text/xml" && !outcome.body.empty()) {
    FuzzCheck(!!StartedHostParse(outcome.body), "an XML answer is not well-formed");
  }
}

// Walks a raw list: every item's length must lie inside the body. Returns
// the items.
inline std::vector<std::string> FuzzRawItems(const std::string& body) {
  std::vector<std::string> items;
  size_t at = 0;
  while (at < body.size()) {
    FuzzCheck(at + 2 <= body.size(), "a raw item's length is cut");
    const size_t length = static_cast<unsigned char>(body[at]) << 8 | static_cast<unsigned char>(body[at + 1]);
    FuzzCheck(at + 2 + length <= body.size(), "a raw item runs past the body");
    items.push_back(body.substr(at + 2, length));
    at += 2 + length;
  }
  return items;
}

#endif
