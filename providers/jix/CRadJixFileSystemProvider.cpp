// The file-tree provider: its start and stop, the walk of a request path
// through the tree, directory indexes and file contents.
#include "jix/CRadJixFileSystemProvider.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/CFio.h"
#include "clients/zepLogBuffer.h"
#include "common/radHostText.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "content/CZepIndexDocument.h"
#include "content/zepDomUtility.h"
#include "jix/radJixFileContent.h"
#include "jix/radJixText.h"
#include "strings/zepBSTRConstant.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepInitUtility.h"
#include "zep/zepRuntime.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace {

const zepBSTRConstant kFilesystemPath("filesystem_path");
const zepBSTRConstant kResourceProviderUri("resource_provider_uri");
const zepBSTRConstant kSlash("/");
const char kStringType[] = "string";
const char kResourceServer[] = "ResourceServer";
const char kAllEntries[] = "*.*";
const char kHtmlExtension[] = ".html";
const char kOctetStream[] = "application/octet-stream";
const char kTextHtml[] = "text/html";
const char kNotUpdatable[] = "Not updatable";
constexpr int32_t kStatusNotUpdatable = 402;

// Why a read is refused, after kRefused and the segment in question.
const char kRefused[] = "CRadJixFileSystemProvider: refused at the segment '";
const char kNotOneByte[] = "it holds a wildcard or a character beyond one byte";
const char kLeavesTree[] = "it leads out of the tree";
const char kTooLong[] = "the path grows longer than the longest path served";
const char kMissing[] = "no file or folder of that name";
const char kNoContentKind[] = "a file name of four characters or fewer has no content kind";
const char kUnreadable[] = "the file cannot be read or is empty";

// The low byte of each unit, at most kMaxPath of them; a null text gives the
// empty text.
std::string Narrow(const OLECHAR* text, uint32_t length) {
  if (text == nullptr) return std::string();
  if (length > CRadJixFileSystemProvider::kMaxPath) length = CRadJixFileSystemProvider::kMaxPath;
  std::string narrow(length, '\0');
  for (uint32_t i = 0; i < length; ++i) narrow[i] = static_cast<char>(text[i] & 0xFF);
  return narrow;
}

std::string Narrow(BSTR text) { return Narrow(text, weltUnicodeString::LengthOf(text)); }

bool IsSeparator(OLECHAR unit) { return unit == u'/' || unit == u'\\'; }

// The segments of a path between runs of "/" and "\"; none is empty.
std::vector<std::u16string> Segments(const OLECHAR* text, uint32_t length) {
  std::vector<std::u16string> segments;
  uint32_t i = 0;
  while (i < length) {
    while (i < length && IsSeparator(text[i])) ++i;
    const uint32_t start = i;
    while (i < length && !IsSeparator(text[i])) ++i;
    if (i > start) segments.emplace_back(text + start, i - start);
  }
  return segments;
}

// Adds a part to a narrow path with one "/" between. Unlike a rooted path,
// the empty path (the working directory) stays relative, so that no lookup
// starts at the root of the file system.
void Join(std::string& path, const std::string& part) {
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += part;
}

// The path with its extension (from the last "." after the last "/", "\"
// or ":") replaced by ".html", or ".html" added when it has none.
std::string WithHtmlExtension(const std::string& path) {
  const size_t separator = path.find_last_of("/\\:");
  const size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
  return (hasExtension ? path.substr(0, dot) : path) + kHtmlExtension;
}

// A segment that could lead out of the tree: "..", one holding "/" once
// narrowed, or one holding a NUL, which would end the path early.
bool LeavesTree(const std::string& segment) {
  return segment == ".." || segment.find('/') != std::string::npos || segment.find('\0') != std::string::npos;
}

// Characters that the directory search reads as a pattern: a segment holding
// one would name whatever entry happens to match first.
bool HoldsWildcard(const std::string& segment) { return segment.find_first_of("*?[") != std::string::npos; }

// A name as the index page shows it: through the escape of host text, so a
// control byte or a broken UTF-8 sequence cannot spoil the page, and with
// the markup characters as entities.
std::string PageText(const std::string& text) {
  std::string escaped = text;
  radProviderUtility::EscapeHostXml(escaped);
  return escaped;
}

// A name as a link of the index page: every byte but the unreserved
// characters of a URI percent-encoded, so that the link, once the reader
// of the page asks for it and the segment is decoded, names that very file.
std::string LinkText(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string link;
  link.reserve(name.size());
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '.' || byte == '_' || byte == '~') {
      link += c;
      continue;
    }
    link += '%';
    link += kHex[byte >> 4];
    link += kHex[byte & 0x0F];
  }
  return link;
}

// A request segment with its "%" and two hexadecimal digits decoded, as the
// index's links are written; a "%" without them stands for itself, so a
// plain name that holds one is still found.
std::string DecodedSegment(const std::string& segment) {
  std::string decoded;
  decoded.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    unsigned char byte = 0;
    if (segment[i] == '%' && i + 2 < segment.size() &&
        radProviderUtility::HexPairToByte(segment[i + 1], segment[i + 2], &byte)) {
      decoded += static_cast<char>(byte);
      i += 2;
      continue;
    }
    decoded += segment[i];
  }
  return decoded;
}

// A segment as it may stand in a log line: control characters escaped and
// a long one cut, so that one request cannot flood the log.
std::string LogSegment(const std::string& segment) {
  constexpr size_t kShown = 255;
  if (segment.size() <= kShown) return radProviderUtility::LogText(segment);
  return radProviderUtility::LogText(segment.substr(0, kShown)) + "...";
}

bool EndsWithHtml(const std::string& name) {
  const std::string extension = ".html";
  return name.size() > 4 && name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

weltUnicodeString Wide(const std::string& narrow) {
  weltUnicodeString wide;
  const uint32_t length = static_cast<uint32_t>(narrow.size());
  wide.Reserve(length);
  wide.CopyFromAnsi(narrow.c_str(), length);
  return wide;
}

}  // namespace

CRadJixFileSystemProvider::CRadJixFileSystemProvider()
    : zepInitImplementation(this), errorLog(radProviderUtility::XmlNames::bstrProvider, zepLogLevel::Error) {}

HRESULT CRadJixFileSystemProvider::Refuse(const char* reason, const std::string& segment) {
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << kRefused << LogSegment(segment) << "': " << reason;
  return E_FAIL;
}

void CRadJixFileSystemProvider::SetInitializationXml(IDomNode* xml) {
  if (xml == nullptr) {
    initElement.Release();
    return;
  }
  weltPtr<IDomElement> element;
  const HRESULT hr = xml->QueryInterface(weltUuidOf<IDomElement>(), reinterpret_cast<void**>(&element));
  if (FAILED(hr) || !element) {
    element.ClearNoRelease();
    ZEP_THROW_RESULT(zepRunTimeException,
                     "object used to construct DOM utility object does not support the required interface",
                     FAILED(hr) ? hr : E_NOINTERFACE);
  }
  initElement = element;
}

void CRadJixFileSystemProvider::OnStart(IZepSubsystem* host, IZepInitResponse* response) {
  zepInitUtility utility(host, initElement);
  // A second start registers afresh.
  Unregister();
  zepGetProvider(zepDependencyMap, utility, kResourceServer, &resourceServer);

  const zepDataElement init(utility.GetInitElement());
  weltUnicodeString filesystemPath;
  if (!init.GetAttribute(kFilesystemPath, filesystemPath)) init.ThrowMissingAttribute(kFilesystemPath, kStringType);
  uriPrefix = nullptr;
  if (!init.GetAttribute(kResourceProviderUri, uriPrefix)) {
    init.ThrowMissingAttribute(kResourceProviderUri, kStringType);
  }
  // The empty prefix would claim every request of the server.
  if (uriPrefix.Length() == 0) {
    init.ThrowUnreadableAttribute(kResourceProviderUri, kStringType, "the value is empty");
  }

  std::string base;
  for (const std::u16string& segment : Segments(filesystemPath.m_str, filesystemPath.Length())) {
    base += Narrow(segment.data(), static_cast<uint32_t>(segment.size()));
    base += '/';
  }
  if (base.size() > kMaxPath) base.resize(kMaxPath);
  basePath = Wide(base);

  const HRESULT hr = resourceServer->RegisterProvider(uriPrefix.m_str, this);
  if (FAILED(hr)) {
    resourceServer.Release();
    const std::string message = "The URI prefix '" + Narrow(uriPrefix.m_str) +
                                "' cannot be registered in the resource server (duplicate prefix?).";
    ZEP_THROW_RESULT(zepRunTimeException, message.c_str(), hr);
  }

  try {
    domFactory.Release();
    if (FAILED(domFactory.CoCreateInstance(CLSID_CDomFactory, nullptr, 3)) || !domFactory) {
      ZEP_THROW(zepNoSuchClassException, "failed to create CDomFactory object");
    }
    CompleteStart(response);
  } catch (...) {
    // A provider that did not start receives no requests.
    domFactory.Release();
    Unregister();
    throw;
  }
}

void CRadJixFileSystemProvider::OnStop(IZepSubsystem* /*host*/, IZepInitResponse* response) {
  domFactory.Release();
  Unregister();
  CompleteStop(response);
}

void CRadJixFileSystemProvider::Unregister() {
  if (!resourceServer) return;
  resourceServer->UnregisterProvider(uriPrefix.m_str, this);
  resourceServer.Release();
}

HRESULT CRadJixFileSystemProvider::UpdateResource(BSTR /*uri*/, IUnknown* /*body*/, IZepResult** result) {
  ZEP_BOUNDARY([&] {
    if (result == nullptr) return;
    weltUnicodeString text;
    text = kNotUpdatable;
    weltPtr<IZepResultRetrieval> made;
    zepUpdateResourceErrorResult::MakeErrorResult(kStatusNotUpdatable, text.m_str, &made);
    weltPtr<IZepResult> answer;
    const HRESULT hr = made.QueryInterface(&answer);
    if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "result object does not offer IZepResult", hr);
    *result = answer.Detach();
  });
  return S_OK;
}

HRESULT CRadJixFileSystemProvider::GetResource(BSTR uri, IUnknown** answer, BSTR* rest) {
  return ZEP_BOUNDARY([&]() -> HRESULT {
    if (answer == nullptr) ZEP_THROW(zepTargetDoesNotExistException, "cannot fetch into NULL pointer");
    if (rest == nullptr) ZEP_THROW(zepTargetDoesNotExistException, "cannot return into NULL pointer");
    *answer = nullptr;
    *rest = nullptr;

    if (uri == nullptr) {
      WriteDirectoryIndex(nullptr, basePath.m_str, answer, false);
      return S_OK;
    }

    const uint32_t length = weltUnicodeString::LengthOf(uri);
    const bool endsInSlash = FindLastOf(uri, kSlash) + 1 == length;

    // The search path follows the request; the answer path the names that
    // the directory search reports.
    const std::string base = Narrow(basePath.m_str);
    std::string searchPath = base;
    std::string answerPath = base;

    const std::vector<std::u16string> segments = Segments(uri, length);
    size_t next = 0;
    uint32_t count = 0;
    // The last segment taken, decoded.
    std::string lastSegment;
    bool tookSegment = false;
    while (count < length) {
      if (next == segments.size()) {
        // Only separators remain: the request names the directory reached.
        break;
      }
      const std::u16string& segment = segments[next++];
      count += static_cast<uint32_t>(segment.size()) + 1;
      tookSegment = true;

      // A unit that stands for no byte would name a different file once
      // narrowed.
      std::string raw;
      if (!radJixText::NarrowExact(segment, raw)) {
        return Refuse(kNotOneByte, Narrow(segment.data(), static_cast<uint32_t>(segment.size())));
      }
      const std::string narrow = DecodedSegment(raw);
      lastSegment = narrow;
      // "." names the folder reached: nothing to look up, so a request
      // made of many of them costs no more than its length.
      if (narrow == ".") continue;
      if (HoldsWildcard(narrow)) return Refuse(kNotOneByte, narrow);
      if (LeavesTree(narrow)) return Refuse(kLeavesTree, narrow);
      Join(searchPath, narrow);
      // A path is never cut to fit, which would name another file; so no
      // request walks further than the longest path allows.
      if (searchPath.size() > kMaxPath) return Refuse(kTooLong, narrow);

      weltFindResultStruct found;
      std::memset(&found, 0, sizeof(found));
      ContentKind kind = kNone;
      CFio search;
      if (search.FindFirst(searchPath.c_str(), &found) != 0) {
        if (search.FindFirst(WithHtmlExtension(searchPath).c_str(), &found) != 0) return Refuse(kMissing, narrow);
        kind = kHtml;
      }
      search.FindClose();
      const std::string name(found.name, strnlen(found.name, sizeof(found.name)));
      // A pattern may match the parent's entry; the tree is never left that
      // way.
      if (name == ".." || LeavesTree(name)) return Refuse(kLeavesTree, narrow);
      Join(answerPath, name);

      if ((found.attributes & weltFindResultStruct::kDirectory) != 0) {
        answerPath += '/';
        if (answerPath.size() > kMaxPath) return Refuse(kTooLong, narrow);
        continue;
      }

      // Judged on the name the request decodes to, as the file is found by
      // it, so that every spelling of one file serves it alike.
      if (kind == kNone && narrow.size() > 4) kind = EndsWithHtml(narrow) ? kHtml : kBinary;
      // A name of four characters or fewer has no content kind and is not
      // served.
      if (kind == kNone) return Refuse(kNoContentKind, narrow);
      if (!InsideTree(answerPath)) return Refuse(kLeavesTree, narrow);

      weltUnicodeString file = Wide(answerPath);
      ReadFileContent(file.m_str, kind, answer);
      if (*answer == nullptr) return Refuse(kUnreadable, narrow);
      if (count < length) {
        *rest = weltUnicodeString::AllocateCopy(uri + count, length - count);
        if (*rest == nullptr) ZEP_THROW(zepOutOfMemoryException, "rest != NULL");
      }
      return S_OK;
    }

    if (!InsideTree(answerPath)) return Refuse(kLeavesTree, lastSegment);
    const std::string link = tookSegment ? LinkText(lastSegment) + "/" : std::string("/");
    weltUnicodeString linkPrefix = Wide(link);
    weltUnicodeString directory = Wide(answerPath);
    WriteDirectoryIndex(linkPrefix.m_str, directory.m_str, answer, endsInSlash);
    return S_OK;
  });
}

bool CRadJixFileSystemProvider::InsideTree(const std::string& path) const {
  return radJixFile::Inside(radJixFile::RealFolder(Narrow(basePath.m_str)), path);
}

void CRadJixFileSystemProvider::WriteDirectoryIndex(BSTR linkPrefix, BSTR directory, IUnknown** answer,
                                                    bool endsInSlash) {
  weltPtr<weltObject<CZepIndexDocument>> document;
  zepCreateInstance(&document);
  const std::string prefix = Narrow(linkPrefix);
  const std::string path = Narrow(directory);

  std::ostream& out = document->stream;
  out << "<HTML><HEAD><TITLE>Index of " << PageText(path) << "</TITLE><BODY><UL>";

  std::string pattern = path;
  Join(pattern, kAllEntries);
  CFio search;
  weltFindResultStruct entry;
  std::memset(&entry, 0, sizeof(entry));
  // The first entry reported is the directory itself.
  if (search.FindFirst(pattern.c_str(), &entry) == 0) {
    while (search.FindNext(&entry) == 0) {
      const std::string name(entry.name, strnlen(entry.name, sizeof(entry.name)));
      std::string link;
      if (!endsInSlash) {
        link = prefix + LinkText(name);
      } else if (name == "..") {
        link = prefix + "../../";
      } else {
        link = LinkText(name);
      }
      out << "<LI><A HREF=\"" << link << "\">" << PageText(name) << "</A></LI>\n";
    }
    search.FindClose();
  }

  out << "</UL></BODY></HTML>";
  document->CommitStream();
  *answer = static_cast<IZepMediaContent*>(document.Detach());
}

void CRadJixFileSystemProvider::ReadFileContent(BSTR path, ContentKind kind, IUnknown** answer) {
  if (answer == nullptr) ZEP_THROW(zepTargetDoesNotExistException, "out parameter must not be NULL");
  *answer = nullptr;
  if (kind == kNone) ZEP_THROW(zepUnexpectedCallException, "no file content type was set");

  // The bytes stay in the file until the reader asks for them.
  weltPtr<weltObject<radJixFileContent>> content;
  zepCreateInstance(&content);
  content->SetContentType(kind == kBinary ? kOctetStream : kTextHtml);
  // The tree is checked again on the file opened, so a link put in place
  // after the walk cannot lead out of it.
  if (content->Open(Narrow(basePath.m_str), Narrow(path)) != radJixFile::kOpened || content->Length() == 0) return;
  *answer = static_cast<IZepMediaContent*>(content.Detach());
}

uint32_t CRadJixFileSystemProvider::FindLastOf(BSTR text, BSTR set) {
  const uint32_t length = weltUnicodeString::LengthOf(text);
  const uint32_t setLength = weltUnicodeString::LengthOf(set);
  for (uint32_t i = length; i > 0; --i) {
    for (uint32_t j = 0; j < setLength; ++j) {
      if (text[i - 1] == set[j]) return i - 1;
    }
  }
  return length;
}
