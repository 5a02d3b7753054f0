// The rights of radkym-host's caller, as its administration server checks
// them.
#ifndef HOST_JIXHOSTRIGHTS_H
#define HOST_JIXHOSTRIGHTS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/adminServer.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"

// Every right on every URL, except the rights refused on whole destinations
// of one resource server: a provider, named by its prefix, or the host's
// configuration tree, named by its root element. A rule is decided once,
// when it is taken, by the server's own routing into the destination it
// names; a check then routes its URL the same way and refuses the right
// exactly when the URL goes to that destination. So no spelling of a URL
// walks around a rule: whatever the text, it is refused when it reaches what
// the rule names, and only then. A rule on anything less than a whole
// destination (an item, a request kind, a folder) is not taken, since what
// a provider makes of the rest of a URL is the provider's own reading.
class jixhostRights final : public IRadAccessCheck {
 public:
  // A new check routed by the server (held), one reference for the caller;
  // everything granted.
  static jixhostRights* Create(jixhostResourceServer* server);

  HRESULT QueryInterface(const weltGuid& riid, void** ppv) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT CheckAccess(BSTR right, BSTR url, int32_t reserved, VARIANT_BOOL* granted) override;

  // Refuses the right ("read" or "write") on the destination that `target`
  // (UTF-8) names whole. False, with the reason in *error, for another
  // right or a target that names no whole destination; nothing is taken
  // then.
  bool Refuse(const std::string& right, const std::string& target, std::string* error);

 private:
  struct Rule {
    std::u16string right;
    jixhostResourceServer::Destination destination;
  };

  explicit jixhostRights(jixhostResourceServer* server);
  ~jixhostRights() = default;

  std::atomic<int32_t> m_count{1};
  weltPtr<jixhostResourceServer> m_server;
  mutable std::mutex m_mutex;
  std::vector<Rule> m_rules;
};

#endif
