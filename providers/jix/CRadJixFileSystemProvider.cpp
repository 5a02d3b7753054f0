// The file-tree provider: its start and stop, and the answers of a request
// walked through the tree (radJixTreeWalk): directory indexes and file
// contents.
#include "jix/CRadJixFileSystemProvider.h"

#include <cerrno>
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
#include "encodings/zepHex.h"
#include "jix/radJixFileContent.h"
#include "jix/radJixTreeWalk.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepText.h"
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
const char kOctetStream[] = "application/octet-stream";
const char kTextHtml[] = "text/html";
const char kNotUpdatable[] = "Not updatable";
constexpr int32_t kStatusNotUpdatable = 402;

// Why a read is refused: kRefused, the segment in question, then the
// refusal's text.
const char kRefused[] = "CRadJixFileSystemProvider: refused at the segment '";
// A folder whose listing broke off: kListingBroken, the folder, kErrorNumber
// and the error number.
const char kListingBroken[] = "CRadJixFileSystemProvider: the listing of the folder '";
const char kErrorNumber[] = "' broke off before its end, error ";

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
    zepHex::AppendByte(link, byte, zepHex::Letters::upper);
  }
  return link;
}

// A segment as it may stand in a log line: control characters escaped and
// a long one cut, so that one request cannot flood the log.
std::string LogSegment(const std::string& segment) {
  constexpr size_t kShown = 255;
  if (segment.size() <= kShown) return radProviderUtility::LogText(segment);
  return radProviderUtility::LogText(segment.substr(0, kShown)) + "...";
}

}  // namespace

CRadJixFileSystemProvider::CRadJixFileSystemProvider()
    : zepInitImplementation(this), errorLog(radProviderUtility::XmlNames::bstrProvider, zepLogLevel::Error) {}

HRESULT CRadJixFileSystemProvider::Refuse(radJixTree::Refusal refusal, const std::string& segment) {
  if (errorLog.IsEnabled()) {
    zepLogBuffer(&errorLog) << kRefused << LogSegment(segment) << "': " << radJixTree::RefusalText(refusal);
  }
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
  for (const std::u16string& segment : radJixTree::Segments(filesystemPath.m_str, filesystemPath.Length())) {
    base += radJixTree::Narrow(segment.data(), static_cast<uint32_t>(segment.size()));
    base += '/';
  }
  if (base.size() > kMaxPath) base.resize(kMaxPath);
  basePath = zepText::BstrOfBytes(base);

  const HRESULT hr = resourceServer->RegisterProvider(uriPrefix.m_str, this);
  if (FAILED(hr)) {
    resourceServer.Release();
    const std::string message = "The URI prefix '" + zepText::Utf8(uriPrefix.m_str) +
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

HRESULT CRadJixFileSystemProvider::AnswerUpdate(BSTR /*uri*/, IUnknown* /*body*/, IZepResult** result) {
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

void CRadJixFileSystemProvider::LogRequestBegin(const std::string& line) {
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << radProviderUtility::LogText(line) << "\n";
}

HRESULT CRadJixFileSystemProvider::AnswerGet(BSTR uri, IUnknown** answer, BSTR* rest) {
  return ZEP_BOUNDARY([&]() -> HRESULT {
    if (answer == nullptr) ZEP_THROW(zepTargetDoesNotExistException, "cannot fetch into NULL pointer");
    if (rest == nullptr) ZEP_THROW(zepTargetDoesNotExistException, "cannot return into NULL pointer");
    *answer = nullptr;
    *rest = nullptr;

    if (uri == nullptr) return AnswerIndex(nullptr, basePath.m_str, answer, false);

    const uint32_t length = weltUnicodeString::LengthOf(uri);
    radJixTree::Walk walk(radJixTree::Narrow(basePath.m_str));
    // Each segment taken counts one separator after it, whatever the
    // request holds there; what follows a file begins at that count.
    uint32_t count = 0;
    for (const std::u16string& segment : radJixTree::Segments(uri, length)) {
      count += static_cast<uint32_t>(segment.size()) + 1;
      const radJixTree::Walk::Step step = walk.Take(segment);
      if (step == radJixTree::Walk::kRefused) return Refuse(walk.Why(), walk.Segment());
      if (step == radJixTree::Walk::kFile) {
        const OLECHAR* after = count < length ? uri + count : nullptr;
        return AnswerFile(walk, after, after == nullptr ? 0 : length - count, answer, rest);
      }
    }
    return AnswerFolder(walk, FindLastOf(uri, kSlash) + 1 == length, answer);
  });
}

HRESULT CRadJixFileSystemProvider::AnswerFile(const radJixTree::Walk& walk, const OLECHAR* after,
                                              uint32_t afterLength, IUnknown** answer, BSTR* rest) {
  weltUnicodeString file = zepText::BstrOfBytes(walk.AnswerPath());
  ReadFileContent(file.m_str, walk.Kind(), answer);
  if (*answer == nullptr) return Refuse(radJixTree::Refusal::kUnreadable, walk.Segment());
  if (after != nullptr) {
    *rest = weltUnicodeString::AllocateCopy(after, afterLength);
    if (*rest == nullptr) ZEP_THROW(zepOutOfMemoryException, "rest != NULL");
  }
  return S_OK;
}

HRESULT CRadJixFileSystemProvider::AnswerFolder(const radJixTree::Walk& walk, bool endsInSlash, IUnknown** answer) {
  if (!walk.InsideTree()) return Refuse(radJixTree::Refusal::kLeavesTree, walk.Segment());
  // Links of a request that named no segment are rooted at the prefix.
  const std::string link = walk.TookSegment() ? LinkText(walk.Segment()) + "/" : std::string("/");
  weltUnicodeString linkPrefix = zepText::BstrOfBytes(link);
  weltUnicodeString directory = zepText::BstrOfBytes(walk.AnswerPath());
  return AnswerIndex(linkPrefix.m_str, directory.m_str, answer, endsInSlash);
}

HRESULT CRadJixFileSystemProvider::AnswerIndex(BSTR linkPrefix, BSTR directory, IUnknown** answer,
                                               bool endsInSlash) {
  const int error = WriteDirectoryIndex(linkPrefix, directory, answer, endsInSlash);
  if (error == 0) return S_OK;
  if (errorLog.IsEnabled()) {
    zepLogBuffer(&errorLog) << kListingBroken << LogSegment(radJixTree::Narrow(directory)) << kErrorNumber << error;
  }
  return E_FAIL;
}

int CRadJixFileSystemProvider::WriteDirectoryIndex(BSTR linkPrefix, BSTR directory, IUnknown** answer,
                                                   bool endsInSlash) {
  weltPtr<weltObject<CZepIndexDocument>> document;
  zepCreateInstance(&document);
  const std::string prefix = radJixTree::Narrow(linkPrefix);
  const std::string path = radJixTree::Narrow(directory);

  std::ostream& out = document->stream;
  out << "<HTML><HEAD><TITLE>Index of " << PageText(path) << "</TITLE><BODY><UL>";

  std::string pattern = path;
  radJixTree::Join(pattern, kAllEntries);
  CFio search;
  weltFindResultStruct entry;
  std::memset(&entry, 0, sizeof(entry));
  // The first entry reported is the directory itself, so a folder that can
  // be listed always has one: a search that finds none broke off before it,
  // and an empty index would hide every entry.
  const int first = search.FindFirst(pattern.c_str(), &entry);
  if (first != 0) return first;
  int next = 0;
  while ((next = search.FindNext(&entry)) == 0) {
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
  // The search tells its end by ENOENT; anything else broke it off.
  if (next != ENOENT) return next;

  out << "</UL></BODY></HTML>";
  document->CommitStream();
  *answer = static_cast<IZepMediaContent*>(document.Detach());
  return 0;
}

void CRadJixFileSystemProvider::ReadFileContent(BSTR path, ContentKind kind, IUnknown** answer) {
  if (answer == nullptr) ZEP_THROW(zepTargetDoesNotExistException, "out parameter must not be NULL");
  *answer = nullptr;
  if (kind == radJixTree::kNone) ZEP_THROW(zepUnexpectedCallException, "no file content type was set");

  // The bytes stay in the file until the reader asks for them.
  weltPtr<weltObject<radJixFileContent>> content;
  zepCreateInstance(&content);
  content->SetContentType(kind == radJixTree::kBinary ? kOctetStream : kTextHtml);
  // The tree is checked again on the file opened, so a link put in place
  // after the walk cannot lead out of it.
  if (content->Open(radJixTree::Narrow(basePath.m_str), radJixTree::Narrow(path)) != radJixFile::kOpened ||
      content->Length() == 0)
    return;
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
