// The catalogue of the library's component classes: class identifiers, the
// names under which they are registered, and the dependency lists of the
// classes that the host creates.
#ifndef WELT_RADKYMCLASSES_H
#define WELT_RADKYMCLASSES_H

#include <cstddef>

#include "welt/weltClassFactory.h"
#include "welt/weltGuid.h"

// The library identifier handed to the runtime with the object map.
inline constexpr weltGuid LIBID_RadKym = weltGuid::FromText("7FCEDF8A-03E9-4E9C-BE22-D88D43220152");

// Class identifiers, CLSID_ and the class name without its leading C.
// RadJixGlobalVariablesProvider and RadJixVersionInfoProvider differ only in
// their last byte. Three of them (RadJixEALocationGroupProvider,
// RadKymCollectionProvider, RadKymConfigurationProvider) name no class of the
// library and are only registered.
inline constexpr weltGuid CLSID_RadExportPost = weltGuid::FromText("568DF77F-176D-45D0-8703-46FE8D45A3DF");
inline constexpr weltGuid CLSID_RadImportExportHandler = weltGuid::FromText("52C6E53A-05F3-4491-B32A-B767D88E72FC");
inline constexpr weltGuid CLSID_RadJixAddressPoolSuffixProvider = weltGuid::FromText("7CC7D456-EEDD-484E-87D1-209752C75DDC");
inline constexpr weltGuid CLSID_RadJixAuthRealmProvider = weltGuid::FromText("56501074-0023-4F76-B214-328C0250FFE5");
inline constexpr weltGuid CLSID_RadJixAuthReportProvider = weltGuid::FromText("8FCEC161-7A4F-4080-A56E-78B03E9F8BB2");
inline constexpr weltGuid CLSID_RadJixCurrentSessionProvider = weltGuid::FromText("438FF6F7-C867-4C67-A639-61742508BE49");
inline constexpr weltGuid CLSID_RadJixDictionaryProvider = weltGuid::FromText("D9DEFBB6-F4CE-42D8-8D89-6B0667C94FE4");
inline constexpr weltGuid CLSID_RadJixEALocationGroupProvider = weltGuid::FromText("ECCE4141-C55B-4B5A-B830-81FC872BAB63");
inline constexpr weltGuid CLSID_RadJixFileSystemProvider = weltGuid::FromText("220BAAA3-42BF-4FF0-B7A0-DB1702EC388B");
inline constexpr weltGuid CLSID_RadJixGlobalVariablesProvider = weltGuid::FromText("69254BC7-8EE1-4B3B-A5F9-3DA3CE7658A1");
inline constexpr weltGuid CLSID_RadJixMakeModelProvider = weltGuid::FromText("95A9B300-DCDE-49FD-990B-199BEA0345A9");
inline constexpr weltGuid CLSID_RadJixServerStatusProvider = weltGuid::FromText("AA55F9C7-BEC7-44D8-B944-10DC48EE4571");
inline constexpr weltGuid CLSID_RadJixSnmpProvider = weltGuid::FromText("F9C392C2-1678-43BB-9C15-B7A500B30730");
inline constexpr weltGuid CLSID_RadJixStatisticsProvider = weltGuid::FromText("59B2D965-C65A-4E4D-9F1A-C8D25118FAC2");
inline constexpr weltGuid CLSID_RadJixVerification = weltGuid::FromText("F22BAB1E-988F-4BED-9D45-2EC5FE5188F8");
inline constexpr weltGuid CLSID_RadJixVersionInfoProvider = weltGuid::FromText("69254BC7-8EE1-4B3B-A5F9-3DA3CE765877");
inline constexpr weltGuid CLSID_RadKymAddressPoolProvider = weltGuid::FromText("5548018A-E208-4922-AA99-84DC19552DA8");
inline constexpr weltGuid CLSID_RadKymAdministratorProvider = weltGuid::FromText("651EFD04-62BD-489E-8492-6D42A8C53955");
inline constexpr weltGuid CLSID_RadKymQXLManagedProvider = weltGuid::FromText("12E010E7-20E9-4163-AFF4-4936709CEF01");
inline constexpr weltGuid CLSID_RadKymQXLServerProvider = weltGuid::FromText("6AC59953-EF00-4FED-A385-CE914B65A7AB");
inline constexpr weltGuid CLSID_RadKymCertificateProvider = weltGuid::FromText("CC2771A6-1D81-4882-A459-3D6E11859DCD");
inline constexpr weltGuid CLSID_RadKymCollectionDocument = weltGuid::FromText("57638FD3-9399-4A2D-A489-FCF144F0AED8");
inline constexpr weltGuid CLSID_RadKymCollectionProvider = weltGuid::FromText("D24675D0-12C0-45A5-8DDF-2A77BA78FD8E");
inline constexpr weltGuid CLSID_RadKymConfigurationProvider = weltGuid::FromText("BBD70740-3E02-4137-BCEE-67DC866912D4");
inline constexpr weltGuid CLSID_RadKymCRLProxyConfigurationProvider = weltGuid::FromText("34C55732-B1CD-4013-BFFC-3B7D6D6AEE52");
inline constexpr weltGuid CLSID_RadKymLogSettingProvider = weltGuid::FromText("A6660379-8E58-4202-B04D-EBFE853B7D51");
inline constexpr weltGuid CLSID_RadKymNasDeviceProvider = weltGuid::FromText("D0414BC2-A27E-43C6-8E43-D9F92107657D");
inline constexpr weltGuid CLSID_RadKymNasGroupProvider = weltGuid::FromText("7EA54AB1-0316-47EF-8104-A84F613FB4B2");
inline constexpr weltGuid CLSID_RadKymProfileProvider = weltGuid::FromText("83DF9FA1-6EB0-418C-A372-0E57D322F676");
inline constexpr weltGuid CLSID_RadKymProxyProvider = weltGuid::FromText("C5ED86B3-BAFA-4722-88C1-2E71CACBDCD2");
inline constexpr weltGuid CLSID_RadKymTunnelConfigurationProvider = weltGuid::FromText("60AF399F-5D5D-4D98-9959-F8E7CB598F4E");
inline constexpr weltGuid CLSID_RadKymTunnelProvider = weltGuid::FromText("FC423110-C77E-4A27-9A17-2FE142601942");
inline constexpr weltGuid CLSID_RadKymUserProvider = weltGuid::FromText("420F6B58-176C-4FB2-A36E-E5069C645F6C");

// One registered name: the host finds the class as "RadKym." + base + ".1"
// and as "RadKym." + base.
struct radKymClassName {
  const char* progIdBase;
  const weltGuid* clsid;
};

// Every registered name, in registration order. The SNMP provider's base
// begins with a lower-case r although its class is CRadJixSnmpProvider.
inline constexpr radKymClassName radKymClassNames[] = {
    {"RadExportPost", &CLSID_RadExportPost},
    {"RadImportExportHandler", &CLSID_RadImportExportHandler},
    {"RadJixAddressPoolSuffixProvider", &CLSID_RadJixAddressPoolSuffixProvider},
    {"RadJixAuthRealmProvider", &CLSID_RadJixAuthRealmProvider},
    {"RadJixAuthReportProvider", &CLSID_RadJixAuthReportProvider},
    {"RadJixCurrentSessionProvider", &CLSID_RadJixCurrentSessionProvider},
    {"RadJixDictionaryProvider", &CLSID_RadJixDictionaryProvider},
    {"RadJixEALocationGroupProvider", &CLSID_RadJixEALocationGroupProvider},
    {"RadJixFileSystemProvider", &CLSID_RadJixFileSystemProvider},
    {"RadJixGlobalVariablesProvider", &CLSID_RadJixGlobalVariablesProvider},
    {"RadJixMakeModelProvider", &CLSID_RadJixMakeModelProvider},
    {"RadJixServerStatusProvider", &CLSID_RadJixServerStatusProvider},
    {"radJixSnmpProvider", &CLSID_RadJixSnmpProvider},
    {"RadJixStatisticsProvider", &CLSID_RadJixStatisticsProvider},
    {"RadJixVerification", &CLSID_RadJixVerification},
    {"RadJixVersionInfoProvider", &CLSID_RadJixVersionInfoProvider},
    {"RadKymAddressPoolProvider", &CLSID_RadKymAddressPoolProvider},
    {"RadKymAdministratorProvider", &CLSID_RadKymAdministratorProvider},
    {"RadKymQXLManagedProvider", &CLSID_RadKymQXLManagedProvider},
    {"RadKymQXLServerProvider", &CLSID_RadKymQXLServerProvider},
    {"RadKymCertificateProvider", &CLSID_RadKymCertificateProvider},
    {"RadKymCollectionDocument", &CLSID_RadKymCollectionDocument},
    {"RadKymCollectionProvider", &CLSID_RadKymCollectionProvider},
    {"RadKymConfigurationProvider", &CLSID_RadKymConfigurationProvider},
    {"RadKymCRLProxyConfigurationProvider", &CLSID_RadKymCRLProxyConfigurationProvider},
    {"RadKymLogSettingProvider", &CLSID_RadKymLogSettingProvider},
    {"RadKymNasDeviceProvider", &CLSID_RadKymNasDeviceProvider},
    {"RadKymNasGroupProvider", &CLSID_RadKymNasGroupProvider},
    {"RadKymProfileProvider", &CLSID_RadKymProfileProvider},
    {"RadKymProxyProvider", &CLSID_RadKymProxyProvider},
    {"RadKymTunnelConfigurationProvider", &CLSID_RadKymTunnelConfigurationProvider},
    {"RadKymTunnelProvider", &CLSID_RadKymTunnelProvider},
    {"RadKymUserProvider", &CLSID_RadKymUserProvider},
};
inline constexpr size_t radKymClassNameCount = sizeof(radKymClassNames) / sizeof(radKymClassNames[0]);

// The dependency lists: the host components that a class's objects look up
// by name when they start. Written inside the class, like its interface map.
// Every class of the object map but two:
#define RADKYM_DEPENDENCY_MAP_DEFAULT() \
  ZEP_DEPENDENCY_MAP(ZEP_DEPENDENCY_ENTRY("ResourceServer") ZEP_DEPENDENCY_ENTRY("LoggingMgr"))
// The file-system provider:
#define RADKYM_DEPENDENCY_MAP_RESOURCE_SERVER_ONLY() ZEP_DEPENDENCY_MAP(ZEP_DEPENDENCY_ENTRY("ResourceServer"))
// The statistics provider:
#define RADKYM_DEPENDENCY_MAP_WITH_CONFIG_ID()                                                         \
  ZEP_DEPENDENCY_MAP(ZEP_DEPENDENCY_ENTRY("ResourceServer") ZEP_DEPENDENCY_ENTRY("LoggingMgr") \
                         ZEP_DEPENDENCY_ENTRY("ConfigId"))

#endif
