// The host's logging manager stand-in: channels, observers, writers, the
// runtime's slot and the failure switches.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "host/hostLogging.h"
#include "host/loggingTesting.h"
#include "welt/weltPtr.h"
#include "zep/logging.h"
#include "zep/zepBstr.h"

namespace {

// Owns a BSTR made from an explicit length, so the text is not cut at a NUL, and frees it on
// destruction. Copying is deleted because two copies would free the same string.
class Bstr {
 public:
  explicit Bstr(const std::u16string& text)
      : p(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()))) {}
  ~Bstr() { SysFreeString(p); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return p; }

 private:
  BSTR p;
};

// Records what its channel tells it; counts its references so a test sees
// whether the channel still holds it.
class RecordingObserver final : public IZepLogObserver {
 public:
  HRESULT QueryInterface(const weltGuid& iid, void** ppv) override {
    if (iid == weltUuidOf<IUnknown>() || iid == weltUuidOf<IZepLogObserver>()) {
      *ppv = static_cast<IZepLogObserver*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The count never frees anything, because the observer lives on the test's stack. It starts at 1
  // for the test's own reference, so a value of 2 means the channel holds it.
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  // Records every switch in the order the channel sends them.
  HRESULT SetEnabled(VARIANT_BOOL enabled) override {
    told.push_back(enabled);
    return S_OK;
  }

  std::atomic<uint32_t> references{1};
  std::vector<VARIANT_BOOL> told;
};

weltPtr<IZepLogChannel> Channel(IZepLoggingMgr* manager, const std::u16string& category,
                                const std::u16string& level) {
  weltPtr<IZepLogChannel> channel;
  EXPECT_EQ(S_OK, manager->GetChannel(Bstr(category), Bstr(level), &channel));
  return channel;
}

class LoggingTest : public ::testing::Test {
 protected:
  // Each test gets its own manager. Attach adopts the returned reference without an extra AddRef.
  void SetUp() override { manager.Attach(jixhostLoggingTest::NewManager()); }

  weltPtr<IZepLoggingMgr> manager;
};

TEST(HostLoggingMgr, TheRuntimeHandsOutTheHostsManager) {
  weltPtr<IUnknown> installed;
  ASSERT_EQ(S_OK, zepGetLoggingMgr(&installed));
  weltPtr<IUnknown> host;
  ASSERT_EQ(S_OK, jixhostLoggingMgr()->QueryInterface(weltUuidOf<IUnknown>(), reinterpret_cast<void**>(&host)));
  EXPECT_EQ(static_cast<IUnknown*>(host), static_cast<IUnknown*>(installed));

  // Clearing the runtime's slot makes the getter answer S_FALSE. The host's manager is put back
  // straight after, so later tests find it installed.
  zepSetLoggingMgr(nullptr);
  weltPtr<IUnknown> none;
  EXPECT_EQ(S_FALSE, zepGetLoggingMgr(&none));
  EXPECT_TRUE(!none);
  zepSetLoggingMgr(jixhostLoggingMgr());
  weltPtr<IUnknown> again;
  ASSERT_EQ(S_OK, zepGetLoggingMgr(&again));
  EXPECT_EQ(static_cast<IUnknown*>(host), static_cast<IUnknown*>(again));
  EXPECT_EQ(E_POINTER, zepGetLoggingMgr(nullptr));
}

TEST_F(LoggingTest, EachCategoryAndLevelPairHasOneChannel) {
  // Channels are keyed on both category and level, compared with case. The same pair returns the
  // same object, and any difference gives a new one.
  weltPtr<IZepLogChannel> first = Channel(manager, u"Provider", u"Error");
  weltPtr<IZepLogChannel> same = Channel(manager, u"Provider", u"Error");
  weltPtr<IZepLogChannel> otherLevel = Channel(manager, u"Provider", u"Debug");
  weltPtr<IZepLogChannel> otherCase = Channel(manager, u"provider", u"Error");
  EXPECT_EQ(static_cast<IZepLogChannel*>(first), static_cast<IZepLogChannel*>(same));
  EXPECT_NE(static_cast<IZepLogChannel*>(first), static_cast<IZepLogChannel*>(otherLevel));
  EXPECT_NE(static_cast<IZepLogChannel*>(first), static_cast<IZepLogChannel*>(otherCase));

  weltPtr<IZepLogChannel> refused;
  EXPECT_EQ(E_INVALIDARG, manager->GetChannel(Bstr(u""), Bstr(u"Error"), &refused));
  EXPECT_EQ(E_INVALIDARG, manager->GetChannel(Bstr(u"Provider"), nullptr, &refused));
  EXPECT_TRUE(!refused);
  EXPECT_EQ(E_POINTER, manager->GetChannel(Bstr(u"Provider"), Bstr(u"Error"), nullptr));
}

TEST_F(LoggingTest, ObserversAreHeldFromAdviseToUnadviseAndToldEverySwitch) {
  weltPtr<IZepLogChannel> channel = Channel(manager, u"Configuration", u"Error");
  RecordingObserver observer, bystander;
  weltPtr<IZepLogWriter> writer, otherWriter;
  // Advise hands back a writer and takes one reference on the observer, which brings the count to
  // 2.
  ASSERT_EQ(S_OK, channel->Advise(&observer, &writer));
  EXPECT_FALSE(!writer);
  EXPECT_EQ(2u, observer.references.load());
  EXPECT_EQ(1u, jixhostLoggingTest::ObserverCount("Configuration", "Error", manager));
  weltPtr<IZepLogChannel> elsewhere = Channel(manager, u"Configuration", u"Debug");
  ASSERT_EQ(S_OK, elsewhere->Advise(&bystander, &otherWriter));

  // Switched through the manager's own operation and through the test hook;
  // only the channel's own observers hear of it.
  ASSERT_EQ(S_OK, manager->SetChannelEnabled(Bstr(u"Configuration"), Bstr(u"Error"), VARIANT_FALSE));
  jixhostLoggingTest::SetEnabled("Configuration", "Error", true, manager);
  // The observer hears TRUE at Advise, FALSE from the manager's switch, then TRUE from the hook.
  // The bystander only heard its own Advise, because switches are per channel.
  EXPECT_EQ((std::vector<VARIANT_BOOL>{VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE}), observer.told);
  EXPECT_EQ((std::vector<VARIANT_BOOL>{VARIANT_TRUE}), bystander.told);

  EXPECT_EQ(S_OK, channel->Unadvise(&observer));
  EXPECT_EQ(1u, observer.references.load());
  EXPECT_EQ(0u, jixhostLoggingTest::ObserverCount("Configuration", "Error", manager));
  // Unadvise drops the channel's reference to 1. A second Unadvise finds nothing and answers
  // S_FALSE, and later switches no longer reach the observer.
  EXPECT_EQ(S_FALSE, channel->Unadvise(&observer));
  jixhostLoggingTest::SetEnabled("Configuration", "Error", false, manager);
  EXPECT_EQ(3u, observer.told.size());

  // A channel switched off before Advise says so at once.
  RecordingObserver late;
  weltPtr<IZepLogWriter> lateWriter;
  ASSERT_EQ(S_OK, channel->Advise(&late, &lateWriter));
  // The channel was switched off just before, so the new observer's first and only call is FALSE.
  EXPECT_EQ((std::vector<VARIANT_BOOL>{VARIANT_FALSE}), late.told);
  EXPECT_EQ(S_OK, channel->Unadvise(&late));
  EXPECT_EQ(S_OK, elsewhere->Unadvise(&bystander));
  EXPECT_EQ(E_POINTER, channel->Advise(nullptr, &lateWriter));
}

TEST_F(LoggingTest, WritersKeepEveryMessageInOrderWithItsChannel) {
  RecordingObserver observer;
  weltPtr<IZepLogWriter> error, debug;
  weltPtr<IZepLogChannel> errors = Channel(manager, u"Provider", u"Error");
  weltPtr<IZepLogChannel> debugs = Channel(manager, u"Provider", u"Debug");
  ASSERT_EQ(S_OK, errors->Advise(&observer, &error));
  ASSERT_EQ(S_OK, debugs->Advise(&observer, &debug));

  // Messages are kept in write order for the whole manager, each with the category and level of
  // its channel. A null write is kept as an empty text, and text is held both as UTF-8 and as the
  // original UTF-16 units.
  ASSERT_EQ(S_OK, error->Write(Bstr(u"first\n")));
  ASSERT_EQ(S_OK, debug->Write(Bstr(u"caf\u00E9 \U0001F600")));
  ASSERT_EQ(S_OK, error->Write(nullptr));
  std::vector<jixhostLoggingTest::Message> kept = jixhostLoggingTest::Messages(manager);
  ASSERT_EQ(3u, kept.size());
  EXPECT_EQ("Provider", kept[0].category);
  EXPECT_EQ("Error", kept[0].level);
  EXPECT_EQ("first\n", kept[0].text);
  EXPECT_EQ("Debug", kept[1].level);
  EXPECT_EQ("caf\xC3\xA9 \xF0\x9F\x98\x80", kept[1].text);
  EXPECT_EQ(u"caf\u00E9 \U0001F600", kept[1].units);
  EXPECT_EQ("", kept[2].text);

  // Managers keep their messages apart.
  for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages(nullptr))
    EXPECT_NE("first\n", message.text);
  jixhostLoggingTest::ClearMessages(manager);
  EXPECT_TRUE(jixhostLoggingTest::Messages(manager).empty());
  EXPECT_EQ(S_OK, errors->Unadvise(&observer));
  EXPECT_EQ(S_OK, debugs->Unadvise(&observer));
}

TEST_F(LoggingTest, SwitchesMakeEachOperationFailUntilReset) {
  constexpr HRESULT kRefused = static_cast<HRESULT>(0x80041234u);
  RecordingObserver observer;
  weltPtr<IZepLogChannel> channel = Channel(manager, u"System", u"Warning");

  // Each failure switch makes its own operation return the given code until Reset.
  jixhostLoggingTest::FailGetChannel(kRefused, manager);
  weltPtr<IZepLogChannel> refused;
  EXPECT_EQ(kRefused, manager->GetChannel(Bstr(u"System"), Bstr(u"Warning"), &refused));
  EXPECT_TRUE(!refused);

  jixhostLoggingTest::FailAdvise(kRefused, manager);
  weltPtr<IZepLogWriter> writer;
  EXPECT_EQ(kRefused, channel->Advise(&observer, &writer));
  EXPECT_TRUE(!writer);
  // A refused Advise takes no reference on the observer and sends it nothing.
  EXPECT_EQ(1u, observer.references.load());
  EXPECT_TRUE(observer.told.empty());

  jixhostLoggingTest::Reset(manager);
  ASSERT_EQ(S_OK, channel->Advise(&observer, &writer));
  jixhostLoggingTest::FailWrite(kRefused, manager);
  EXPECT_EQ(kRefused, writer->Write(Bstr(u"lost")));
  EXPECT_TRUE(jixhostLoggingTest::Messages(manager).empty());

  // Reset also switches every channel back on and tells its observers.
  jixhostLoggingTest::SetEnabled("System", "Warning", false, manager);
  jixhostLoggingTest::Reset(manager);
  // TRUE comes from Advise, FALSE from the switch-off, and TRUE from Reset switching the channel
  // back on. The earlier Reset sent nothing, because the observer was not advised then.
  EXPECT_EQ((std::vector<VARIANT_BOOL>{VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE}), observer.told);
  EXPECT_EQ(S_OK, writer->Write(Bstr(u"kept")));
  ASSERT_EQ(1u, jixhostLoggingTest::Messages(manager).size());
  EXPECT_EQ(S_OK, channel->Unadvise(&observer));
}

TEST_F(LoggingTest, AWriterOutlivesItsManager) {
  RecordingObserver observer;
  weltPtr<IZepLogWriter> writer;
  {
    // The channel is dropped and the observer unadvised before the manager goes. The writer handed
    // out by Advise is the last thing left.
    weltPtr<IZepLogChannel> channel = Channel(manager, u"XTL", u"Detail");
    ASSERT_EQ(S_OK, channel->Advise(&observer, &writer));
    ASSERT_EQ(S_OK, channel->Unadvise(&observer));
  }
  manager.Release();
  // The writer still accepts text after its manager is released, and the observer's count shows
  // nothing is still held on it.
  EXPECT_EQ(S_OK, writer->Write(Bstr(u"after")));
  EXPECT_EQ(1u, observer.references.load());
}

}  // namespace
