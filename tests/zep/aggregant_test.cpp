// Aggregation links, the initialisation XML and component start and stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/jixhostObjects.h"
#include "testProvider.h"
#include "zep/zepRuntimeTesting.h"

namespace {

// A provider made the way the host makes one: through its class factory,
// with the given outer object, asked for IZepInit.
weltPtr<IZepInit> MakeProvider(IUnknown* outer = nullptr) {
  weltPtr<IClassFactory> factory;
  factory.Attach(CreateClassFactory<CTestProvider>());
  EXPECT_TRUE(factory != nullptr);
  weltPtr<IZepInit> init;
  // The EXPECT checks flag a failed creation, but the helper still returns, handing back whatever
  // init holds, so a later use of it fails inside the test that called it.
  EXPECT_EQ(S_OK, factory->CreateInstance(outer, weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&init)));
  return init;
}

// Asks the same provider for IZepAggregant, which carries the aggregation link setters and getters
// and the initialisation XML setter.
weltPtr<IZepAggregant> AggregantOf(IZepInit* init) {
  weltPtr<IZepAggregant> aggregant;
  EXPECT_EQ(S_OK, init->QueryInterface(weltUuidOf<IZepAggregant>(), reinterpret_cast<void**>(&aggregant)));
  return aggregant;
}

// Checks only the newest handled report; with no reports at all it answers false, so a case that
// expects a report fails when nothing was handled.
bool LastReportMentions(const std::string& text) {
  std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  return !reports.empty() && reports.back().find(text) != std::string::npos;
}

// Each test starts with the runtime's report list empty and with a new host and response, so
// response counts begin at zero.
class ComponentStart : public ::testing::Test {
 protected:
  void SetUp() override {
    zepRuntimeTest_ClearHandledExceptions();
    host.Attach(jixhostSubsystem::Create());
    response.Attach(jixhostInitResponse::Create());
  }

  weltPtr<jixhostSubsystem> host;
  weltPtr<jixhostInitResponse> response;
};

// The counts after Start and again after Stop show each operation makes exactly one response of
// its own kind and none of the other.
TEST_F(ComponentStart, DefaultHooksCompleteOnceThroughTheResponse) {
  weltPtr<IZepInit> init = MakeProvider();
  EXPECT_EQ(S_OK, init->Start(host, response));
  EXPECT_EQ(1, response->StartResponses());
  EXPECT_EQ(0, response->StopResponses());
  EXPECT_EQ(S_OK, init->Stop(host, response));
  EXPECT_EQ(1, response->StartResponses());
  EXPECT_EQ(1, response->StopResponses());
}

// The arguments 7 and -1 are arbitrary; neither call may touch a response or leave a handled
// report.
TEST_F(ComponentStart, SuspendAndResumeDoNothing) {
  weltPtr<IZepInit> init = MakeProvider();
  EXPECT_EQ(S_OK, init->Suspend(7));
  EXPECT_EQ(S_OK, init->Resume(-1));
  EXPECT_EQ(0, response->StartResponses() + response->StopResponses());
  EXPECT_TRUE(zepRuntimeTest_HandledExceptions().empty());
}

// How a start or stop ends, for both operations.
struct CompletionCase {
  const char* name;
  // True runs Stop and sets the provider's stopWork hook; false runs Start and sets startWork.
  bool stop;
  // When true, null is passed in place of the response, so the response's counts must stay at
  // zero.
  bool nullResponse;
  bool hookThrows;          // the hook's work throws zepRangeException
  HRESULT responseResult;   // what the host's response answers
  HRESULT expected;
  // The sum of the start and stop responses the response records.
  int expectedResponses;
  const char* reported;     // a text of the handled exception, or null
};

// Worked rows: a throwing hook answers E_INVALIDARG, the default result of zepRangeException, and
// makes no response; a response answering S_FALSE still gives S_OK with one response; E_FAIL and
// E_ACCESSDENIED from the response are passed on, and only E_FAIL is also reported.
TEST_F(ComponentStart, CompletionOutcomes) {
  const CompletionCase cases[] = {
      {"start, null response", false, true, false, S_OK, E_POINTER, 0,
       "must have non-NULL IZepInitResponse to complete the Start of a component"},
      {"stop, null response", true, true, false, S_OK, E_POINTER, 0,
       "must have non-NULL IZepInitResponse to complete the Stop of a component"},
      {"start, hook throws", false, false, true, S_OK, E_INVALIDARG, 0, "zepRangeException"},
      {"stop, hook throws", true, false, true, S_OK, E_INVALIDARG, 0, "zepRangeException"},
      {"start, response fails", false, false, false, E_FAIL, E_FAIL, 1,
       "error return from IZepInitResponse::StartResponse"},
      {"stop, response fails", true, false, false, E_FAIL, E_FAIL, 1,
       "error return from IZepInitResponse::StopResponse"},
      {"start, response denies", false, false, false, E_ACCESSDENIED, E_ACCESSDENIED, 1, nullptr},
      {"start, response answers a success code", false, false, false, S_FALSE, S_OK, 1, nullptr},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per row keeps LastReportMentions from seeing the report of an earlier row.
    zepRuntimeTest_ClearHandledExceptions();
    weltPtr<jixhostInitResponse> fresh;
    fresh.Attach(jixhostInitResponse::Create());
    // The same value goes to both the start and the stop answer, so one table field serves both
    // operations.
    fresh->SetResults(c.responseResult, c.responseResult);
    weltPtr<IZepInit> init = MakeProvider();
    // The hook stays empty unless the row throws; each row builds its own provider, so no hook set
    // by an earlier row carries over.
    std::function<void(IZepSubsystem*)> work;
    if (c.hookThrows) work = [](IZepSubsystem*) { ZEP_THROW(zepRangeException, "value out of range"); };
    (c.stop ? TestProviderOf(init)->stopWork : TestProviderOf(init)->startWork) = work;

    IZepInitResponse* target = c.nullResponse ? nullptr : static_cast<IZepInitResponse*>(fresh);
    HRESULT hr = c.stop ? init->Stop(host, target) : init->Start(host, target);
    EXPECT_EQ(c.expected, hr);
    EXPECT_EQ(c.expectedResponses, fresh->StartResponses() + fresh->StopResponses());
    if (c.reported != nullptr) {
      EXPECT_TRUE(LastReportMentions(c.reported));
      // Every handled report must also carry the record that the boundary adds when it catches the
      // throw.
      EXPECT_TRUE(LastReportMentions("Exception Handled"));
    }
  }
}

// The hook's work runs before the null response is refused: it gets the host that was passed to
// Start, and it runs once even though Start answers E_POINTER.
TEST_F(ComponentStart, NullResponseStillRunsTheHooksWork) {
  weltPtr<IZepInit> init = MakeProvider();
  int worked = 0;
  TestProviderOf(init)->startWork = [&](IZepSubsystem* given) {
    EXPECT_EQ(static_cast<IZepSubsystem*>(host), given);
    ++worked;
  };
  EXPECT_EQ(E_POINTER, init->Start(host, nullptr));
  EXPECT_EQ(1, worked);
}

// next starts as a non-null value, so the test shows that get_NextInit writes null instead of
// leaving it as it was.
TEST(NextInit, WithoutInnerObjectAnswersNull) {
  weltPtr<IZepInit> init = MakeProvider();
  IZepInit* next = reinterpret_cast<IZepInit*>(0x1);
  EXPECT_EQ(S_OK, init->get_NextInit(0, &next));
  EXPECT_EQ(nullptr, next);
}

TEST(NextInit, NullOutPointer) {
  weltPtr<IZepInit> init = MakeProvider();
  EXPECT_EQ(E_POINTER, init->get_NextInit(0, nullptr));
}

TEST(NextInit, InnerProviderAnswersItsOwnIZepInit) {
  weltPtr<IZepInit> outerInit = MakeProvider();
  weltPtr<IZepInit> innerInit = MakeProvider();
  // The outer provider adopts a reference of its own to the inner one.
  innerInit->AddRef();
  EXPECT_EQ(S_OK, AggregantOf(outerInit)->put_NextInnerUnknown(innerInit));
  // Taken after the link is set, so the check below sees exactly the one reference that
  // get_NextInit hands out.
  uint32_t before = CountOf(innerInit);

  weltPtr<IZepInit> next;
  EXPECT_EQ(S_OK, outerInit->get_NextInit(0, &next));
  EXPECT_EQ(static_cast<IZepInit*>(innerInit), static_cast<IZepInit*>(next));
  EXPECT_EQ(before + 1, CountOf(innerInit));
}

// testInner answers every QueryInterface with the result it was built with; E_NOINTERFACE means
// there is no next init and gives S_OK, while any other failure is passed on, with next cleared in
// every case.
TEST(NextInit, InnerObjectAnswers) {
  struct Case {
    HRESULT innerAnswer;
    HRESULT expected;
  };
  const Case cases[] = {
      {E_NOINTERFACE, S_OK},  // refuses IZepInit: no next init
      {E_FAIL, E_FAIL},       // a broken QueryInterface passes its result on
      {E_ACCESSDENIED, E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    testInner inner(c.innerAnswer);
    {
      weltPtr<IZepInit> init = MakeProvider();
      // This reference is handed over to the provider, which adopts it.
      inner.AddRef();
      AggregantOf(init)->put_NextInnerUnknown(&inner);
      IZepInit* next = reinterpret_cast<IZepInit*>(0x1);
      EXPECT_EQ(c.expected, init->get_NextInit(0, &next));
      EXPECT_EQ(nullptr, next);
    }
    // Once the provider is gone the count is back at 1: the provider released the reference it
    // adopted, and the failed queries left none behind.
    EXPECT_EQ(1, inner.count.load());
  }
}

// The outer link is stored without a reference, so nextOuter stays at 1; the inner link adopts the
// reference handed over, so nextInner is at 2; neither getter adds one.
TEST(Aggregation, LinksAreStoredAndReadBackWithoutReferences) {
  testInner nextOuter(E_NOINTERFACE);
  testInner nextInner(E_NOINTERFACE);
  weltPtr<IZepInit> init = MakeProvider();
  weltPtr<IZepAggregant> aggregant = AggregantOf(init);

  // The sentinel shows that the getters write null before any link is set.
  IUnknown* read = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(S_OK, aggregant->get_NextOuterUnknown(&read));
  EXPECT_EQ(nullptr, read);
  EXPECT_EQ(S_OK, aggregant->get_NextInnerUnknown(&read));
  EXPECT_EQ(nullptr, read);

  EXPECT_EQ(S_OK, aggregant->put_NextOuterUnknown(&nextOuter));
  nextInner.AddRef();  // handed over to the provider
  EXPECT_EQ(S_OK, aggregant->put_NextInnerUnknown(&nextInner));
  EXPECT_EQ(S_OK, aggregant->get_NextOuterUnknown(&read));
  EXPECT_EQ(&nextOuter, read);
  EXPECT_EQ(S_OK, aggregant->get_NextInnerUnknown(&read));
  EXPECT_EQ(&nextInner, read);
  EXPECT_EQ(1, nextOuter.count.load());
  EXPECT_EQ(2, nextInner.count.load());
}

TEST(Aggregation, GettersAnswerNullOutPointerWithEPointer) {
  weltPtr<IZepInit> init = MakeProvider();
  weltPtr<IZepAggregant> aggregant = AggregantOf(init);
  EXPECT_EQ(E_POINTER, aggregant->get_OuterUnknown(nullptr));
  EXPECT_EQ(E_POINTER, aggregant->get_NextOuterUnknown(nullptr));
  EXPECT_EQ(E_POINTER, aggregant->get_NextInnerUnknown(nullptr));
}

// Without an outer object the answer is null; with one, the factory's outer object comes back, and
// its count stays at 1 because no reference is taken.
TEST(Aggregation, OuterUnknownIsTheFactorysCallerWithoutAReference) {
  IUnknown* read = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(S_OK, AggregantOf(MakeProvider())->get_OuterUnknown(&read));
  EXPECT_EQ(nullptr, read);

  testInner outer(E_NOINTERFACE);
  weltPtr<IZepInit> init = MakeProvider(&outer);
  EXPECT_EQ(S_OK, AggregantOf(init)->get_OuterUnknown(&read));
  EXPECT_EQ(&outer, read);
  EXPECT_EQ(1, outer.count.load());
}

// The provider does not know ITestNobody, so it asks the inner object exactly once and passes on
// its refusal; out keeps its sentinel and the provider's count does not change.
TEST(Aggregation, UnknownInterfacesFallBackToTheInnerObject) {
  testInner inner(E_NOINTERFACE);
  weltPtr<IZepInit> init = MakeProvider();
  inner.AddRef();
  AggregantOf(init)->put_NextInnerUnknown(&inner);
  uint32_t count = CountOf(init);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(E_NOINTERFACE, init->QueryInterface(weltUuidOf<ITestNobody>(), &out));
  EXPECT_EQ(1, inner.queries.load());
  EXPECT_EQ(reinterpret_cast<void*>(0x1), out);
  EXPECT_EQ(count, CountOf(init));
}

// The static counter shows the provider was destroyed when init went out of scope, and the inner
// count falling from 2 to 1 shows that exactly one reference was released.
TEST(Aggregation, DestructionReleasesTheInnerObjectOnce) {
  testInner inner(E_NOINTERFACE);
  int destroyedBefore = CTestProvider::Destroyed();
  {
    weltPtr<IZepInit> init = MakeProvider();
    inner.AddRef();
    AggregantOf(init)->put_NextInnerUnknown(&inner);
    EXPECT_EQ(2, inner.count.load());
  }
  EXPECT_EQ(destroyedBefore + 1, CTestProvider::Destroyed());
  EXPECT_EQ(1, inner.count.load());
}

// The provider keeps the very document it was given; once xmlWork throws
// zepUnexpectedCallException, the setter answers that class's default result, E_ACCESSDENIED, and
// reports its message, whatever XML is passed.
TEST(InitializationXml, ReachesTheHookUnchanged) {
  zepRuntimeTest_ClearHandledExceptions();
  weltPtr<IZepInit> init = MakeProvider();
  weltPtr<IZepAggregant> aggregant = AggregantOf(init);
  weltPtr<IDomDocument> xml = ParseXml("<component><init/></component>");
  ASSERT_FALSE(!xml);
  EXPECT_EQ(S_OK, aggregant->put_InitializationXml(xml));
  EXPECT_EQ(static_cast<IDomNode*>(xml), static_cast<IDomNode*>(TestProviderOf(init)->keptXml));

  TestProviderOf(init)->xmlWork = [] { ZEP_THROW(zepUnexpectedCallException, "not now"); };
  EXPECT_EQ(E_ACCESSDENIED, aggregant->put_InitializationXml(nullptr));
  EXPECT_TRUE(LastReportMentions("not now"));
}

}  // namespace
