// Where exceptions stop: the one handler that every interface method, thread
// body and reporting site runs, so no C++ exception leaves the library.
#ifndef ZEP_ZEPBOUNDARY_H
#define ZEP_ZEPBOUNDARY_H

#include <new>
#include <type_traits>
#include <utility>

#include "welt/weltTypes.h"
#include "zep/zepException.h"

// The message of a handler that takes an exception over.
constexpr const char kZepExceptionHandled[] = "Exception Handled";
// The message of every handler once the five records are used up.
constexpr const char kZepExceptionLevelsExceeded[] = "!!! exception levels exceeded !!!";

// Records a handler on the exception: raises the level (the fifth and every
// later handler overwrite the last record) and writes the handler's place and
// message there. Once the levels are used up the message says so instead.
void zepAddLevel(zepException& exception, const char* file, int line, const char* message) noexcept;

// A handler's full report: adds the level with "Exception Handled", formats
// the exception and hands the text to the runtime. Raises nothing; a site may
// also call it on an exception that was never thrown.
void zepReportException(zepException& exception, const char* file, int line) noexcept;

// Reports an exception that is not one of ours: out of memory becomes a
// zepOutOfMemoryException, anything else a zepException with its text. Call it
// only inside a catch handler. Returns the result that the handler answers.
HRESULT zepReportForeignException(const char* file, int line) noexcept;

namespace zepBoundaryDetail {

template <class F>
HRESULT RunBody(F& body) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    body();
    return S_OK;
  } else {
    return static_cast<HRESULT>(body());
  }
}

}  // namespace zepBoundaryDetail

// The boundary of an interface method or exported function. Runs the body
// (returning an HRESULT, or nothing for S_OK); an exception is reported and
// turned into its result.
template <class F>
HRESULT zepInterfaceBoundary(const char* file, int line, F&& body) noexcept {
  try {
    return zepBoundaryDetail::RunBody(body);
  } catch (zepException& exception) {
    zepReportException(exception, file, line);
    return zepReportedResult(exception);
  } catch (...) {
    return zepReportForeignException(file, line);
  }
}

// A handler that is not an interface method (a thread body, a routine that
// reports and answers a null result): reports what the body throws and
// returns false, so that the caller takes its own failure path.
template <class F>
bool zepReportingHandler(const char* file, int line, F&& body) noexcept {
  try {
    body();
    return true;
  } catch (zepException& exception) {
    zepReportException(exception, file, line);
  } catch (...) {
    zepReportForeignException(file, line);
  }
  return false;
}

// A handler that lets the exception go on to the next one: runs the cleanup,
// records itself with its own message and rethrows the same object.
template <class F, class Cleanup>
decltype(auto) zepPassingHandler(const char* file, int line, const char* message, F&& body,
                                 Cleanup&& cleanup) {
  try {
    return body();
  } catch (zepException& exception) {
    cleanup();
    zepAddLevel(exception, file, line, message);
    throw;
  }
}

#define ZEP_BOUNDARY(...) zepInterfaceBoundary(__FILE__, __LINE__, __VA_ARGS__)
#define ZEP_REPORTING_HANDLER(...) zepReportingHandler(__FILE__, __LINE__, __VA_ARGS__)
#define ZEP_REPORT_EXCEPTION(exception) zepReportException((exception), __FILE__, __LINE__)
#define ZEP_ADD_LEVEL(exception, message) zepAddLevel((exception), __FILE__, __LINE__, (message))

#endif
