// GET and PUT through the resource server, and the host's UTF-8 text.
#include "host/jixhostRequest.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "clients/IZepAuditLog.h"
#include "content/IZepMediaContent.h"
#include "host/adminRequests.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"
#include "zep/dom.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

constexpr char16_t kXmlContentType[] = u"text/xml";
constexpr char kNotFound[] = "no registered prefix and no node of the host configuration matches the URL";
// The pieces in which a read answer goes to its writer.
constexpr size_t kWriterPiece = 64 * 1024;

// An update body as the host hands it to a provider: XML of a known length,
// whose first count bytes are asked for at once.
class xmlBodyContent : public zepPlatformObject<IZepMediaContent> {
 public:
  HRESULT GetContentType(BSTR* contentType) override {
    if (contentType == nullptr) return E_POINTER;
    *contentType = zepTextNewBstr(kXmlContentType);
    return *contentType != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetContentLength(int32_t* length) override {
    if (length == nullptr) return E_POINTER;
    *length = m_size;
    return S_OK;
  }
  HRESULT GetContent(uint8_t* destination, int32_t count) override {
    if (count < 0 || count > m_size) return E_INVALIDARG;
    if (count > 0 && destination == nullptr) return E_POINTER;
    return count > 0 ? Copy(destination, count) : S_OK;
  }

 protected:
  explicit xmlBodyContent(int32_t size) : m_size(size) {}
  ~xmlBodyContent() override = default;
  // The body's first count bytes, count between 1 and the length.
  virtual HRESULT Copy(uint8_t* destination, int32_t count) = 0;

 private:
  int32_t m_size;
};

// A body held by the host.
class bodyMediaContent final : public xmlBodyContent {
 public:
  explicit bodyMediaContent(std::string bytes)
      : xmlBodyContent(static_cast<int32_t>(bytes.size())), m_bytes(std::move(bytes)) {}

 private:
  ~bodyMediaContent() override = default;
  HRESULT Copy(uint8_t* destination, int32_t count) override {
    std::memcpy(destination, m_bytes.data(), static_cast<size_t>(count));
    return S_OK;
  }
  std::string m_bytes;
};

// A body that stays in its file: its bytes are read when the provider asks
// for them, so the host never holds a copy of its own.
class fileMediaContent final : public xmlBodyContent {
 public:
  fileMediaContent(int descriptor, int32_t size) : xmlBodyContent(size), m_descriptor(descriptor) {}

 private:
  ~fileMediaContent() override { ::close(m_descriptor); }
  HRESULT Copy(uint8_t* destination, int32_t count) override {
    // Positioned reads, so that every call starts at the body's first byte.
    int32_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(m_descriptor, destination + done, static_cast<size_t>(count - done), done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return E_FAIL;  // unreadable, or shorter than when it was opened
      done += static_cast<int32_t>(got);
    }
    return S_OK;
  }
  int m_descriptor;
};

// The buffer into which a whole read answer is fetched. Mapped for itself,
// starting on a large-page boundary: the whole large pages inside it are
// taken as such, its rest in ordinary pages, and all of them at once, rather
// than one fault for every page that the copy touches. It holds no more
// pages than the answer needs, and they go back whole when it goes.
class AnswerBuffer {
 public:
  static constexpr size_t kLargePage = 2 * 1024 * 1024;

  explicit AnswerBuffer(size_t size) : m_reserved(size + kLargePage) {
    void* mapped = ::mmap(nullptr, m_reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    m_mapping = static_cast<uint8_t*>(mapped);
    const uintptr_t at = reinterpret_cast<uintptr_t>(m_mapping);
    m_bytes = m_mapping + ((kLargePage - at % kLargePage) % kLargePage);
#ifdef MADV_HUGEPAGE
    if (size >= kLargePage) ::madvise(m_bytes, size / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    // Without it (an older system) the pages come as the copy touches them.
    ::madvise(m_bytes, size, MADV_POPULATE_WRITE);
#endif
  }
  ~AnswerBuffer() {
    if (m_mapping != nullptr) ::munmap(m_mapping, m_reserved);
  }
  AnswerBuffer(const AnswerBuffer&) = delete;
  AnswerBuffer& operator=(const AnswerBuffer&) = delete;

  // Null when no memory could be had.
  uint8_t* get() const { return m_bytes; }

 private:
  size_t m_reserved;
  uint8_t* m_mapping = nullptr;
  uint8_t* m_bytes = nullptr;
};

// A string out of an interface call, freed when the holder goes.
struct OwnedText {
  BSTR value = nullptr;
  ~OwnedText() { SysFreeString(value); }
};

// The reads that the answer records as failed, as the administration
// server takes them from a read answer's audit log.
void ReadFailedReads(IZepMediaContent* content, jixhostOutcome* outcome) {
  weltPtr<IZepAuditLog> audit;
  if (FAILED(content->QueryInterface(weltUuidOf<IZepAuditLog>(), reinterpret_cast<void**>(&audit))) || !audit)
    return;
  OwnedText rendered;
  if (FAILED(audit->Render(INT32_MAX, &rendered.value)) || rendered.value == nullptr) return;
  const std::string text = zepTextToUtf8(zepTextFromBstr(rendered.value));
  if (text.find("success='0'") != std::string::npos) outcome->readFailures = text;
}

// A media answer's type and length, and its bytes handed to the writer:
// the interface hands them out only whole, so they are fetched once into one
// buffer, which the writer then takes in pieces.
HRESULT ReadMediaContent(IZepMediaContent* content, jixhostOutcome* outcome, const jixhostAnswerWriter* writer) {
  OwnedText type;
  HRESULT hr = content->GetContentType(&type.value);
  if (FAILED(hr)) return hr;
  int32_t length = 0;
  if (FAILED(hr = content->GetContentLength(&length))) return hr;
  outcome->contentType = zepTextToUtf8(zepTextFromBstr(type.value));
  if (length <= 0) {
    outcome->hasBody = true;
    ReadFailedReads(content, outcome);
    return S_OK;
  }
  const size_t size = static_cast<size_t>(length);
  if (writer == nullptr) {
    // Collected for the caller: fetched straight into the outcome.
    outcome->body.resize(size);
    if (FAILED(hr = content->GetContent(reinterpret_cast<uint8_t*>(&outcome->body[0]), length))) {
      outcome->body.clear();
      return hr;
    }
    outcome->hasBody = true;
    ReadFailedReads(content, outcome);
    return S_OK;
  }
  {
    AnswerBuffer bytes(size);
    if (bytes.get() == nullptr) return E_OUTOFMEMORY;
    if (FAILED(hr = content->GetContent(bytes.get(), length))) return hr;
    outcome->hasBody = true;
    for (size_t at = 0; at < size; at += kWriterPiece) {
      const size_t count = size - at < kWriterPiece ? size - at : kWriterPiece;
      if (!(*writer)(reinterpret_cast<const char*>(bytes.get()) + at, count)) return E_FAIL;
    }
  }
  // The audit log is read once the answer's bytes are gone.
  ReadFailedReads(content, outcome);
  return S_OK;
}

// The read that starts a get and a post: the URL sent and its answer.
struct Fetched {
  OwnedText uri;
  weltPtr<IUnknown> answer;
};

// Reads the URL, through `checked` with the caller's access check when it
// is given; false, with the reason in the outcome, when the read failed.
bool Fetch(IZepResourceProvider* server, const std::u16string& url, jixhostResourceServer* checked,
           IRadAccessCheck* check, Fetched* fetched, jixhostOutcome* outcome) {
  fetched->uri.value = zepTextNewBstr(url);
  OwnedText second;
  outcome->hr = checked != nullptr
                    ? checked->GetResourceWithAccessCheck(fetched->uri.value, &fetched->answer, &second.value, check)
                    : server->GetResource(fetched->uri.value, &fetched->answer, &second.value);
  if (outcome->hr == JIXHOST_E_NOT_FOUND) outcome->problem = kNotFound;
  if (checked != nullptr && outcome->hr == E_ACCESSDENIED && !fetched->answer) {
    outcome->problem = "the caller may not read the URL";
  }
  return SUCCEEDED(outcome->hr);
}

// `checked` reads with the caller's access check, when there is one.
jixhostOutcome Get(IZepResourceProvider* server, const std::u16string& url, const jixhostAnswerWriter* writer,
                   jixhostResourceServer* checked = nullptr, IRadAccessCheck* check = nullptr) {
  jixhostOutcome outcome;
  Fetched fetched;
  if (!Fetch(server, url, checked, check, &fetched, &outcome)) return outcome;
  const OwnedText& uri = fetched.uri;
  weltPtr<IUnknown>& answer = fetched.answer;
  // A provider that has nothing for the path succeeds without an answer.
  if (!answer) return outcome;
  weltPtr<IDomNode> node;
  weltPtr<IZepMediaContent> content;
  weltPtr<IZepNodeReference> reference;
  if (SUCCEEDED(answer.QueryInterface(&reference)) && reference) {
    // The resource server holds the node; it hands it out by the same URL.
    weltPtr<IZepNodeFinder> finder;
    HRESULT hr = server->QueryInterface(weltUuidOf<IZepNodeFinder>(), reinterpret_cast<void**>(&finder));
    OwnedText rest;
    if (SUCCEEDED(hr)) hr = finder->FindNode(uri.value, &node, &rest.value);
    if (FAILED(hr) || !node) {
      outcome.hr = FAILED(hr) ? hr : E_FAIL;
      outcome.problem = "the node that the answer refers to cannot be found";
      return outcome;
    }
  }
  if (node || (SUCCEEDED(answer.QueryInterface(&node)) && node)) {
    std::string text;
    HRESULT hr = jixhostWriteXml(node, &text);
    if (FAILED(hr)) {
      outcome.hr = hr;
      outcome.problem = "the DOM answer cannot be written as XML";
      return outcome;
    }
    outcome.hasBody = true;
    outcome.contentType = zepTextToUtf8(std::u16string(kXmlContentType));
    if (writer == nullptr) {
      outcome.body = std::move(text);
    } else if (!text.empty() && !(*writer)(text.data(), text.size())) {
      outcome.hr = E_FAIL;
      outcome.problem = "the answer could not be written";
    }
  } else if (SUCCEEDED(answer.QueryInterface(&content)) && content) {
    HRESULT hr = ReadMediaContent(content, &outcome, writer);
    if (FAILED(hr)) {
      outcome.hr = hr;
      outcome.problem = outcome.hasBody ? "the answer could not be written" : "the media content answer cannot be read";
    }
  } else {
    outcome.problem = "the answer is neither a DOM node nor a media content";
  }
  return outcome;
}

}  // namespace

jixhostOutcome jixhostGet(IZepResourceProvider* server, const std::u16string& url) {
  return Get(server, url, nullptr);
}

jixhostOutcome jixhostGet(IZepResourceProvider* server, const std::u16string& url, const jixhostAnswerWriter& writer) {
  return Get(server, url, &writer);
}

jixhostOutcome jixhostGetChecked(jixhostResourceServer* server, const std::u16string& url,
                                 const jixhostAnswerWriter* writer, IRadAccessCheck* check) {
  return Get(server, url, writer, server, check);
}

namespace {

// What a large update freed (its body's tree, a result's audit log) goes
// back to the system before the next large piece is made: freed heap pages
// would otherwise stay with the process beside it.
void GiveBackFreedMemory() { malloc_trim(0); }

// The status, message and audit log of an update's result object, which is
// released once they are read: a long audit log is then not held in the
// result, rendered and converted all at once.
void ReadResult(weltPtr<IZepResult>& result, jixhostOutcome& outcome) {
  GiveBackFreedMemory();
  // Result objects may answer only the retrieval part of IZepResult; their
  // audit log, when they carry one, through IZepAuditLog.
  OwnedText rendered;
  {
    weltPtr<IZepResultRetrieval> retrieval;
    if (FAILED(result->QueryInterface(weltUuidOf<IZepResultRetrieval>(), reinterpret_cast<void**>(&retrieval))) ||
        !retrieval) {
      retrieval = static_cast<IZepResultRetrieval*>(static_cast<IZepResult*>(result));
    }
    int32_t status = 0;
    if (SUCCEEDED(retrieval->GetStatus(&status))) {
      outcome.hasStatus = true;
      outcome.status = status;
    }
    OwnedText message;
    if (SUCCEEDED(retrieval->GetMessage(&message.value)) && message.value != nullptr) {
      outcome.hasMessage = true;
      outcome.message = zepTextToUtf8(zepTextFromBstr(message.value));
    }
    weltPtr<IZepAuditLog> audit;
    if (SUCCEEDED(result->QueryInterface(weltUuidOf<IZepAuditLog>(), reinterpret_cast<void**>(&audit))) && audit) {
      if (FAILED(audit->Render(INT32_MAX, &rendered.value))) {
        SysFreeString(rendered.value);
        rendered.value = nullptr;
      }
    }
  }
  result.Release();
  GiveBackFreedMemory();
  if (rendered.value != nullptr) {
    outcome.hasAudit = true;
    outcome.audit = zepTextToUtf8(rendered.value, SysStringLen(rendered.value));
  }
}

}  // namespace

jixhostOutcome jixhostPut(IZepResourceProvider* server, const std::u16string& url, const std::string* body) {
  jixhostOutcome outcome;
  OwnedText uri;
  uri.value = zepTextNewBstr(url);
  weltPtr<IZepMediaContent> content;
  if (body != nullptr) content.Attach(new bodyMediaContent(*body));
  weltPtr<IZepResult> result;
  outcome.hr = server->UpdateResource(uri.value, content, &result);
  if (outcome.hr == JIXHOST_E_NOT_FOUND) outcome.problem = kNotFound;
  if (result) ReadResult(result, outcome);
  return outcome;
}

jixhostOutcome jixhostPutChecked(jixhostResourceServer* server, const std::u16string& url, const std::string* body,
                                 IRadAccessCheck* check) {
  weltPtr<IZepMediaContent> content;
  if (body != nullptr) content.Attach(new bodyMediaContent(*body));
  return jixhostPutChecked(server, url, content, check);
}

IZepMediaContent* jixhostFileBody(const std::string& path, std::string* error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    *error = std::strerror(S_ISDIR(status.st_mode) ? EISDIR : errno);
    ::close(descriptor);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    // A pipe or a device can be read only once, as it comes.
    std::string bytes;
    char piece[65536];
    ssize_t got = 0;
    while ((got = ::read(descriptor, piece, sizeof piece)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || bytes.size() + static_cast<size_t>(got) > static_cast<size_t>(INT32_MAX)) {
        *error = got < 0 ? std::strerror(errno) : "larger than a body can be";
        ::close(descriptor);
        return nullptr;
      }
      bytes.append(piece, static_cast<size_t>(got));
    }
    ::close(descriptor);
    return new bodyMediaContent(std::move(bytes));
  }
  if (status.st_size > INT32_MAX) {
    *error = "larger than a body can be";
    ::close(descriptor);
    return nullptr;
  }
  return new fileMediaContent(descriptor, static_cast<int32_t>(status.st_size));
}

IZepMediaContent* jixhostBytesBody(std::string bytes) { return new bodyMediaContent(std::move(bytes)); }

jixhostOutcome jixhostPutChecked(jixhostResourceServer* server, const std::u16string& url, IZepMediaContent* body,
                                 IRadAccessCheck* check) {
  jixhostOutcome outcome;
  OwnedText uri;
  uri.value = zepTextNewBstr(url);
  weltPtr<IZepResult> result;
  outcome.hr = server->UpdateResourceWithAccessCheck(uri.value, body, &result, check);
  if (outcome.hr == JIXHOST_E_NOT_FOUND) outcome.problem = kNotFound;
  if (outcome.hr == E_ACCESSDENIED && !result) outcome.problem = "the caller may not write to the URL";
  if (result) ReadResult(result, outcome);
  return outcome;
}

namespace {

// A posted request; `checked` reads the URL with the caller's access check,
// when there is one.
jixhostOutcome Post(IZepResourceProvider* server, const std::u16string& url, const std::string& body,
                    jixhostPostResponse* response, jixhostPostDelivery delivery, size_t pieceSize,
                    jixhostResourceServer* checked, IRadAccessCheck* check) {
  jixhostOutcome outcome;
  // The post reads what it answers with (an export its collections) on
  // the caller's behalf: from its URL to its end, the caller's rights hold.
  std::optional<jixhostResourceServer::CallerScope> caller;
  if (checked != nullptr) caller.emplace(check);
  Fetched fetched;
  if (!Fetch(server, url, checked, check, &fetched, &outcome)) return outcome;
  weltPtr<IRadPost> post;
  if (!fetched.answer || FAILED(fetched.answer.QueryInterface(&post)) || !post) {
    outcome.hr = E_NOINTERFACE;
    outcome.problem = "the URL does not answer with a posted-request object";
    return outcome;
  }
  // The host tells the length it will deliver; a body beyond 2 GiB cannot
  // be told and is refused here.
  if (body.size() > static_cast<size_t>(INT32_MAX)) {
    outcome.hr = E_INVALIDARG;
    outcome.problem = "the body is too large to post";
    return outcome;
  }
  const int32_t length = static_cast<int32_t>(body.size());
  HRESULT hr = post->BeginPost(length);
  if (SUCCEEDED(hr)) {
    if (delivery == jixhostPostDelivery::mediaContent) {
      weltPtr<IZepMediaContent> content;
      content.Attach(new bodyMediaContent(body));
      hr = post->PostMediaContent(content);
      if (FAILED(hr)) outcome.problem = "PostMediaContent failed";
    } else {
      const size_t piece = pieceSize > 0 ? pieceSize : 1;
      for (size_t at = 0; at < body.size() && SUCCEEDED(hr); at += piece) {
        const size_t count = body.size() - at < piece ? body.size() - at : piece;
        hr = post->PostData(reinterpret_cast<const uint8_t*>(body.data() + at), static_cast<int32_t>(count));
        if (FAILED(hr)) outcome.problem = "PostData failed";
      }
    }
  } else {
    outcome.problem = "BeginPost failed";
  }
  // The post answers even a body it refused, so the answer is asked for
  // whatever the delivery gave.
  const HRESULT ended = post->EndPost(static_cast<IRadHttpPostResponse*>(response));
  outcome.hasBody = true;
  outcome.contentType = "text/xml";
  // Taken over, not copied: the answer may be as large as the export.
  outcome.body = response->TakeContent();
  outcome.hr = FAILED(hr) ? hr : ended;
  if (FAILED(ended) && outcome.problem.empty()) outcome.problem = "EndPost failed";
  return outcome;
}

}  // namespace

jixhostOutcome jixhostPost(IZepResourceProvider* server, const std::u16string& url, const std::string& body,
                           jixhostPostResponse* response, jixhostPostDelivery delivery, size_t pieceSize) {
  return Post(server, url, body, response, delivery, pieceSize, nullptr, nullptr);
}

jixhostOutcome jixhostPostChecked(jixhostResourceServer* server, const std::u16string& url, const std::string& body,
                                  jixhostPostResponse* response, IRadAccessCheck* check, jixhostPostDelivery delivery,
                                  size_t pieceSize) {
  return Post(server, url, body, response, delivery, pieceSize, server, check);
}
