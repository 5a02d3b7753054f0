// The answers and failures of radkym-host's requests.
#include "cliOutput.h"
#include "zep/zepPlatformText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::string HresultNumber(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// One line: a body that is UTF-8 goes as text, any other as hexadecimal
// digits.
std::string JsonLine(const cliRequest& request, const cliResult& result) {
  const jixhostOutcome& outcome = result.outcome;
  std::string out = "{\"request\":" + JsonString(request.Text());
  out += ",\"hresult\":" + JsonString(HresultNumber(outcome.hr));
  if (outcome.hasBody) {
    out += ",\"contentType\":" + JsonString(outcome.contentType);
    if (zepTextIsUtf8(outcome.body)) {
      out += ",\"body\":" + JsonString(outcome.body);
    } else {
      out += ",\"bodyHex\":" + JsonString(HexText(outcome.body));
    }
  }
  if (outcome.hasStatus) out += ",\"status\":" + std::to_string(outcome.status);
  if (outcome.hasMessage) out += ",\"message\":" + JsonString(outcome.message);
  if (outcome.hasAudit) out += ",\"audit\":" + JsonString(outcome.audit);
  if (result.failed) out += ",\"error\":" + JsonString(result.error);
  return out + "}\n";
}

// A read answer's bytes exactly; an update's status line, message and audit
// log: pieces of the outcome, written one after the other rather than
// joined, since an audit log or an answer may be large.
std::vector<std::string_view> Text(const jixhostOutcome& outcome, std::string* statusLine) {
  std::vector<std::string_view> pieces;
  if (outcome.hasBody) pieces.push_back(outcome.body);
  if (outcome.hasStatus) {
    *statusLine = "status " + std::to_string(outcome.status) + "\n";
    pieces.push_back(*statusLine);
  }
  if (outcome.hasMessage) pieces.push_back(outcome.message);
  if (outcome.hasAudit) pieces.push_back(outcome.audit);
  return pieces;
}

}  // namespace

bool cliWriteOut(const char* bytes, size_t count, std::string* reason) {
  errno = 0;
  if (count == 0 || std::fwrite(bytes, 1, count, stdout) == count) return true;
  // A short write without an errno leaves no system reason of its own.
  *reason = errno != 0 ? std::strerror(errno) : "the system took only part of it";
  return false;
}

bool cliFlushOut(std::string* reason) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  *reason = errno != 0 ? std::strerror(errno) : "a write to it failed";
  std::clearerr(stdout);
  return false;
}

void cliAnswerNotWritten(cliResult& result, const std::string& reason) {
  const std::string cause = "the answer could not be written to standard output: " + reason;
  result.error = result.failed && !result.error.empty() ? cause + "; " + result.error : cause;
  result.failed = true;
}

void cliPrintResult(const cliRequest& request, cliResult& result, bool json, bool terminal) {
  std::string statusLine;
  std::string jsonLine;
  std::vector<std::string_view> pieces;
  if (json) {
    jsonLine = JsonLine(request, result);
    pieces.push_back(jsonLine);
  } else {
    pieces = Text(result.outcome, &statusLine);
  }
  // A streamed answer has gone out already; what follows it joins it.
  uint64_t written = result.written;
  char last = result.lastWritten;
  std::string reason;
  bool whole = true;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (!(whole = cliWriteOut(piece.data(), piece.size(), &reason))) break;
    written += piece.size();
    last = piece.back();
  }
  if (whole && terminal && written != 0 && last != '\n') whole = cliWriteOut("\n", 1, &reason);
  if (whole) whole = cliFlushOut(&reason);
  if (!whole) cliAnswerNotWritten(result, reason);

  const std::string prefix = "radkym-host: " + (request.where.empty() ? "" : request.where + ": ") + request.Text();
  std::string note = result.error;
  // On a terminal an empty answer would look like nothing happened.
  if (note.empty() && terminal && !json && written == 0) note = "the answer is empty";
  if (!note.empty()) std::fprintf(stderr, "%s: %s\n", prefix.c_str(), note.c_str());
  for (const std::string& text : result.logged) {
    std::fprintf(stderr, "%s: logged: %s\n", prefix.c_str(), text.c_str());
  }
  for (const std::string& text : result.exceptions) std::fprintf(stderr, "%s\n", text.c_str());
}
