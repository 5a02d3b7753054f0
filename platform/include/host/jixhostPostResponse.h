// The stand-in administration server's response of a posted request, as
// radkym-host and the tests hand it to a post object: it records what it is
// told and can refuse each step or the caller's rights.
#ifndef HOST_JIXHOSTPOSTRESPONSE_H
#define HOST_JIXHOSTPOSTRESPONSE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/adminServer.h"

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

  // Every announced length, in order.
  std::vector<int32_t> ContentLengths() const;
  // The bytes sent, all calls joined.
  std::string Content() const;
  int32_t SendCalls() const { return m_sendCalls.load(); }
  int32_t Completions() const { return m_completions.load(); }
  // Each CheckAccess call as "right url" (UTF-16 units narrowed).
  std::vector<std::string> AccessChecks() const;

 private:
  jixhostPostResponse() = default;
  ~jixhostPostResponse() = default;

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
};

#endif
