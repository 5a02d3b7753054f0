// Result objects: the status rule, the growing message, completion, the
// interface map of a result object and the bare results of the runtime.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepResultImplementation.h"
#include "zep/zepUpdateResourceErrorResult.h"
#include "zep/zepRuntimeTesting.h"
#include "testSupport/traceCapture.h"

// Stands in for the audit log that the library's result object carries.
class ITestAudit : public IUnknown {
 public:
  // The only method of the audit interface; the result object's map answers ITestAudit through it.
  virtual HRESULT Clear() = 0;

 protected:
  // The protected destructor stops code from deleting through an ITestAudit pointer, so the
  // object's lifetime is left to AddRef and Release.
  ~ITestAudit() = default;
};
// The identifier that weltUuidOf<ITestAudit>() returns when the tests query the result object for
// its audit part.
WELT_DEFINE_INTERFACE_ID(ITestAudit, "4F1C8E20-6A3B-4D2C-9E7F-1B2A3C4D5E60");

class testAuditPart : public ITestAudit {
 public:
  // Always returns S_OK; the audit part exists only so that the map has a second base at its own
  // address.
  HRESULT Clear() override { return S_OK; }

 protected:
  ~testAuditPart() = default;
};

// Shaped as the library's update result: the object base, the result part,
// then an audit part; the result part also answers IUnknown.
class CTestResultObject : public weltNontrivialObjectBase<CComMultiThreadModel>,
                          public zepResultImplementation,
                          public testAuditPart {
 public:
  // Only the retrieval and audit interfaces are listed, so a query for IZepResult gets
  // E_NOINTERFACE, and the IUnknown returned by the audit part has the same address as the
  // retrieval part.
  WELT_INTERFACE_MAP_BEGIN(CTestResultObject)
    WELT_INTERFACE_ENTRY_PART(IZepResultRetrieval, zepResultImplementation)
    WELT_INTERFACE_ENTRY(ITestAudit)
  WELT_INTERFACE_MAP_END()
};

namespace {

// Each test makes a fresh object, so no status, message or signal carries over from an earlier
// case.
weltPtr<weltObject<CTestResultObject>> NewResult() {
  weltPtr<weltObject<CTestResultObject>> result;
  zepCreateInstance(&result);
  return result;
}

// Maps null to an empty string, because building a std::u16string from a null pointer is undefined
// behaviour.
std::u16string Text(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// The message as the caller reads it; "<null>" for no message.
std::u16string MessageOf(IZepResultRetrieval* result) {
  weltUnicodeString message;
  EXPECT_EQ(S_OK, result->GetMessage(&message));
  // A null string becomes "<null>", so a result with no message can be told apart from one whose
  // message is empty.
  return message.m_str == nullptr ? u"<null>" : Text(message.m_str);
}

// Release returns the count after its decrement, so this yields the count as it stood before the
// call: 1 goes to 2 on AddRef and back to 1.
uint32_t CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

int32_t StatusOf(IZepResultRetrieval* result) {
  // The sentinel is neither 0 nor a valid status, so an out value that GetStatus never wrote shows
  // up as a mismatch.
  int32_t status = -12345;
  EXPECT_EQ(S_OK, result->GetStatus(&status));
  return status;
}

TEST(ResultImplementation, NewResultHasNoStatusNoMessageAndNoSignal) {
  auto result = NewResult();
  EXPECT_EQ(0, StatusOf(result));
  EXPECT_EQ(u"<null>", MessageOf(result));
  EXPECT_EQ(S_OK, result->Wait(0));
}

TEST(ResultImplementation, StatusRisesOnlyByItsHundredsClass) {
  struct Step {
    int32_t code;
    int32_t after;
  };
  // A code counts only if its hundreds class is above the current one's. For example, 201 leaves
  // 200 in place, 403 leaves 404, 200 after 500 changes nothing, and 601 rises to 601. Codes below
  // 100, including -600, are dropped.
  const Step steps[] = {{99, 0},    {200, 200}, {201, 200}, {299, 200}, {404, 404}, {403, 404},
                        {500, 500}, {200, 500}, {-600, 500}, {503, 500}, {601, 601}};
  auto result = NewResult();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.code);
    EXPECT_EQ(S_OK, result->SetStatus(step.code));
    EXPECT_EQ(step.after, StatusOf(result));
  }
}

TEST(ResultImplementation, NegativeAndLowCodesAreNeverKept) {
  for (int32_t code : {-1, -200, 0, 1, 99}) {
    // A fresh object for each code, so an earlier, higher status cannot hide what this code does.
    auto result = NewResult();
    result->SetStatus(code);
    EXPECT_EQ(0, StatusOf(result)) << code;
  }
}

TEST(ResultImplementation, MessagesAreJoinedAsTheyAre) {
  auto result = NewResult();
  weltUnicodeString a, b, empty;
  a = "a\n";
  b = "b";
  empty = "";
  // Empty and null appends both leave the message null, not empty; only text with content starts a
  // message.
  EXPECT_EQ(S_OK, result->AppendMessage(empty.m_str));
  EXPECT_EQ(u"<null>", MessageOf(result));
  EXPECT_EQ(S_OK, result->AppendMessage(nullptr));
  EXPECT_EQ(u"<null>", MessageOf(result));
  EXPECT_EQ(S_OK, result->AppendMessage(a.m_str));
  EXPECT_EQ(S_OK, result->AppendMessage(empty.m_str));
  EXPECT_EQ(S_OK, result->AppendMessage(b.m_str));
  // Pieces are joined with no separator: "a\n", then nothing, then "b" give "a\nb".
  EXPECT_EQ(u"a\nb", MessageOf(result));
}

TEST(ResultImplementation, AppendsTextUpToItsFirstZeroUnit) {
  auto result = NewResult();
  // The array holds a, b, a zero unit, c, d. Getting back only "ab" shows that the text is read up
  // to its first zero unit.
  const char16_t text[] = u"ab\0cd";
  result->AppendMessage(const_cast<BSTR>(text));
  EXPECT_EQ(u"ab", MessageOf(result));
}

TEST(ResultImplementation, GettersRefuseNullOutPointers) {
  auto result = NewResult();
  EXPECT_EQ(E_POINTER, result->GetMessage(nullptr));
  EXPECT_EQ(E_POINTER, result->GetStatus(nullptr));
}

TEST(ResultImplementation, EachMessageCopyBelongsToTheCaller) {
  auto result = NewResult();
  weltUnicodeString text;
  text = "done";
  result->AppendMessage(text.m_str);
  weltUnicodeString first, second;
  result->GetMessage(&first);
  result->GetMessage(&second);
  // Different buffers with equal text: each GetMessage hands out a new copy, which the caller's
  // string then owns.
  EXPECT_NE(first.m_str, second.m_str);
  EXPECT_EQ(Text(first.m_str), Text(second.m_str));
}

TEST(ResultImplementation, SignalReleasesAWaiterOnAnotherThread) {
  auto result = NewResult();
  // Wait(-1) waits without limit. The test passes whether Signal runs before or after the thread
  // starts waiting, so a signal given early is not lost.
  std::thread waiter([&] { EXPECT_EQ(S_OK, result->Wait(-1)); });
  EXPECT_EQ(S_OK, result->Signal());
  waiter.join();
}

TEST(ResultObjectMap, PartsShareOneCount) {
  auto result = NewResult();
  weltPtr<IZepResultRetrieval> retrieval;
  weltPtr<ITestAudit> audit;
  weltPtr<IUnknown> unknown;
  ASSERT_EQ(S_OK, result->QueryInterface(weltUuidOf<IZepResultRetrieval>(), reinterpret_cast<void**>(&retrieval)));
  ASSERT_EQ(S_OK, result->QueryInterface(weltUuidOf<ITestAudit>(), reinterpret_cast<void**>(&audit)));
  ASSERT_EQ(S_OK, audit->QueryInterface(weltSystemIDs::IUnknown, reinterpret_cast<void**>(&unknown)));
  // The two parts sit at different addresses, yet IUnknown obtained through the audit part points
  // at the retrieval part.
  EXPECT_NE(static_cast<void*>(static_cast<IZepResultRetrieval*>(retrieval)),
            static_cast<void*>(static_cast<ITestAudit*>(audit)));
  EXPECT_EQ(static_cast<void*>(static_cast<IZepResultRetrieval*>(retrieval)),
            static_cast<void*>(static_cast<IUnknown*>(unknown)));
  // A reference taken through one part and dropped through the other moves one count: if AddRef
  // returns 5, Release returns 4.
  uint32_t added = audit->AddRef();
  EXPECT_EQ(added - 1, retrieval->Release());
}

TEST(ResultObjectMap, DoesNotAnswerTheWritingInterface) {
  auto result = NewResult();
  // The out pointer is seeded with a non-null marker, which shows that a refused query leaves it
  // as it was.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(E_NOINTERFACE, result->QueryInterface(weltUuidOf<IZepResult>(), &out));
  EXPECT_EQ(reinterpret_cast<void*>(0x1), out);
}

TEST(ErrorResult, CarriesStatusAndPrefixedMessage) {
  struct Case {
    int32_t status;
    const char* message;  // null: no message at all
    const char16_t* expected;
  };
  // The same prefix and a trailing newline wrap every message, so an empty message and a null one
  // both give just the prefix and a newline.
  const Case cases[] = {
      {402, "Not updatable", u"Exception occured during UpdateResource: Not updatable\n"},
      {200, "", u"Exception occured during UpdateResource: \n"},
      {500, nullptr, u"Exception occured during UpdateResource: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    weltUnicodeString message;
    message = c.message;
    weltPtr<IZepResultRetrieval> result;
    zepUpdateResourceErrorResult::MakeErrorResult(c.status, message.m_str, &result);
    ASSERT_FALSE(!result);
    EXPECT_EQ(c.status, StatusOf(result));
    EXPECT_EQ(c.expected, MessageOf(result));
    // A count of 1 means the caller's pointer holds the only reference.
    EXPECT_EQ(1u, CountOf(result));
    // Handed out complete: a caller that waits without limit returns.
    EXPECT_EQ(S_OK, result->Wait(-1));
  }
}

// A null out pointer makes no result and only leaves a trace line.
TEST(ErrorResult, NullOutPointerIsIgnored) {
  weltUnicodeString message;
  message = "ignored";
  TraceCapture trace;
  EXPECT_NO_THROW(zepUpdateResourceErrorResult::MakeErrorResult(500, message.m_str, nullptr));
  // One trace line, compared exactly as written, double space included.
  EXPECT_EQ(std::vector<std::string>{"zepUpdateResourceErrorResult::MakeErrorResult:  result retrieval pointer is "
                                     "NULL... ignoring call."},
            trace.Entries());
}

// The runtime cannot make the result object: the runtime's HRESULT is thrown
// and the out pointer keeps what it held.
TEST(ErrorResult, FailedCreationIsThrownAndLeavesTheOutPointer) {
  weltUnicodeString message;
  message = "lost";
  // A marker address that is never dereferenced, only compared after the failed call.
  IZepResultRetrieval* const untouched = reinterpret_cast<IZepResultRetrieval*>(0x10);
  IZepResultRetrieval* out = untouched;
  // Makes the runtime fail its result creation with this HRESULT until the switch is reset with
  // S_OK.
  zepRuntimeTest_FailResultCreation(E_OUTOFMEMORY);
  try {
    zepUpdateResourceErrorResult::MakeErrorResult(500, message.m_str, &out);
    ADD_FAILURE() << "no exception";
  } catch (zepRunTimeException& caught) {
    EXPECT_EQ(E_OUTOFMEMORY, caught.GetResult());
    EXPECT_STREQ("could not create a result object", caught.GetMessage(0));
  }
  // Reset as soon as the try block ends, so later creations, including the one below, succeed.
  zepRuntimeTest_FailResultCreation(S_OK);
  EXPECT_EQ(untouched, out);
  // The switch is off again.
  weltPtr<IZepResultRetrieval> made;
  zepUpdateResourceErrorResult::MakeErrorResult(500, message.m_str, &made);
  EXPECT_FALSE(!made);
}

}  // namespace
