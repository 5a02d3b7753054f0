// The authentication report provider's start and stop: restarts, a second
// start while it runs, and its maintenance thread across them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/reportsTesting.h"
#include "jix/CRadJixAuthReportProvider.h"
#include "jixFixture.h"
#include "testSupport/traceCapture.h"

namespace {

const char kReports[] = "<reports><report id='accepts' columns='Date=date,User-Name=user'/>"
                        "<report id='rejects' columns='Date=date'/></reports>";
const char kStopped[] = "Maintenance thread stopped\n";
const char kList[] = "<?xml version = \"1.0\"?><logs><log id=\"accepts\" enable=\"false\"/>"
                     "<log id=\"rejects\" enable=\"false\"/></logs>";

class AuthReportLifecycleTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    jixhostResetReportStates();
    provider = Create<CRadJixAuthReportProvider>();
    ASSERT_TRUE(!!provider);
    ASSERT_EQ(S_OK, provider.QueryInterface(&init));
    weltPtr<IZepAggregant> aggregant;
    ASSERT_EQ(S_OK, provider.QueryInterface(&aggregant));
    const weltPtr<IDomElement> root =
        StartedHostParse(JixComponent("resource_provider_uri='/reports/' service_interval='0'", kReports));
    ASSERT_EQ(S_OK, aggregant->put_InitializationXml(root));
  }

  void TearDown() override {
    init.Release();
    provider.Release();
    JixProviderTest::TearDown();
    jixhostResetReportStates();
  }

  HRESULT Start() {
    weltPtr<jixhostInitResponse> response;
    response.Attach(jixhostInitResponse::Create());
    return init->Start(host.Subsystem(), response);
  }

  HRESULT Stop() {
    weltPtr<jixhostInitResponse> response;
    response.Attach(jixhostInitResponse::Create());
    return init->Stop(host.Subsystem(), response);
  }

  weltPtr<IUnknown> provider;
  weltPtr<IZepInit> init;
};

// Start, Stop, Start, Stop, then the last release: each start lists every
// report once, and nothing is used after it was freed (the sanitizers watch).
TEST_F(AuthReportLifecycleTest, RestartsCleanly) {
  for (int round = 1; round <= 2; ++round) {
    ASSERT_EQ(S_OK, Start()) << round << LastHandled();
    EXPECT_EQ(kList, Get("/reports/")) << round;
    TraceCapture trace;
    ASSERT_EQ(S_OK, Stop()) << round << LastHandled();
    // Each stop finds a running thread and ends it in time.
    EXPECT_EQ(std::vector<std::string>{kStopped}, trace.Entries()) << round;
    EXPECT_TRUE(FAILED(host.Get("/reports/").hr)) << round;
  }
  init.Release();
  provider.Release();
  EXPECT_TRUE(zepRuntimeTest_HandledExceptions().empty()) << LastHandled();
}

// A second start while the provider runs is refused and leaves it as it
// was: still registered, its reports listed once, and it stops cleanly.
TEST_F(AuthReportLifecycleTest, SecondStartLeavesTheRunningProvider) {
  ASSERT_EQ(S_OK, Start()) << LastHandled();
  EXPECT_EQ(E_FAIL, Start());
  EXPECT_EQ(kList, Get("/reports/"));
  TraceCapture trace;
  ASSERT_EQ(S_OK, Stop()) << LastHandled();
  EXPECT_EQ(std::vector<std::string>{kStopped}, trace.Entries());
  ASSERT_EQ(S_OK, Start()) << LastHandled();
  EXPECT_EQ(kList, Get("/reports/"));
  ASSERT_EQ(S_OK, Stop()) << LastHandled();
}

// A start that fails after the thread was started (here: no response to
// complete through) leaves no thread behind, so the next start succeeds.
TEST_F(AuthReportLifecycleTest, FailedStartLeavesNoThread) {
  EXPECT_EQ(E_POINTER, init->Start(host.Subsystem(), nullptr));
  EXPECT_TRUE(FAILED(host.Get("/reports/").hr));
  ASSERT_EQ(S_OK, Start()) << LastHandled();
  EXPECT_EQ(kList, Get("/reports/"));
  ASSERT_EQ(S_OK, Stop()) << LastHandled();
}

}  // namespace
