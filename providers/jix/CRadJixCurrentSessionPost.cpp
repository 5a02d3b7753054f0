// The deletion post of the current-session provider.
#include "jix/CRadJixCurrentSessionPost.h"

#include <cstring>
#include <sstream>
#include <string>

#include "common/radAccessCheck.h"
#include "common/radBodyShape.h"
#include "common/radProviderUtility.h"
#include "content/zepXmlReader.h"
#include "host/jixlibSessions.h"
#include "jix/CRadJixCurrentSessionProvider.h"
#include "strings/zepText.h"
#include "threads/os.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const char kCurrentSession[] = "currentSession";
const char kId[] = "id";
const char kUser[] = "user";
const char kSessionId[] = "sessionID";
const char kMultiSessionId[] = "multiSessionID";

const char kNoResponse[] = "IRadPostResponse interface is NULL";
const char kNoProvider[] = "Factory have to be set before calling Post interface";
const char kParseError[] = "error parsing POST";
const char kExecuteError[] = "error executing POST";
const char kOwner[] = "CRadJixCurrentSessionPost";
const char kWrite[] = "write";

// Stops the parse at an element that cannot be deleted; the post answers it.
struct elementRefused {
  std::string message;
  std::string source;
};

// Whether the string holds exactly the narrow text's units.
bool Is(BSTR text, const char* expected) {
  const uint32_t length = weltUnicodeString::LengthOf(text);
  if (length != std::strlen(expected)) return false;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] != static_cast<unsigned char>(expected[i])) return false;
  }
  return true;
}

// A copy that keeps an empty value as an empty string.
void Capture(weltUnicodeString& target, BSTR value) {
  target.Free();
  BSTR copy = weltUnicodeString::AllocateCopy(value, weltUnicodeString::LengthOf(value));
  if (copy == nullptr) ZEP_THROW(zepOutOfMemoryException, "captured attribute value");
  target.Attach(copy);
}

// Reads the body as it stands; the reader may read it in blocks.
class bodyStreamBuffer : public std::streambuf {
 public:
  bodyStreamBuffer(const unsigned char* data, uint32_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }
};

}  // namespace

void CRadJixCurrentSessionPost::SetProvider(CRadJixCurrentSessionProvider* owner, BSTR below) {
  provider = owner;
  providerReference = static_cast<IZepResourceProvider*>(owner);
  postedUrl = radAccessCheck::FullUrl(owner->uriPrefix.m_str, below);
}

HRESULT CRadJixCurrentSessionPost::EndPost(IRadPostResponse* response) {
  const HRESULT hr = ZEP_BOUNDARY([&]() -> HRESULT { return RunPost(response); });
  if (FAILED(hr) && response != nullptr && !body.TooLarge()) {
    ZEP_REPORTING_HANDLER([&] { SendErrorResponse(response, kExecuteError, nullptr); });
  }
  return hr;
}

HRESULT CRadJixCurrentSessionPost::RunPost(IRadPostResponse* response) {
  if (response == nullptr) ZEP_THROW(zepRunTimeException, kNoResponse);
  if (provider == nullptr) ZEP_THROW(zepRunTimeException, kNoProvider);
  if (body.TooLarge()) {
    SendErrorResponse(response, radProviderUtility::szPostedBodyTooLarge, nullptr);
    return E_INVALIDARG;
  }
  // Deleting sessions changes the running server: the right that an update
  // of the URL needs, checked on the URL that was posted, as an update's is.
  weltPtr<IRadAccessCheck> check;
  radProviderUtility::PostCallerAccessCheck(response, check);
  if (!radAccessCheck::Holds(check, kWrite, {postedUrl})) {
    const zepBuffer<char> url(postedUrl.c_str());
    SendErrorResponse(response, radProviderUtility::szUnauthorized, url.Data());
    return S_OK;
  }

  os_scoped_lock lock(&provider->sessionMutex, true);

  weltUnicodeString error;
  try {
    // Checked whole before the first session goes: a part that no listing
    // shows stops the post with nothing deleted.
    for (const bool check : {true, false}) {
      checking = check;
      bodyStreamBuffer buffer(body.Data(), body.Size());
      std::istream stream(&buffer);
      zepContentHandler& handler = *this;
      handler.StartDocument();
      ClearCaptured();
      sessionsNamed = 0;
      depth = 0;
      inSession = false;
      openElements.clear();
      zepXmlReader reader(handler, stream, error);
      if (!reader.Succeeded()) break;
      handler.EndDocument();
      // A body that names no session (an empty one, or a document of
      // another kind) is not the deletion it was posted as; answered
      // "<ok/>", it would read as done.
      if (sessionsNamed == 0) {
        SendErrorResponse(response, kNoSessionElement, nullptr);
        return S_OK;
      }
      if (!check) {
        SendOkResponse(response);
        return S_OK;
      }
    }
  } catch (const elementRefused& refused) {
    ClearCaptured();
    SendErrorResponse(response, refused.message.c_str(), refused.source.empty() ? nullptr : refused.source.c_str());
    return S_OK;
  }
  // The reader's error text is ASCII, each byte widened to one unit.
  const std::string source = zepText::LowBytes(error);
  SendErrorResponse(response, kParseError, source.c_str());
  return S_OK;
}

void CRadJixCurrentSessionPost::ClearCaptured() {
  capturedId.Free();
  capturedUser.Free();
  capturedSessionId.Free();
  capturedMultiSessionId.Free();
}

void CRadJixCurrentSessionPost::OnStartElement(BSTR /*uri*/, BSTR localName, BSTR /*qName*/) {
  ++depth;
  inSession = Is(localName, kCurrentSession);
  // A session stands alone, or in a wrapper that holds only sessions.
  if (depth == 1) rootIsSession = inSession;
  const std::string name = zepText::Utf8Whole(localName, weltUnicodeString::LengthOf(localName));
  if (depth > 2 || (depth == 2 && (rootIsSession || !inSession))) {
    const radBodyShape::Unknown unknown{radBodyShape::Part::element, openElements.back(), name, {}};
    throw elementRefused{radBodyShape::RefusalText(unknown, radBodyShape::Outcome::nothingDeleted), "<" + name + ">"};
  }
  openElements.push_back(name);
  if (!inSession) return;
  ClearCaptured();
  ++sessionsNamed;
}

void CRadJixCurrentSessionPost::OnAttribute(BSTR name, BSTR value) {
  const auto refuse = [&] {
    const radBodyShape::Unknown unknown{radBodyShape::Part::attribute, openElements.back(),
                                        zepText::Utf8Whole(name, weltUnicodeString::LengthOf(name)), {}};
    throw elementRefused{radBodyShape::RefusalText(unknown, radBodyShape::Outcome::nothingDeleted), unknown.name};
  };
  if (!inSession) refuse();
  if (Is(name, kId)) {
    Capture(capturedId, value);
  } else if (Is(name, kUser)) {
    Capture(capturedUser, value);
  } else if (Is(name, kSessionId)) {
    Capture(capturedSessionId, value);
  } else if (Is(name, kMultiSessionId)) {
    Capture(capturedMultiSessionId, value);
  } else if (!CRadJixCurrentSessionProvider::IsListedAttribute(name)) {
    refuse();
  }
}

void CRadJixCurrentSessionPost::OnEndElement(BSTR /*uri*/, BSTR localName, BSTR /*qName*/) {
  --depth;
  inSession = false;
  if (!openElements.empty()) openElements.pop_back();
  if (!Is(localName, kCurrentSession)) return;
  zepBuffer<char> id;
  zepBuffer<char> user;
  zepBuffer<char> sessionId;
  zepBuffer<char> multiSessionId;
  id.AssignUtf16(capturedId.m_str);
  user.AssignUtf16(capturedUser.m_str);
  sessionId.AssignUtf16(capturedSessionId.m_str);
  multiSessionId.AssignUtf16(capturedMultiSessionId.m_str);
  // Four empty texts would name every session to a host that matched them
  // loosely; such an element names none and is refused.
  if (id.Data()[0] == 0 && user.Data()[0] == 0 && sessionId.Data()[0] == 0 && multiSessionId.Data()[0] == 0) {
    throw elementRefused{kNoSessionNamed, std::string()};
  }
  if (checking) return;
  // The host alone knows which sessions the values name; a deletion that
  // finds none is not an error of the post, one that the host refuses is.
  const int32_t deleted =
      jixlib_currentSessionsDelete(id.Data(), user.Data(), sessionId.Data(), multiSessionId.Data(), false);
  if (deleted < 0) throw elementRefused{kHostRefused, std::string(id.Data())};
  ClearCaptured();
}

int32_t CRadJixCurrentSessionPost::SendResponse(IRadPostResponse* response, const char* text, int32_t length) {
  return radProviderUtility::SendPostResponse(response, kOwner, text, static_cast<uint32_t>(length));
}

int32_t CRadJixCurrentSessionPost::SendOkResponse(IRadPostResponse* response) {
  const std::string text = std::string(radProviderUtility::XmlNames::szXmlDeclaration) + "<ok/>";
  return SendResponse(response, text.data(), static_cast<int32_t>(text.size()));
}

int32_t CRadJixCurrentSessionPost::SendErrorResponse(IRadPostResponse* response, const char* message,
                                                     const char* source) {
  const std::string text = radProviderUtility::PostErrorDocument(message, source);
  return SendResponse(response, text.data(), static_cast<int32_t>(text.size()));
}
