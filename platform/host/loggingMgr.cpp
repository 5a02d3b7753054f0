// The host's logging manager: one channel per (category, level), each with an
// enabled flag pushed to its observers and a writer whose messages are kept.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/hostLogging.h"
#include "host/loggingTesting.h"
#include "zep/logging.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

using jixhostLoggingTest::Message;

// What one manager's writers received, and its failure switches. Writers
// share it with their manager and may outlive it.
struct Journal {
  // Guards messages only; the three results are atomics read without it.
  std::mutex lock;
  std::vector<Message> messages;
  // Each holds the HRESULT its call returns instead of doing its work; S_OK lets the call proceed.
  std::atomic<HRESULT> getChannelResult{S_OK};
  std::atomic<HRESULT> adviseResult{S_OK};
  std::atomic<HRESULT> writeResult{S_OK};
};

// Gives out a new object with its first reference.
template <class T, class... Args>
T* Make(Args&&... args) {
  return new T(std::forward<Args>(args)...);
}

// Holds one channel's category and level, and appends each message written to it to the shared
// journal under them.
class Writer final : public zepPlatformObject<IZepLogWriter> {
 public:
  Writer(std::shared_ptr<Journal> journal, std::u16string category, std::u16string level)
      : journal(std::move(journal)), category(std::move(category)), level(std::move(level)) {}

  HRESULT Write(BSTR message) override {
    // A failing writeResult refuses the write before the message is read, so nothing is kept.
    HRESULT refused = journal->writeResult.load();
    if (FAILED(refused)) return refused;
    try {
      std::u16string units = zepTextFromBstr(message);
      // The message is kept both as UTF-8 and as its original UTF-16 units, with its category and
      // level in UTF-8.
      Message kept{zepTextToUtf8(category), zepTextToUtf8(level), zepTextToUtf8(units), units};
      std::lock_guard<std::mutex> hold(journal->lock);
      journal->messages.push_back(std::move(kept));
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  const std::shared_ptr<Journal> journal;
  const std::u16string category;
  const std::u16string level;
};

// One per (category, level). It owns one reference to its writer and one to each advised observer,
// and every Advise hands out that same writer.
class Channel final : public zepPlatformObject<IZepLogChannel> {
 public:
  Channel(std::shared_ptr<Journal> journal, const std::u16string& category, const std::u16string& level)
      : journal(journal), writer(Make<Writer>(journal, category, level)) {}

  HRESULT Advise(IZepLogObserver* observer, IZepLogWriter** out) override {
    // Null arguments are refused before the advise failure switch is consulted.
    if (observer == nullptr || out == nullptr) return E_POINTER;
    HRESULT refused = journal->adviseResult.load();
    if (FAILED(refused)) return refused;
    bool on;
    // This reference belongs to the observers list. It is given back on allocation failure, on
    // Unadvise, or when the channel is destroyed.
    observer->AddRef();
    try {
      std::lock_guard<std::mutex> hold(lock);
      observers.push_back(observer);
      // The flag is read in the same locked section that adds the observer; the observer is told
      // that value after the lock is released.
      on = enabled;
    } catch (const std::bad_alloc&) {
      observer->Release();
      return E_OUTOFMEMORY;
    }
    // The caller receives its own reference to the shared writer and must release it.
    writer->AddRef();
    *out = writer;
    // A new observer is told the current state at once. Channels start enabled, so before any
    // Switch it is told TRUE.
    observer->SetEnabled(on ? VARIANT_TRUE : VARIANT_FALSE);
    return S_OK;
  }

  HRESULT Unadvise(IZepLogObserver* observer) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      auto found = std::find(observers.begin(), observers.end(), observer);
      // An observer that was never advised gets S_FALSE. One advised twice is listed twice, and
      // each call removes one entry.
      if (found == observers.end()) return S_FALSE;
      observers.erase(found);
    }
    // Outside the lock: the observer's last reference may go here, and its
    // destruction may reach this channel again.
    observer->Release();
    return S_OK;
  }

  // Tells every observer; outside the lock for the same reason as Unadvise.
  void Switch(bool on) {
    // A snapshot of the observers, each holding an extra reference, so one that is unadvised
    // during the loop is not freed while it is being told.
    std::vector<IZepLogObserver*> told;
    {
      std::lock_guard<std::mutex> hold(lock);
      enabled = on;
      told = observers;
      for (IZepLogObserver* observer : told) observer->AddRef();
    }
    for (IZepLogObserver* observer : told) {
      observer->SetEnabled(on ? VARIANT_TRUE : VARIANT_FALSE);
      observer->Release();
    }
  }

  size_t ObserverCount() {
    std::lock_guard<std::mutex> hold(lock);
    return observers.size();
  }

 private:
  // Private, so a channel is destroyed only through its last Release.
  ~Channel() override {
    for (IZepLogObserver* observer : observers) observer->Release();
    writer->Release();
  }

  const std::shared_ptr<Journal> journal;
  Writer* const writer;
  std::mutex lock;
  std::vector<IZepLogObserver*> observers;
  // Starts true, so channels made by GetChannel or SetChannelEnabled are on until they are
  // switched.
  bool enabled = true;
};

class Manager final : public zepPlatformObject<IZepLoggingMgr> {
 public:
  Manager() : journal(std::make_shared<Journal>()) {}

  // Goes through Find, so switching a pair nobody has asked for creates its channel. Observers
  // that later advise that pair are told the stored state.
  HRESULT SetChannelEnabled(BSTR category, BSTR level, VARIANT_BOOL enabled) override {
    Channel* channel = nullptr;
    HRESULT hr = Find(zepTextFromBstr(category), zepTextFromBstr(level), &channel);
    if (FAILED(hr)) return hr;
    channel->Switch(enabled == VARIANT_TRUE);
    channel->Release();
    return S_OK;
  }

  HRESULT GetChannel(BSTR category, BSTR level, IZepLogChannel** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // This failure switch applies only to GetChannel; SetChannelEnabled and the test helpers still
    // reach Find.
    HRESULT refused = journal->getChannelResult.load();
    if (FAILED(refused)) return refused;
    Channel* channel = nullptr;
    HRESULT hr = Find(zepTextFromBstr(category), zepTextFromBstr(level), &channel);
    // The reference Find took passes to the caller; on failure *out stays null.
    if (SUCCEEDED(hr)) *out = channel;
    return hr;
  }

  // The channel of the pair with one reference, made when new.
  HRESULT Find(const std::u16string& category, const std::u16string& level, Channel** out) {
    // An empty category or level is refused before any channel is made.
    if (category.empty() || level.empty()) return E_INVALIDARG;
    try {
      std::lock_guard<std::mutex> hold(lock);
      // For a new pair operator[] inserts a null slot. The map then owns the channel's first
      // reference, and the caller gets a second one.
      Channel*& slot = channels[{category, level}];
      if (slot == nullptr) slot = Make<Channel>(journal, category, level);
      slot->AddRef();
      *out = slot;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // The channels that exist now, each with one reference.
  std::vector<Channel*> Channels() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Channel*> all;
    for (auto& entry : channels) {
      entry.second->AddRef();
      all.push_back(entry.second);
    }
    return all;
  }

  Journal& Records() { return *journal; }

 private:
  ~Manager() override {
    // Releases the map's references. Channels that callers still hold live on, and their writers
    // keep the shared journal alive.
    for (auto& entry : channels) entry.second->Release();
  }

  const std::shared_ptr<Journal> journal;
  std::mutex lock;
  std::map<std::pair<std::u16string, std::u16string>, Channel*> channels;
};

// The host's manager lives as long as the process: components may still hold
// its channels while the host library unloads.
Manager* HostManager() {
  // As a function-local static, the manager is made on first use by any caller, including the
  // installation object below, whatever the order of static initialization.
  static Manager* const manager = Make<Manager>();
  return manager;
}

// The host installs its manager into the runtime as soon as it is loaded, and
// empties the runtime's slot before its code goes away.
struct RuntimeInstallation {
  RuntimeInstallation() { zepSetLoggingMgr(HostManager()); }
  ~RuntimeInstallation() { zepSetLoggingMgr(nullptr); }
} installation;

Manager* Resolve(IZepLoggingMgr* manager) {
  // A null manager means the host's own. Any other implementation casts to null, so the helpers
  // below then do nothing, or return nothing or 0.
  return manager == nullptr ? HostManager() : dynamic_cast<Manager*>(manager);
}

}  // namespace

IZepLoggingMgr* jixhostLoggingMgr() { return HostManager(); }

namespace jixhostLoggingTest {

IZepLoggingMgr* NewManager() { return Make<Manager>(); }

std::vector<Message> Messages(IZepLoggingMgr* manager) {
  Manager* own = Resolve(manager);
  if (own == nullptr) return {};
  std::lock_guard<std::mutex> hold(own->Records().lock);
  return own->Records().messages;
}

void ClearMessages(IZepLoggingMgr* manager) {
  Manager* own = Resolve(manager);
  if (own == nullptr) return;
  std::lock_guard<std::mutex> hold(own->Records().lock);
  own->Records().messages.clear();
}

void SetEnabled(const char* category, const char* level, bool enabled, IZepLoggingMgr* manager) {
  Manager* own = Resolve(manager);
  Channel* channel = nullptr;
  // Asking for a pair creates its channel if needed, so the state set here is what later observers
  // of that pair are told.
  if (own == nullptr || FAILED(own->Find(zepTextWiden(category), zepTextWiden(level), &channel))) return;
  channel->Switch(enabled);
  channel->Release();
}

size_t ObserverCount(const char* category, const char* level, IZepLoggingMgr* manager) {
  Manager* own = Resolve(manager);
  Channel* channel = nullptr;
  // Like SetEnabled, this creates the pair's channel if it is missing, and then reports 0
  // observers for it.
  if (own == nullptr || FAILED(own->Find(zepTextWiden(category), zepTextWiden(level), &channel))) return 0;
  size_t count = channel->ObserverCount();
  channel->Release();
  return count;
}

void FailGetChannel(HRESULT result, IZepLoggingMgr* manager) {
  if (Manager* own = Resolve(manager)) own->Records().getChannelResult = result;
}

void FailAdvise(HRESULT result, IZepLoggingMgr* manager) {
  if (Manager* own = Resolve(manager)) own->Records().adviseResult = result;
}

void FailWrite(HRESULT result, IZepLoggingMgr* manager) {
  if (Manager* own = Resolve(manager)) own->Records().writeResult = result;
}

void Reset(IZepLoggingMgr* manager) {
  Manager* own = Resolve(manager);
  if (own == nullptr) return;
  // own is passed on, so each helper resolves to this same manager again.
  FailGetChannel(S_OK, own);
  FailAdvise(S_OK, own);
  FailWrite(S_OK, own);
  ClearMessages(own);
  // Channels and observers stay in place. Each existing channel is switched back on and its
  // observers are told, and the extra reference from Channels is then released.
  for (Channel* channel : own->Channels()) {
    channel->Switch(true);
    channel->Release();
  }
}

}  // namespace jixhostLoggingTest
