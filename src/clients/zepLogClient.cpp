// Log clients: registration with the logging manager, attaching to its
// channel and handing messages to the channel's writer.
#include "clients/zepLogClient.h"

#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const char kCannotRegister[] = "Can't register new log client.";
const char kNoChannel[] = "Can't get logging notification interface.";
const char kNoObserver[] = "Can't query for observer interface.";
const char kCannotAdvise[] = "Can't register client as log channel observer.";

}  // namespace

HRESULT CZepLogClient::SetEnabled(VARIANT_BOOL value) {
  enabled.store(value == VARIANT_TRUE, std::memory_order_release);
  return S_OK;
}

void CZepLogClient::Attach(IUnknown* manager) {
  Detach();
  if (manager == nullptr) return;
  // The runtime hands the manager out as IUnknown; it is asked nothing else.
  IZepLoggingMgr* loggingMgr = static_cast<IZepLoggingMgr*>(manager);
  IZepLogChannel* newChannel = nullptr;
  HRESULT hr = loggingMgr->GetChannel(category.m_str, level.m_str, &newChannel);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kNoChannel, hr);
  channel.Attach(newChannel);

  weltPtr<IZepLogObserver> observer;
  hr = QueryInterface(weltUuidOf<IZepLogObserver>(), reinterpret_cast<void**>(&observer));
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kNoObserver, hr);

  IZepLogWriter* newWriter = nullptr;
  hr = channel->Advise(observer, &newWriter);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, kCannotAdvise, hr);
  writer.Attach(newWriter);
}

void CZepLogClient::Detach() noexcept {
  if (!!channel) {
    weltPtr<IZepLogObserver> observer;
    if (SUCCEEDED(QueryInterface(weltUuidOf<IZepLogObserver>(), reinterpret_cast<void**>(&observer)))) {
      channel->Unadvise(observer);
    }
  }
  channel.Release();
  writer.Release();
}

void CZepLogClient::Send(BSTR message) {
  if (!IsEnabled() || !writer) return;
  writer->Write(message);
}

zepLogClient::zepLogClient(BSTR categoryName, BSTR levelName) {
  category = categoryName;
  level = levelName;
  const HRESULT hr = Register();
  if (FAILED(hr)) {
    // The channel may already hold the object; it must not outlive us there.
    if (!!client) client->Detach();
    ZEP_THROW_RESULT(zepRunTimeException, kCannotRegister, hr);
  }
}

zepLogClient::~zepLogClient() {
  if (!!client) client->Detach();
}

HRESULT zepLogClient::Register() {
  return ZEP_BOUNDARY([&] {
    weltObject<CZepLogClient>* created = nullptr;
    zepCreateInstance(&created);
    client.Attach(created);
    client->category = category;
    client->level = level;
    // An empty pointer means that the runtime has no manager: the client
    // stays silent until the component's start attaches it.
    weltPtr<IUnknown> manager;
    zepGetLoggingMgr(&manager);
    client->Attach(manager);
  });
}

bool zepLogClient::IsEnabled() const { return !!client && client->IsEnabled(); }
