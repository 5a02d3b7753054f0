// The module unit: the library's exported entry points, its module object and
// its object map.
#include <openssl/crypto.h>

#include <string>

#include "importexport/CRadImportExportHandler.h"
#include "jix/CRadJixAddressPoolSuffixProvider.h"
#include "jix/CRadJixAuthRealmProvider.h"
#include "jix/CRadJixAuthReportProvider.h"
#include "jix/CRadJixCurrentSessionProvider.h"
#include "jix/CRadJixDictionaryProvider.h"
#include "jix/CRadJixFileSystemProvider.h"
#include "jix/CRadJixGlobalVariablesProvider.h"
#include "jix/CRadJixMakeModelProvider.h"
#include "jix/CRadJixServerStatusProvider.h"
#include "jix/CRadJixSnmpProvider.h"
#include "jix/CRadJixStatisticsProvider.h"
#include "jix/CRadJixVerification.h"
#include "jix/CRadJixVersionInfoProvider.h"
#include "kym/CRadKymAddressPoolProvider.h"
#include "kym/CRadKymAdministratorProvider.h"
#include "kym/CRadKymCertificateProvider.h"
#include "kym/CRadKymCRLProxyConfigurationProvider.h"
#include "kym/CRadKymLogSettingProvider.h"
#include "kym/CRadKymNasDeviceProvider.h"
#include "kym/CRadKymNasGroupProvider.h"
#include "kym/CRadKymProfileProvider.h"
#include "kym/CRadKymProxyProvider.h"
#include "kym/CRadKymQXLManagedProvider.h"
#include "kym/CRadKymQXLServerProvider.h"
#include "kym/CRadKymTunnelConfigurationProvider.h"
#include "kym/CRadKymTunnelProvider.h"
#include "kym/CRadKymUserProvider.h"
#include "welt/radKymClasses.h"
#include "welt/weltClassFactory.h"
#include "welt/weltObject.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "zep/weltModule.h"
#include "zep/weltSystem.h"
#include "zep/weltSystemIDs.h"
#include "zep/zepBoundary.h"

#if defined(__i386__)
static_assert(sizeof(weltObjectMapEntry) == 36, "the runtime reads 36-byte object map entries");
#endif

// The module object through which the runtime reaches the classes.
weltModule _Module;

namespace {

// The source unit named in every object map entry.
constexpr char kSourceUnit[] = "radKym";

// The row of a class that the host creates through its class factory.
template <class T>
weltObjectMapEntry ObjectEntry(const weltGuid& clsid, const char* className) {
  return {clsid, className, kSourceUnit, &CreateObjectInstance<T>, &CreateClassFactory<T>, 1};
}
#define RADKYM_OBJECT_ENTRY(Class, clsid) ObjectEntry<Class>(clsid, #Class)

// The classes that the host creates, in this order as each one is added:
// CRadKymNasDeviceProvider, CRadKymProxyProvider, CRadKymTunnelProvider,
// CRadKymProfileProvider, CRadKymUserProvider, CRadJixServerStatusProvider,
// CRadKymAddressPoolProvider, CRadJixDictionaryProvider,
// CRadKymAdministratorProvider, CRadJixStatisticsProvider,
// CRadJixCurrentSessionProvider, CRadJixMakeModelProvider,
// CRadJixAddressPoolSuffixProvider, CRadJixVerification,
// CRadJixGlobalVariablesProvider, CRadJixSnmpProvider,
// CRadImportExportHandler, CRadJixAuthReportProvider,
// CRadKymTunnelConfigurationProvider, CRadKymLogSettingProvider,
// CRadJixAuthRealmProvider, CRadJixVersionInfoProvider,
// CRadKymQXLServerProvider, CRadKymQXLManagedProvider,
// CRadKymNasGroupProvider, CRadKymCertificateProvider,
// CRadJixFileSystemProvider, CRadKymCRLProxyConfigurationProvider; each as
//   RADKYM_OBJECT_ENTRY(CRadKymNasDeviceProvider, CLSID_RadKymNasDeviceProvider),
// The end row carries the identifier of IUnknown and nothing else; it is
// copied from the runtime's data when the library is loaded.
weltObjectMapEntry ObjectMap[] = {
    RADKYM_OBJECT_ENTRY(CRadKymNasDeviceProvider, CLSID_RadKymNasDeviceProvider),
    RADKYM_OBJECT_ENTRY(CRadKymProxyProvider, CLSID_RadKymProxyProvider),
    RADKYM_OBJECT_ENTRY(CRadKymTunnelProvider, CLSID_RadKymTunnelProvider),
    RADKYM_OBJECT_ENTRY(CRadKymProfileProvider, CLSID_RadKymProfileProvider),
    RADKYM_OBJECT_ENTRY(CRadKymUserProvider, CLSID_RadKymUserProvider),
    RADKYM_OBJECT_ENTRY(CRadJixServerStatusProvider, CLSID_RadJixServerStatusProvider),
    RADKYM_OBJECT_ENTRY(CRadKymAddressPoolProvider, CLSID_RadKymAddressPoolProvider),
    RADKYM_OBJECT_ENTRY(CRadJixDictionaryProvider, CLSID_RadJixDictionaryProvider),
    RADKYM_OBJECT_ENTRY(CRadKymAdministratorProvider, CLSID_RadKymAdministratorProvider),
    RADKYM_OBJECT_ENTRY(CRadJixStatisticsProvider, CLSID_RadJixStatisticsProvider),
    RADKYM_OBJECT_ENTRY(CRadJixCurrentSessionProvider, CLSID_RadJixCurrentSessionProvider),
    RADKYM_OBJECT_ENTRY(CRadJixMakeModelProvider, CLSID_RadJixMakeModelProvider),
    RADKYM_OBJECT_ENTRY(CRadJixAddressPoolSuffixProvider, CLSID_RadJixAddressPoolSuffixProvider),
    RADKYM_OBJECT_ENTRY(CRadJixVerification, CLSID_RadJixVerification),
    RADKYM_OBJECT_ENTRY(CRadJixGlobalVariablesProvider, CLSID_RadJixGlobalVariablesProvider),
    RADKYM_OBJECT_ENTRY(CRadJixSnmpProvider, CLSID_RadJixSnmpProvider),
    RADKYM_OBJECT_ENTRY(CRadImportExportHandler, CLSID_RadImportExportHandler),
    RADKYM_OBJECT_ENTRY(CRadJixAuthReportProvider, CLSID_RadJixAuthReportProvider),
    RADKYM_OBJECT_ENTRY(CRadKymTunnelConfigurationProvider, CLSID_RadKymTunnelConfigurationProvider),
    RADKYM_OBJECT_ENTRY(CRadKymLogSettingProvider, CLSID_RadKymLogSettingProvider),
    RADKYM_OBJECT_ENTRY(CRadJixAuthRealmProvider, CLSID_RadJixAuthRealmProvider),
    RADKYM_OBJECT_ENTRY(CRadJixVersionInfoProvider, CLSID_RadJixVersionInfoProvider),
    RADKYM_OBJECT_ENTRY(CRadKymQXLServerProvider, CLSID_RadKymQXLServerProvider),
    RADKYM_OBJECT_ENTRY(CRadKymQXLManagedProvider, CLSID_RadKymQXLManagedProvider),
    RADKYM_OBJECT_ENTRY(CRadKymNasGroupProvider, CLSID_RadKymNasGroupProvider),
    RADKYM_OBJECT_ENTRY(CRadKymCertificateProvider, CLSID_RadKymCertificateProvider),
    RADKYM_OBJECT_ENTRY(CRadJixFileSystemProvider, CLSID_RadJixFileSystemProvider),
    RADKYM_OBJECT_ENTRY(CRadKymCRLProxyConfigurationProvider, CLSID_RadKymCRLProxyConfigurationProvider),
    {weltSystemIDs::IUnknown, nullptr, nullptr, nullptr, nullptr, 0},
};

// Certificate handling needs every cipher and digest and readable error
// texts; the library reads no OpenSSL configuration file of its own.
void InitializeOpenSSL() {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CONFIG |
                          OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                      nullptr);
}

constexpr char kProgIdPrefix[] = "RadKym.";
constexpr char kProgIdVersion[] = ".1";

void RegisterName(weltUnicodeString& progId, weltGuid& id, const std::string& text, const weltGuid& clsid) {
  uint32_t length = static_cast<uint32_t>(text.size());
  progId.Reserve(length);
  progId.CopyFromAnsi(text.c_str(), length);
  id = clsid;
  // The runtime may not have made its system object yet; the host calls this
  // before it lets other threads load components.
  if (weltSystem::_pSingleton == nullptr) weltSystem::_pSingleton = new weltSystem;
  weltSystem::_pSingleton->AddGuidName(progId.m_str, id);
}

}  // namespace

// Reason 1: the library has been loaded; reason 0: it is about to be
// unloaded. Always 1.
extern "C" int DllMain(void* hInstance, int reason) {
  ZEP_BOUNDARY([&] {
    if (reason == 1) {
      _Module.Init(ObjectMap, hInstance, &LIBID_RadKym);
      InitializeOpenSSL();
    } else if (reason == 0) {
      _Module.Term();
    }
  });
  return 1;
}

// Registers "RadKym.<base>.1" and then "RadKym.<base>" for every class name
// with the runtime's system object. A failure stops the registration; the
// names registered before it stay.
extern "C" HRESULT weltRegisterClassNames() {
  return ZEP_BOUNDARY([] {
    weltUnicodeString progId;
    weltGuid id{};
    for (const radKymClassName& name : radKymClassNames) {
      std::string base = std::string(kProgIdPrefix) + name.progIdBase;
      RegisterName(progId, id, base + kProgIdVersion, *name.clsid);
      RegisterName(progId, id, base, *name.clsid);
    }
  });
}
