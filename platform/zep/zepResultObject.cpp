// The runtime's result class: a status, a growing message and an auto-reset
// completion signal behind IZepResult.
#include "zepResultObject.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>

#include "zep/weltSystemIDs.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"
#include "zep/zepResult.h"

namespace {

// Wait and Signal form an auto-reset event on m_signalled under m_mutex. Status and message are
// changed only by SetStatus and AppendMessage, each under that same mutex.
class zepResultObject final : public zepPlatformObject<IZepResult, IZepResultRetrieval> {
 public:
  HRESULT Wait(int32_t ms) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto signalled = [this] { return m_signalled; };
    bool woken = true;
    // A negative ms waits without limit, and 0 only checks the flag.
    if (ms < 0) {
      m_signal.wait(lock, signalled);
    } else {
      woken = m_signal.wait_for(lock, std::chrono::milliseconds(ms), signalled);
    }
    // Only a wait that saw the signal clears it, so one Signal releases one Wait. A wait that
    // times out also returns S_OK.
    if (woken) m_signalled = false;
    return S_OK;
  }

  HRESULT GetMessage(BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A message is absent until an append with text succeeds, and an absent message is returned as
    // a null BSTR.
    if (!m_hasMessage) {
      *out = nullptr;
      return S_OK;
    }
    BSTR copy = SysAllocStringLen(m_message.data(), static_cast<uint32_t>(m_message.size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    *out = copy;
    return S_OK;
  }

  HRESULT GetStatus(int32_t* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *out = m_status;
    return S_OK;
  }

  HRESULT Signal() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_signalled = true;
    }
    // The flag is set under the lock but notified after the lock is released. notify_one matches
    // the auto-reset: one signal wakes one waiter.
    m_signal.notify_one();
    return S_OK;
  }

  HRESULT AppendMessage(BSTR text) override {
    // Null or empty text is ignored and does not mark the message present.
    if (text == nullptr || text[0] == 0) return S_OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
      m_message.append(text);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    m_hasMessage = true;
    return S_OK;
  }

  HRESULT SetStatus(int32_t code) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // zepResultStatusRises alone decides whether code replaces the current status. A code it
    // rejects is dropped, and the call still returns S_OK.
    if (zepResultStatusRises(m_status, code)) m_status = code;
    return S_OK;
  }

 private:
  // The private destructor keeps instances off the stack and away from outside delete, so they end
  // only through Release.
  ~zepResultObject() = default;

  std::mutex m_mutex;
  std::condition_variable m_signal;
  bool m_signalled = false;
  int32_t m_status = 0;
  bool m_hasMessage = false;
  std::u16string m_message;
};

}  // namespace

HRESULT zepCreateResultObject(const weltGuid& iid, void** ppv) {
  zepResultObject* object = new (std::nothrow) zepResultObject;
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, ppv);
  // The creation reference is dropped after QueryInterface. If QueryInterface failed, this
  // releases the new object.
  object->Release();
  return hr;
}
