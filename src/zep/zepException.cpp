// Formatting of exceptions and the handler steps that every boundary runs.
#include "zep/zepException.h"

#include <exception>
#include <new>
#include <sstream>

#include "zep/zepBoundary.h"
#include "zep/zepRuntime.h"

namespace {

const char kRecordSeparator[] =
    "  -----------------------------------------------------------------------------\n";

const char* TextOrNull(const char* text) { return text != nullptr ? text : "(NULL)"; }

}  // namespace

std::string zepFormatException(const zepException& exception) {
  std::ostringstream out;
  out << "Exception: " << TextOrNull(exception.GetTypeName()) << "  (HRESULT: " << std::hex
      << static_cast<uint32_t>(zepReportedResult(exception)) << std::dec << ")\n";
  const int level = exception.GetLevel();
  for (int i = 0; i <= level; ++i) {
    const zepException::Record& record = exception.GetRecord(i);
    if (record.line != 0) {
      out << "  (" << i << ") from: " << TextOrNull(record.file) << ":" << record.line << "\n";
    } else {
      out << "  (" << i << ") <synthetic exception>\n";
    }
    out << "  message: " << TextOrNull(record.message) << "\n";
    if (i < level) out << kRecordSeparator;
  }
  out << '\0';
  return out.str();
}

void zepAddLevel(zepException& exception, const char* file, int line, const char* message) noexcept {
  // When RaiseLevel refuses another level, the level-limit message replaces the given one. File,
  // line and message are then written to whichever level is current.
  if (!exception.RaiseLevel()) message = kZepExceptionLevelsExceeded;
  exception.SetLine(line);
  exception.SetFile(file);
  exception.SetMessage(zepException::kCurrentLevel, message);
}

void zepReportException(zepException& exception, const char* file, int line) noexcept {
  // A handled level naming the catch site is added before formatting, so the report ends with
  // where the exception was caught.
  zepAddLevel(exception, file, line, kZepExceptionHandled);
  try {
    std::string text = zepFormatException(exception);
    zepHandleException(text.c_str());
  } catch (...) {
    // Without memory for the text the report shrinks to the class name; the
    // handler itself must raise nothing.
    zepHandleException(exception.GetTypeName());
  }
}

// Must be called inside a catch block, because the bare throw rethrows the active exception.
// std::bad_alloc becomes an out-of-memory exception. Other standard exceptions keep their what()
// text. Anything else is "unknown exception". Each is reported, and its HRESULT is returned.
HRESULT zepReportForeignException(const char* file, int line) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc& error) {
    zepOutOfMemoryException exception(error.what());
    zepReportException(exception, file, line);
    return zepReportedResult(exception);
  } catch (const std::exception& error) {
    zepException exception(error.what());
    zepReportException(exception, file, line);
    return zepReportedResult(exception);
  } catch (...) {
    zepException exception("unknown exception");
    zepReportException(exception, file, line);
    return zepReportedResult(exception);
  }
}
