// Every request of the host enters a provider of this module through one
// door: each provider class answers the provider interface only through
// radResourceProvider, whose GetResource and UpdateResource are final, and
// the import and export handler's administration interface only through
// radAdminResourceProvider. A provider with a door of its own would take
// requests that skip what every request does first.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "common/radResourceProvider.h"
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
#include "kym/CRadKymCRLProxyConfigurationProvider.h"
#include "kym/CRadKymCertificateProvider.h"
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

namespace {

using GetEntry = HRESULT (radResourceProvider::*)(BSTR, IUnknown**, BSTR*);
using UpdateEntry = HRESULT (radResourceProvider::*)(BSTR, IUnknown*, IZepResult**);

// The class takes requests at the door, and a call of GetResource or
// UpdateResource on the class itself is the door's.
template <class T>
constexpr bool EntersByTheDoor() {
  // decltype(&T::GetResource) matches GetEntry only when name lookup in T finds
  // radResourceProvider's own member. If T, or a class between it and radResourceProvider,
  // declares GetResource, the pointer's class type differs and the check is false. The same holds
  // for UpdateResource.
  return std::is_base_of_v<radResourceProvider, T> && std::is_same_v<decltype(&T::GetResource), GetEntry> &&
         std::is_same_v<decltype(&T::UpdateResource), UpdateEntry>;
}

template <class... T>
constexpr bool AllEnterByTheDoor() {
  // A fold over &&, so a single class that fails makes the whole list false.
  return (EntersByTheDoor<T>() && ...);
}

TEST(ResourceProviderDoor, EveryProviderClassEntersByTheDoor) {
  // Checked at compile time: a provider with its own entry point stops the build rather than
  // failing a run.
  static_assert(AllEnterByTheDoor<
                CRadImportExportHandler, CRadJixAddressPoolSuffixProvider, CRadJixAuthRealmProvider,
                CRadJixAuthReportProvider, CRadJixCurrentSessionProvider, CRadJixDictionaryProvider,
                CRadJixFileSystemProvider, CRadJixGlobalVariablesProvider, CRadJixMakeModelProvider,
                CRadJixServerStatusProvider, CRadJixSnmpProvider, CRadJixStatisticsProvider, CRadJixVerification,
                CRadJixVersionInfoProvider, CRadKymAddressPoolProvider, CRadKymAdministratorProvider,
                CRadKymCRLProxyConfigurationProvider, CRadKymCertificateProvider, CRadKymLogSettingProvider,
                CRadKymNasDeviceProvider, CRadKymNasGroupProvider, CRadKymProfileProvider, CRadKymProxyProvider,
                CRadKymQXLManagedProvider, CRadKymQXLServerProvider, CRadKymTunnelConfigurationProvider,
                CRadKymTunnelProvider, CRadKymUserProvider>());
  // The import and export handler must also reach the administration interface through
  // radAdminResourceProvider.
  static_assert(std::is_base_of_v<radAdminResourceProvider, CRadImportExportHandler>);
  // Marks the test as passed at run time, since all its checks were compile-time.
  SUCCEED();
}

// A provider that tells which of its answers ran, with what.
class RecordingProvider : public radResourceProvider, public radAdminResourceProvider {
 public:
  // IUnknown is no part of the doors' work.
  HRESULT QueryInterface(const weltGuid&, void**) override { return E_NOINTERFACE; }
  // Reference counts are constant because each provider lives on the stack for one table row.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }

  std::string calls;

 protected:
  // Each answer returns its own number (11, 12, 13), so the table can see that a door passes its
  // answer's result through unchanged.
  HRESULT AnswerGet(BSTR uri, IUnknown**, BSTR*) override {
    calls += "get " + Text(uri) + ";";
    return 11;
  }
  HRESULT AnswerUpdate(BSTR uri, IUnknown*, IZepResult**) override {
    calls += "update " + Text(uri) + ";";
    return 12;
  }
  // The admin rows expect their get and update to be recorded as "get" and "update", answered by
  // this object through Requests.
  radResourceProvider& Requests() override { return *this; }
  HRESULT AnswerUpdateWithAccessCheck(BSTR uri, IUnknown*, IZepResult**, IRadAccessCheck*) override {
    calls += "checked update " + Text(uri) + ";";
    return 13;
  }

 private:
  // Narrows each UTF-16 unit to char by keeping its low byte, which is enough for the ASCII URIs
  // used here.
  static std::string Text(BSTR uri) {
    std::string text;
    for (uint32_t i = 0; i < weltUnicodeString::LengthOf(uri); ++i) text += static_cast<char>(uri[i]);
    return text;
  }
};

// Each row names a door, the call that enters it, the record it must leave and the result it must
// return.
TEST(ResourceProviderDoor, EachDoorHandsTheRequestToItsAnswer) {
  struct Row {
    const char* door;
    HRESULT (*call)(RecordingProvider&, BSTR);
    const char* calls;
    HRESULT hr;
  };
  const Row rows[] = {
      {"get", [](RecordingProvider& p, BSTR u) { return static_cast<radResourceProvider&>(p).GetResource(u, nullptr, nullptr); },
       "get a/b;", 11},
      {"update", [](RecordingProvider& p, BSTR u) { return static_cast<radResourceProvider&>(p).UpdateResource(u, nullptr, nullptr); },
       "update a/b;", 12},
      {"admin get", [](RecordingProvider& p, BSTR u) { return static_cast<radAdminResourceProvider&>(p).GetResource(u, nullptr, nullptr); },
       "get a/b;", 11},
      {"admin update", [](RecordingProvider& p, BSTR u) { return static_cast<radAdminResourceProvider&>(p).UpdateResource(u, nullptr, nullptr); },
       "update a/b;", 12},
      {"checked update",
       [](RecordingProvider& p, BSTR u) {
         // The access check passed is null, and the door must still reach
         // AnswerUpdateWithAccessCheck.
         return static_cast<radAdminResourceProvider&>(p).UpdateResourceWithAccessCheck(u, nullptr, nullptr, nullptr);
       },
       "checked update a/b;", 13},
  };
  for (const Row& row : rows) {
    // A fresh provider per row, so calls holds only what that row's door did.
    RecordingProvider provider;
    weltUnicodeString uri;
    uri = "a/b";
    EXPECT_EQ(row.hr, row.call(provider, uri.m_str)) << row.door;
    EXPECT_EQ(row.calls, provider.calls) << row.door;
  }
}

}  // namespace
