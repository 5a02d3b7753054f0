// The exception family: construction, throwing, handling levels, results and
// the text form that handlers pass to the runtime.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "testSupport/traceCapture.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepInitImplementation.h"
#include "zep/zepRuntime.h"
#include "zep/zepRuntimeTesting.h"
#include "zep/zepTrace.h"

namespace {

// These checks fix the class tree at compile time: a run-time branch and a logical branch under
// zepException, with subclasses under each.
static_assert(std::is_base_of_v<zepException, zepRunTimeException>);
static_assert(std::is_base_of_v<zepRunTimeException, zepSystemException>);
static_assert(std::is_base_of_v<zepSystemException, zepResourceException>);
static_assert(std::is_base_of_v<zepResourceException, zepOutOfMemoryException>);
static_assert(std::is_base_of_v<zepResourceException, zepUnavailableResourceException>);
static_assert(std::is_base_of_v<zepRunTimeException, zepRangeException>);
static_assert(std::is_base_of_v<zepRunTimeException, zepObjectModelException>);
static_assert(std::is_base_of_v<zepObjectModelException, zepNoSuchClassException>);
static_assert(std::is_base_of_v<zepException, zepLogicalException>);
static_assert(std::is_base_of_v<zepLogicalException, zepSequenceException>);
static_assert(std::is_base_of_v<zepSequenceException, zepUnexpectedCallException>);
static_assert(std::is_base_of_v<zepSequenceException, zepTargetDoesNotExistException>);
static_assert(std::is_base_of_v<zepLogicalException, zepUnimplementedException>);
static_assert(std::is_base_of_v<zepLogicalException, zepUnsupportedPlatformException>);
// The two branches stay apart, so a catch of zepRunTimeException never takes a logical exception.
static_assert(!std::is_base_of_v<zepRunTimeException, zepLogicalException>);

// The line that the report text puts between one record and the next.
const char kSeparator[] =
    "  -----------------------------------------------------------------------------\n";

template <class E>
std::function<void()> Thrower(HRESULT hr) {
  return [hr] {
    E exception("thrown");
    exception.SetResult(hr);
    exception.Throw(40, "reader");
  };
}

class ExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override { zepRuntimeTest_ClearHandledExceptions(); }
};

// For each class, GetResult answers the stored E_FAIL while GetDefaultResult answers the class's
// own code; level 0 means the throw record is the only record.
TEST_F(ExceptionTest, EachClassNamesItselfAndAnswersItsDefaultResult) {
  struct Row {
    std::function<void()> raise;
    const char* typeName;
    HRESULT defaultResult;
  };
  const Row rows[] = {
      {Thrower<zepException>(E_FAIL), "zepException", E_FAIL},
      {Thrower<zepRunTimeException>(E_FAIL), "zepRunTimeException", E_FAIL},
      {Thrower<zepSystemException>(E_FAIL), "zepSystemException", E_FAIL},
      {Thrower<zepResourceException>(E_FAIL), "zepResourceException", E_FAIL},
      {Thrower<zepOutOfMemoryException>(E_FAIL), "zepOutOfMemoryException", E_OUTOFMEMORY},
      {Thrower<zepUnavailableResourceException>(E_FAIL), "zepUnavailableResourceException", E_FAIL},
      {Thrower<zepRangeException>(E_FAIL), "zepRangeException", E_INVALIDARG},
      {Thrower<zepObjectModelException>(E_FAIL), "zepObjectModelException", E_FAIL},
      {Thrower<zepNoSuchClassException>(E_FAIL), "zepNoSuchClassException", REGDB_E_CLASSNOTREG},
      {Thrower<zepLogicalException>(E_FAIL), "zepLogicalException", E_FAIL},
      {Thrower<zepSequenceException>(E_FAIL), "zepSequenceException", E_FAIL},
      {Thrower<zepUnexpectedCallException>(E_FAIL), "zepUnexpectedCallException", E_ACCESSDENIED},
      {Thrower<zepTargetDoesNotExistException>(E_FAIL), "zepTargetDoesNotExistException", E_POINTER},
      {Thrower<zepUnimplementedException>(E_FAIL), "zepUnimplementedException", CO_E_NOT_SUPPORTED},
      {Thrower<zepUnsupportedPlatformException>(E_FAIL), "zepUnsupportedPlatformException", CO_E_NOT_SUPPORTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typeName);
    try {
      row.raise();
      FAIL() << "nothing thrown";
    } catch (zepException& caught) {
      EXPECT_STREQ(row.typeName, caught.GetTypeName());
      EXPECT_EQ(row.defaultResult, caught.GetDefaultResult());
      EXPECT_EQ(E_FAIL, caught.GetResult());
      EXPECT_EQ(0, caught.GetLevel());
      EXPECT_EQ(40, caught.GetLine(0));
      EXPECT_STREQ("reader", caught.GetFile(0));
      EXPECT_STREQ("thrown", caught.GetMessage(0));
    }
  }
}

TEST_F(ExceptionTest, ConstructionLeavesTheUnthrownPlaceholder) {
  zepRangeException exception("value out of range");
  EXPECT_EQ(E_FAIL, exception.GetResult());
  EXPECT_EQ(0, exception.GetLevel());
  EXPECT_EQ(0, exception.GetLine(0));
  EXPECT_STREQ("<exception was never thrown>", exception.GetFile(0));
  EXPECT_STREQ("value out of range", exception.GetMessage(0));
}

// ZEP_THROW records the line and file where the macro is used, which is why line is set to the
// line just below; ZEP_THROW_RESULT also stores the given result.
TEST_F(ExceptionTest, ThrowMacroRecordsTheSiteAndThrowsTheClass) {
  int line = 0;
  try {
    line = __LINE__ + 1;
    ZEP_THROW(zepUnexpectedCallException, "wrong state");
  } catch (zepUnexpectedCallException& caught) {
    EXPECT_EQ(line, caught.GetLine(0));
    EXPECT_STREQ(__FILE__, caught.GetFile(0));
  }
  try {
    ZEP_THROW_RESULT(zepRunTimeException, "callee failed", E_NOINTERFACE);
  } catch (zepRunTimeException& caught) {
    EXPECT_EQ(E_NOINTERFACE, caught.GetResult());
    EXPECT_STREQ("callee failed", caught.GetMessage(0));
  }
}

// Whatever folder the project was built in, the texts name the files as
// they stand in the project: the library's sources, its headers, and these
// tests.
TEST_F(ExceptionTest, SourceFilesAreNamedFromTheProjectRoot) {
  // Called with null, CompleteStart throws from inside the library, so this checks a file name
  // recorded in the library's own source.
  try {
    zepInitImplementation::CompleteStart(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (zepException& caught) {
    EXPECT_STREQ("src/zep/zepInitImplementation.cpp", caught.GetFile(0));
  }
  try {
    ZEP_THROW(zepRangeException, "here");
  } catch (zepException& caught) {
    EXPECT_STREQ("tests/zep/exception_test.cpp", caught.GetFile(0));
  }
  // TraceCapture collects what zepTrace prints while it is in scope; here the trace prints
  // __FILE__, which must also come out relative to the project.
  std::string report;
  {
    TraceCapture trace;
    zepTrace("%s", __FILE__);
    report = trace.Text();
  }
  EXPECT_EQ("tests/zep/exception_test.cpp", report);
}

// The copy has the same type name, stored result, level and every record, including the level 1
// record added by zepAddLevel.
TEST_F(ExceptionTest, CopyKeepsEveryRecord) {
  zepRangeException original("first");
  original.SetResult(E_POINTER);
  original.SetLine(7, 0);
  zepAddLevel(original, "handler", 9, "second");
  zepRangeException copy(original);
  EXPECT_STREQ("zepRangeException", copy.GetTypeName());
  EXPECT_EQ(E_POINTER, copy.GetResult());
  EXPECT_EQ(1, copy.GetLevel());
  EXPECT_EQ(7, copy.GetLine(0));
  EXPECT_STREQ("first", copy.GetMessage(0));
  EXPECT_STREQ("handler", copy.GetFile(1));
  EXPECT_EQ(9, copy.GetLine(1));
  EXPECT_STREQ("second", copy.GetMessage(1));
}

// A 500-character message is cut to 319 characters and a 100-character file to 79; setting a short
// message afterwards replaces the whole cut text.
TEST_F(ExceptionTest, LongTextsAreCutAndStayTerminated) {
  const std::string message(500, 'm');
  const std::string file(100, 'f');
  zepException exception(message.c_str());
  exception.SetFile(file.c_str(), 0);
  EXPECT_EQ(std::string(319, 'm'), exception.GetMessage(0));
  EXPECT_EQ(std::string(79, 'f'), exception.GetFile(0));
  exception.SetMessage(0, "short");
  EXPECT_STREQ("short", exception.GetMessage(0));
}

// The boundary catches the throw, adds a level 1 record with its own file and line and "Exception
// Handled", reports once, and answers E_INVALIDARG because nothing but the constructed E_FAIL was
// stored; the HRESULT is printed as eight hex digits.
TEST_F(ExceptionTest, CaughtOnceReadsAsTwoRecordsWithOneSeparator) {
  HRESULT hr = zepInterfaceBoundary("provider", 312, []() -> HRESULT {
    zepRangeException("value out of range").Throw(40, "reader");
  });
  EXPECT_EQ(E_INVALIDARG, hr);
  const std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(std::string("Exception: zepRangeException  (HRESULT: 80070057)\n"
                        "  (0) from: reader:40\n"
                        "  message: value out of range\n") +
                kSeparator +
                "  (1) from: provider:312\n"
                "  message: Exception Handled\n",
            reports[0]);
}

// The formatted text includes exactly one terminating NUL inside the std::string, and an exception
// that was never thrown shows "<synthetic exception>" in place of a "from:" line.
TEST_F(ExceptionTest, FormattedTextEndsWithOneNul) {
  zepException exception("m");
  const std::string text = zepFormatException(exception);
  EXPECT_EQ(std::string("Exception: zepException  (HRESULT: 80004005)\n"
                        "  (0) <synthetic exception>\n"
                        "  message: m\n") +
                '\0',
            text);
  EXPECT_EQ('\0', text.back());
}

// Reporting an exception that was never thrown hides its placeholder file but still appends the
// reporting handler's record.
TEST_F(ExceptionTest, SyntheticExceptionHidesThePlaceholderFile) {
  zepUnimplementedException exception("method not implemented");
  zepReportException(exception, "handler", 5);
  const std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(std::string("Exception: zepUnimplementedException  (HRESULT: 80004021)\n"
                        "  (0) <synthetic exception>\n"
                        "  message: method not implemented\n") +
                kSeparator +
                "  (1) from: handler:5\n"
                "  message: Exception Handled\n",
            reports[0]);
}

// Checked row by row: a stored failure other than E_FAIL wins (E_POINTER, REGDB_E_CLASSNOTREG),
// while E_FAIL and success codes such as S_OK and S_FALSE give way to the class default.
TEST_F(ExceptionTest, BoundaryAnswersTheStoredOrDefaultResult) {
  struct Row {
    const char* name;
    std::function<void()> raise;
    HRESULT expected;
    const char* printed;
  };
  const Row rows[] = {
      {"range without result", Thrower<zepRangeException>(E_FAIL), E_INVALIDARG, "80070057"},
      {"range with E_POINTER", Thrower<zepRangeException>(E_POINTER), E_POINTER, "80004003"},
      {"out of memory", Thrower<zepOutOfMemoryException>(E_FAIL), E_OUTOFMEMORY, "8007000e"},
      {"run-time with callee result", Thrower<zepRunTimeException>(REGDB_E_CLASSNOTREG), REGDB_E_CLASSNOTREG,
       "80040154"},
      // A stored success code must not turn a failure into success.
      {"base with S_OK", Thrower<zepException>(S_OK), E_FAIL, "80004005"},
      {"range with S_FALSE", Thrower<zepRangeException>(S_FALSE), E_INVALIDARG, "80070057"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zepRuntimeTest_ClearHandledExceptions();
    EXPECT_EQ(row.expected, zepInterfaceBoundary("b", 1, [&] { row.raise(); }));
    const std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
    ASSERT_EQ(1u, reports.size());
    // Only the HRESULT line of the report is checked here.
    EXPECT_NE(std::string::npos, reports[0].find(std::string("  (HRESULT: ") + row.printed + ")\n"));
  }
}

// A body that returns nothing answers S_OK; a returned HRESULT passes through unchanged, failures
// included, and nothing is reported.
TEST_F(ExceptionTest, BoundaryPassesResultsOfBodiesThatDoNotThrow) {
  EXPECT_EQ(S_OK, zepInterfaceBoundary("b", 1, [] {}));
  EXPECT_EQ(S_FALSE, zepInterfaceBoundary("b", 1, [] { return S_FALSE; }));
  EXPECT_EQ(E_NOINTERFACE, zepInterfaceBoundary("b", 1, [] { return E_NOINTERFACE; }));
  EXPECT_TRUE(zepRuntimeTest_HandledExceptions().empty());
}

// Foreign exceptions become synthetic zep exceptions: std::bad_alloc becomes
// zepOutOfMemoryException, other standard exceptions become zepException carrying what(), and
// anything else gets "unknown exception".
TEST_F(ExceptionTest, ForeignExceptionsStopAtTheBoundary) {
  struct Row {
    const char* name;
    std::function<void()> raise;
    HRESULT expected;
    std::string text;
  };
  const Row rows[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY,
       "Exception: zepOutOfMemoryException  (HRESULT: 8007000e)\n"
       "  (0) <synthetic exception>\n"
       "  message: std::bad_alloc\n"},
      {"standard exception", [] { throw std::runtime_error("broken"); }, E_FAIL,
       "Exception: zepException  (HRESULT: 80004005)\n"
       "  (0) <synthetic exception>\n"
       "  message: broken\n"},
      {"anything else", [] { throw 7; }, E_FAIL,
       "Exception: zepException  (HRESULT: 80004005)\n"
       "  (0) <synthetic exception>\n"
       "  message: unknown exception\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zepRuntimeTest_ClearHandledExceptions();
    EXPECT_EQ(row.expected, zepInterfaceBoundary("boundary", 3, [&] { row.raise(); }));
    const std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(row.text + kSeparator + "  (1) from: boundary:3\n  message: Exception Handled\n", reports[0]);
  }
}

// Each passing handler adds its own record, runs its cleanup and throws the same object on; the
// boundary adds the last record, making four in all (levels 0 to 3), and answers E_FAIL,
// zepSequenceException's default result.
TEST_F(ExceptionTest, PassingHandlersAddLevelsAndRethrowTheSameObject) {
  bool cleaned = false;
  HRESULT hr = zepInterfaceBoundary("outer", 30, [&] {
    zepPassingHandler("middle", 20, "cleaning up", [&] {
      zepPassingHandler("inner", 10, "tried to clean up condition variable",
                        [] { zepSequenceException("repeated").Throw(1, "site"); }, [] {});
    },
                      [&] { cleaned = true; });
  });
  EXPECT_EQ(E_FAIL, hr);
  EXPECT_TRUE(cleaned);
  const std::vector<std::string> reports = zepRuntimeTest_HandledExceptions();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(std::string("Exception: zepSequenceException  (HRESULT: 80004005)\n"
                        "  (0) from: site:1\n  message: repeated\n") +
                kSeparator + "  (1) from: inner:10\n  message: tried to clean up condition variable\n" + kSeparator +
                "  (2) from: middle:20\n  message: cleaning up\n" + kSeparator +
                "  (3) from: outer:30\n  message: Exception Handled\n",
            reports[0]);
}

// Records stop at level 4, five in all; zepAddLevel fills them up, and every report after that
// overwrites level 4 with the reporter's file and line and the overflow message, so the level
// stays at 4.
TEST_F(ExceptionTest, HandlersBeyondTheFifthOverwriteTheLastRecord) {
  zepRangeException exception("deep");
  exception.SetLine(1, 0);
  for (int handler = 1; handler <= 4; ++handler) zepAddLevel(exception, "h", handler, "Exception Handled");
  EXPECT_EQ(4, exception.GetLevel());
  EXPECT_EQ(4, exception.GetLine(4));

  zepReportException(exception, "fifth", 5);
  EXPECT_EQ(4, exception.GetLevel());
  EXPECT_STREQ("fifth", exception.GetFile(4));
  EXPECT_EQ(5, exception.GetLine(4));
  EXPECT_STREQ("!!! exception levels exceeded !!!", exception.GetMessage(4));

  zepReportException(exception, "sixth", 6);
  EXPECT_EQ(4, exception.GetLevel());
  EXPECT_STREQ("sixth", exception.GetFile(4));
  EXPECT_STREQ("!!! exception levels exceeded !!!", exception.GetMessage(4));
  // The throw site and the first handlers survive.
  EXPECT_STREQ("deep", exception.GetMessage(0));
  EXPECT_EQ(3, exception.GetLine(3));
  EXPECT_STREQ("Exception Handled", exception.GetMessage(3));
}

// It answers true when the body does not throw; otherwise it reports, zep and foreign exceptions
// alike, and answers false.
TEST_F(ExceptionTest, ReportingHandlerReportsAndTellsTheCallerToFail) {
  EXPECT_TRUE(zepReportingHandler("t", 1, [] {}));
  EXPECT_TRUE(zepRuntimeTest_HandledExceptions().empty());
  EXPECT_FALSE(zepReportingHandler("t", 1, [] { ZEP_THROW(zepRangeException, "bad"); }));
  EXPECT_FALSE(zepReportingHandler("t", 1, [] { throw std::bad_alloc(); }));
  EXPECT_EQ(2u, zepRuntimeTest_HandledExceptions().size());
}

// Four threads of 100 reports each must leave exactly 400 reports, none lost.
TEST_F(ExceptionTest, RuntimeKeepsReportsFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) zepHandleException("report");
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(400u, zepRuntimeTest_HandledExceptions().size());
}

// Nothing may be printed before the abort; under qemu the emulator adds a
// line of its own about the signal.
const char kSilentAbort[] = "^(qemu: uncaught target signal 6 \\(Aborted\\) - core dumped\n?)?$";

// EXPECT_EXIT runs the failing assertion in a child process, which must die by SIGABRT with output
// matching kSilentAbort.
TEST(ExceptionDeathTest, FailedAssertionAbortsWithoutOutput) {
  const char* p = nullptr;
  EXPECT_EXIT(ZEP_ASSERT(p != NULL), ::testing::KilledBySignal(SIGABRT), kSilentAbort);
}

}  // namespace
