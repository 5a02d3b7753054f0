// The version-information provider: which brand and version of the server
// answers, which client versions the configuration declares compatible, and
// the verdict on a client's compatibility question (a PUT).
#ifndef JIX_CRADJIXVERSIONINFOPROVIDER_H
#define JIX_CRADJIXVERSIONINFOPROVIDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "content/zepContentHandler.h"
#include "jix/radJixProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"
#include "zep/resource.h"
#include "zep/zepInitUtility.h"
#include "zep/zepResult.h"

class CRadJixVersionInfoProvider
    : public radJixProviderShell,
      public CComCoClass<CRadJixVersionInfoProvider, &CLSID_RadJixVersionInfoProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixVersionInfoProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // One configured compatible client version; -1 stands for an attribute
  // that the configuration left out.
  struct CompatibleVersion {
    int32_t major;
    int32_t minor;
    int32_t build;
  };

  // The version of this server as clients are told it.
  static constexpr int32_t kServerMajor = 6;
  static constexpr int32_t kServerMinor = 18;
  static constexpr int32_t kServerBuild = 1;

  CRadJixVersionInfoProvider() : radJixProviderShell(zepDependencyMap) {}
  ~CRadJixVersionInfoProvider() override = default;

  // The order in which brand codes may serve one another: a server serves a
  // client whose brand ranks no higher. Codes 0 to 4 rank 1 to 5, every
  // other code 0.
  static uint32_t BrandRank(uint32_t brand);

  // Every read but "ping", whatever its path or query:
  //   <versionInfo brand="B" major="6" minor="18" build="1">
  //     <compatibleVersions><version major=".." minor=".." build=".."/>...</compatibleVersions>
  //   </versionInfo>
  // numbers unsigned decimal; a version's attribute left out in the
  // configuration is left out here too.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;
  // The path is not read: every tail but "ping" is answered alike, so a
  // client's own query or trailing segments change nothing.
  bool KnowsPath(BSTR tail) override;

  // The compatibility check; the URI is not read. A body whose root element
  // is versionInfo (letter case aside) with brand, major and minor, each
  // read whole (brand from -2147483648 to 4294967295, its signed and
  // unsigned 32-bit spellings, major and minor signed 32-bit
  // numbers), is answered 200 and S_OK when this server serves that brand
  // and the version is not newer than this server's, else 500 and E_FAIL:
  // the server's own "not served". A body that asks no such question (none,
  // empty, no XML, another root, a number missing or not whole) is refused
  // with 400 and S_OK. A body that cannot be read is answered 500, and the
  // exception's HRESULT returned. E_POINTER for a null out pointer.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;

 protected:
  // Reads the "version" children of every "compatibleVersions" child of the
  // `init` element. The list read replaces the one held, so a start after a
  // stop lists each version once.
  void StartOwnSteps(zepInitUtility& utility) override;

 private:
  // The answer to a client's version question.
  enum class Verdict { compatible, incompatible, refused };
  // Whether the body's question names a version this server serves; refused,
  // with the reason in fault, when the body asks no question (none, empty,
  // no XML, another root, a brand, major or minor missing or not a whole
  // number of its range). Throws when the body cannot be read.
  Verdict Check(IUnknown* body, std::string& fault);

  // Guarded by the serializer mutex.
  std::vector<CompatibleVersion> compatibleVersions;
};

#endif
