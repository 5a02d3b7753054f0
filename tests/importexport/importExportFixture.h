// Shared fixture of the import and export tests: a started stand-in host
// with the handler under "/ie/" and a recording provider under "/cfg/"
// that answers reads and updates as a test sets them.
#ifndef RADKYM_TESTS_IMPORTEXPORT_IMPORTEXPORTFIXTURE_H
#define RADKYM_TESTS_IMPORTEXPORT_IMPORTEXPORTFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/CRadJixResultObject.h"
#include "common/CRadKymCollectionDocument.h"
#include "common/IRadPost.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "host/hostSetup.h"
#include "host/jixlib.h"
#include "host/jixhostResourceServer.h"
#include "host/jixlibTesting.h"
#include "host/loggingTesting.h"
#include "host/startedHost.h"
#include "importexport/CRadImportExportHandler.h"
#include "serializer/radKymCollectionCopy.h"
#include "testSupport/lastingProvider.h"
#include "testSupport/testStoredItem.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "zep/zepBstr.h"
#include "zep/zepRuntimeTesting.h"
#include "zep/zepPlatformText.h"

// A provider that records every update it receives and answers reads from
// a table.
class RecordingProvider final : public testSupport::LastingProvider {
 public:
  struct Update {
    std::string url;
    bool hasBody = false;
    std::string body;
  };
  // How a read of one URL is answered.
  struct Answer {
    HRESULT hr = S_OK;
    enum Kind { media, none, other } kind = media;
    std::string body;
  };


  HRESULT GetResource(BSTR uri, IUnknown** answer, BSTR* second) override {
    const std::string url = Text(uri);
    reads.push_back(url);
    *answer = nullptr;
    *second = nullptr;
    // A URL read again answers from rereads when that has it.
    const bool again = std::count(reads.begin(), reads.end(), url) > 1 && rereads.count(url) != 0;
    const std::map<std::string, Answer>& table = again ? rereads : answers;
    auto found = table.find(url);
    const Answer given = found != table.end() ? found->second : Answer{S_OK, Answer::media, "<" + url + "/>"};
    if (FAILED(given.hr) || given.kind == Answer::none) return given.hr;
    if (given.kind == Answer::other) {
      weltPtr<weltObject<CRadJixResultObject>> result;
      zepCreateInstance(&result);
      *answer = static_cast<IZepAuditLog*>(result.Detach());
      return S_OK;
    }
    weltPtr<weltObject<CRadKymCollectionDocument>> document;
    zepCreateInstance(&document);
    document->contentType = "text/xml";
    document->AppendBody(given.body.data(), static_cast<uint32_t>(given.body.size()));
    for (const Read& read : readRecords[url])
      AuditReadAccess(static_cast<IZepMediaContent*>(document), read.success, "Clients", read.id.c_str(),
                      read.comment.c_str());
    *answer = static_cast<IZepMediaContent*>(document.Detach());
    return S_OK;
  }

  HRESULT UpdateResource(BSTR uri, IUnknown* body, IZepResult** result) override {
    Update update;
    update.url = Text(uri);
    weltPtr<IZepMediaContent> content;
    if (body != nullptr && SUCCEEDED(body->QueryInterface(weltUuidOf<IZepMediaContent>(),
                                                          reinterpret_cast<void**>(&content)))) {
      int32_t length = 0;
      content->GetContentLength(&length);
      update.hasBody = true;
      update.body.resize(static_cast<size_t>(length));
      content->GetContent(reinterpret_cast<uint8_t*>(&update.body[0]), length);
    }
    updates.push_back(update);
    if (onUpdate) onUpdate(update);
    const size_t index = updates.size() - 1;
    if (index < failures.size() && FAILED(failures[index])) return failures[index];
    weltPtr<weltObject<CRadJixResultObject>> made;
    zepCreateInstance(&made);
    const int32_t status = index < statuses.size() ? statuses[index] : 200;
    made->AddResult(status, nullptr);
    made->AuditItemChange(CRadJixResultObject::kItemWritten, "cfg", "item", ("update " + update.url).c_str());
    *result = static_cast<zepResultImplementation*>(made.Detach());
    return S_OK;
  }

  static std::string Text(BSTR text) {
    return zepTextToUtf8(std::u16string(text != nullptr ? text : u"", SysStringLen(text)));
  }

  // A read record that the answer of a URL carries in its audit log.
  struct Read {
    bool success;
    std::string id;
    std::string comment;
  };

  std::vector<Update> updates;
  std::vector<std::string> reads;
  // Per URL read, the records of its answer's audit log.
  std::map<std::string, std::vector<Read>> readRecords;
  std::map<std::string, Answer> answers;
  std::map<std::string, Answer> rereads;
  // Per update, in order: the status of its result, or an HRESULT to fail.
  std::vector<int32_t> statuses;
  std::vector<HRESULT> failures;
  // What the update does to the stored collection, as a provider's would.
  std::function<void(const Update&)> onUpdate;
};

class ImportExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jixhostResetTesting();
    jixhostLoggingTest::Reset();
    zepRuntimeTest_ClearHandledExceptions();
    std::string error;
    ASSERT_TRUE(jixhostOpenDatabase(nullptr, &error)) << error;
    BSTR prefix = SysAllocStringLen(u"/cfg/", 5);
    ASSERT_EQ(S_OK, host.Server()->RegisterProvider(prefix, &target));
    SysFreeString(prefix);
    // The provider stands for the configuration-database collection
    // "/cfg/clients", whose database the stand-in keeps empty.
    BSTR collection = SysAllocStringLen(u"/cfg/clients/", 13);
    radKymCollectionScope scope;
    scope.databases.push_back(kCollectionDatabase);
    radKymCollectionRegistry::Register(collection, &target, scope, &targetMutex, [this] { ++putBackFollowUps; });
    SysFreeString(collection);
    ASSERT_EQ(S_OK, StartHandler(""));
  }
  void TearDown() override {
    BSTR collection = SysAllocStringLen(u"/cfg/clients/", 13);
    radKymCollectionRegistry::Unregister(collection, &target);
    SysFreeString(collection);
    host.StopAll();
    handler.Release();
    host.Server()->Clear();
    jixhostCloseDatabase();
    jixhostResetTesting();
  }

  HRESULT StartHandler(const std::string& extraKeys) {
    handler.Release();
    zepCreateInstance(&handler);
    return host.Start(static_cast<IZepInit*>(handler),
                      "<component><init resource_provider_uri='/ie/' xml_name_outer='ie' xml_name_inner='item' " +
                          extraKeys + "/></component>");
  }

  // The collection's database, changed and read through the host.
  static void Store(const char* key, const char* property, const std::string& value) {
    jixlib_kymAdd(kCollectionDatabase, key, nullptr, nullptr);
    if (*property != '\0')
      jixlib_kymSetPropertyRaw(kCollectionDatabase, key, property, value.data(), static_cast<uint16_t>(value.size()));
  }
  static void Clear() {
    for (const std::string& key : Keys()) jixlib_kymDelete(kCollectionDatabase, key.c_str(), nullptr, nullptr);
  }
  static std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    char chunk[65536];
    uint16_t length = sizeof chunk - 1;
    uint16_t more = 0;
    if (jixlib_kymEnumerate(kCollectionDatabase, nullptr, nullptr, nullptr, chunk, &length, &more) != JIXLIB_KYM_OK)
      return keys;
    for (size_t at = 0; at < length && chunk[at] != '\0'; at += keys.back().size() + 1) keys.emplace_back(chunk + at);
    return keys;
  }
  // Every item with every property's name and bytes, in key order.
  static std::string Stored() {
    std::string all;
    for (const std::string& key : Keys()) {
      all += "[" + key + "]" + testSupport::StoredItemText(kCollectionDatabase, key);
    }
    return all;
  }

  // Every message logged since the test began, one a line.
  static std::string Logged() {
    std::string all;
    for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) all += message.text + "\n";
    return all;
  }

  static std::string LastHandled() {
    const std::vector<std::string> handled = zepRuntimeTest_HandledExceptions();
    return handled.empty() ? std::string() : handled.back();
  }

  jixhostOutcome Put(const std::string& url, const std::string& body) { return host.Put(url, body); }

  // A posted request through the resource server with every right granted
  // unless the check says otherwise.
  jixhostOutcome Post(const std::string& url, const std::string& body, jixhostAccessCheck* check = nullptr,
                      jixhostPostDelivery delivery = jixhostPostDelivery::pieces) {
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    if (check != nullptr) response->SetAccessCheck(check);
    return jixhostPost(host.Server(), zepTextFromUtf8(url), body, response, delivery, 7);
  }

  static constexpr char kCollectionDatabase[] = "Test-Clients";

  StartedHost host;
  RecordingProvider target;
  os_mutex targetMutex;
  // How often the provider's follow-up ran after a put-back.
  int putBackFollowUps = 0;
  weltPtr<weltObject<CRadImportExportHandler>> handler;
};

#endif
