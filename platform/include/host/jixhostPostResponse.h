// The stand-in administration server's response of a posted request, as
// radkym-host and the tests hand it to a post object: it records what it is
// told and can refuse each step or the caller's rights.
#ifndef HOST_JIXHOSTPOSTRESPONSE_H
#define HOST_JIXHOSTPOSTRESPONSE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/adminServer.h"
#include "welt/weltTypes.h"

// A caller's rights as a test sets them: every right on every URL, except
// the rights refused on URLs whose text, as the check is asked about it,
// begins with a prefix. It records each check as it was asked, so that a
// test sees which URLs a provider asks about. It knows nothing of what a
// URL reaches; the rights of radkym-host's caller are jixhostRights.
class jixhostAccessCheck final : public IRadAccessCheck {
 public:
  // A new check, one reference for the caller; everything granted.
  static jixhostAccessCheck* Create();

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT CheckAccess(BSTR right, BSTR url, int32_t reserved, VARIANT_BOOL* granted) override;

  // From now on the right (UTF-8, such as "write") is refused on every URL
  // whose text begins with the prefix (UTF-8; "" refuses it everywhere).
  void Deny(const std::string& right, const std::string& urlPrefix);
  // Each CheckAccess call as "right url" (UTF-8).
  std::vector<std::string> Checks() const;

 private:
  jixhostAccessCheck() = default;
  ~jixhostAccessCheck() = default;

  std::atomic<int32_t> m_count{1};
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, std::string>> m_denied;
  std::vector<std::string> m_checks;
};

class jixhostPostResponse final : public IRadHttpPostResponse, public IRadAccessCheck {
 public:
  // A new response, one reference for the caller; every right granted.
  static jixhostPostResponse* Create();

  // IUnknown and IRadHttpPostResponse; the access check is handed out only
  // by GetAccessCheck.
  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT put_ContentLength(int32_t length) override;
  // Takes all bytes offered.
  HRESULT SendContent(const char* data, int32_t length, int32_t* sent) override;
  HRESULT CompletePost() override;
  HRESULT GetAccessCheck(IRadAccessCheck** check) override;
  HRESULT CheckAccess(BSTR right, BSTR url, int32_t reserved, VARIANT_BOOL* granted) override;

  // The results put_ContentLength, SendContent and CompletePost answer
  // (S_OK unless set); a failing step records nothing.
  void FailSteps(HRESULT contentLength, HRESULT sendContent, HRESULT completePost);
  // Whether CheckAccess grants rights (true unless set).
  void SetAccessGranted(bool granted);
  // GetAccessCheck hands out this check (with a reference) instead of the
  // response's own; null restores the response's own.
  void SetAccessCheck(IRadAccessCheck* check);
  // GetAccessCheck hands out no check at all (true), as a response of a
  // caller whose rights are unknown would.
  void WithholdAccessCheck(bool withhold);

  // Every announced length, in order.
  std::vector<int32_t> ContentLengths() const;
  // The bytes sent, all calls joined.
  std::string Content() const;
  // The same bytes handed over, so that an answer of any size is held once;
  // the response keeps none of them.
  std::string TakeContent();
  int32_t SendCalls() const { return m_sendCalls.load(); }
  int32_t Completions() const { return m_completions.load(); }
  // Each CheckAccess call as "right url" (UTF-16 units narrowed).
  std::vector<std::string> AccessChecks() const;

 private:
  jixhostPostResponse() = default;
  ~jixhostPostResponse();

  std::atomic<int32_t> m_count{1};
  std::atomic<int32_t> m_sendCalls{0};
  std::atomic<int32_t> m_completions{0};
  std::atomic<bool> m_granted{true};
  mutable std::mutex m_mutex;
  HRESULT m_lengthResult = S_OK;
  HRESULT m_sendResult = S_OK;
  HRESULT m_completeResult = S_OK;
  std::vector<int32_t> m_lengths;
  std::string m_content;
  std::vector<std::string> m_checks;
  IRadAccessCheck* m_accessCheck = nullptr;  // one reference
  bool m_withhold = false;
};

#endif
