// The export post: the posted request, the access check and the export.
#include "importexport/CRadExportPost.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/CRadJixResultObject.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "importexport/CRadImportExportHandler.h"
#include "importexport/radImportExportAccess.h"
#include "strings/zepBuffer.h"
#include "strings/zepText.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const char kNoResponse[] = "IRadPostResponse interface is NULL";
const char kNotBound[] = "Factory and ResourceProvider interface have to be set before calling Post interface";
const char kExecuteError[] = "error executing POST";
const char kGetResourceFailed[] = "error in IZepResourceProvider::GetResource";
const char kLengthFailed[] = "error in IZepMediaContent::GetContentLength";
const char kContentFailed[] = "error in IZepMediaContent::GetContent";
const char kNoBuffer[] = "could not allocate buffer of the size of the media content";
const char kOwner[] = "CRadExportPost";
const char kRead[] = "read";
const char kNotAName[] = "the export URI's last segment is not an XML name";
const char kLeftOut[] = "the export leaves out items that could not be read: ";
const char kShownInPart[] = "the export shows items in part and has no room to say so: ";
const char16_t kXmlType[] = u"text/xml";

// A child that cannot be exported: the export is answered with an error
// document naming it instead of leaving it out.
struct exportChildFailure {
  std::string message;
  std::string path;
  HRESULT hr;
};

// What a child's read recorded about the items it left out or showed only
// in part, as the records of its audit log.
struct ChildNotes {
  std::string leftOut;
  std::vector<std::string> shownInPart;
};

ChildNotes ReadChildNotes(IUnknown* answer) {
  ChildNotes notes;
  for (radReadRecord& record : ReadRecordsOf(answer)) {
    if (record.kind == radReadRecordKind::leftOut) {
      if (!notes.leftOut.empty()) notes.leftOut += " ";
      notes.leftOut += record.text;
    } else if (record.kind == radReadRecordKind::shownInPart) {
      notes.shownInPart.push_back(std::move(record.text));
    }
  }
  return notes;
}

// A read record as a comment after the answer's document, where an import
// passes it by. The record is escaped text, so "-" may be written as its
// character reference wherever two would end the comment early.
std::string NoteComment(const std::string& record) {
  std::string comment = "<!-- ";
  for (char ch : record) {
    if (ch == '-' && !comment.empty() && comment.back() == '-')
      comment += "&#45;";
    else
      comment.push_back(ch);
  }
  return comment + " -->\r\n";
}

bool IsXmlAnswer(IZepMediaContent* content) {
  weltUnicodeString type;
  return SUCCEEDED(content->GetContentType(&type.m_str)) && zepText::Units(type.m_str) == kXmlType;
}

}  // namespace

void CRadExportPost::Bind(CRadImportExportHandler* owner, BSTR uri, bool all, IZepResourceProvider* server,
                          BSTR url) {
  handler = owner;
  handlerReference = owner != nullptr ? static_cast<IZepResourceProvider*>(static_cast<radJixSerializer*>(owner))
                                      : nullptr;
  ownExportUri = uri;
  ownUrl = url;
  exportUri = ownExportUri.m_str;
  exportAll = all;
  resourceServer = server;
  if (owner != nullptr) body.SetMaxLength(owner->MaxPostLength());
}

HRESULT CRadExportPost::EndPost(IRadPostResponse* response) {
  const HRESULT hr = ZEP_BOUNDARY([&]() -> HRESULT { return RunPost(response); });
  if (FAILED(hr) && response != nullptr && !body.TooLarge() && !answered) {
    ZEP_REPORTING_HANDLER([&] { SendErrorResponse(response, kExecuteError, nullptr); });
  }
  return hr;
}

HRESULT CRadExportPost::RunPost(IRadPostResponse* response) {
  answered = false;
  if (response == nullptr) ZEP_THROW(zepRunTimeException, kNoResponse);
  if (handler == nullptr || !resourceServer || ownExportUri.Length() == 0) ZEP_THROW(zepRunTimeException, kNotBound);
  const std::string uri = zepText::Utf8(ownExportUri.m_str);
  if (body.TooLarge()) {
    SendErrorResponse(response, radProviderUtility::szPostedBodyTooLarge, nullptr);
    return E_INVALIDARG;
  }
  radProviderUtility::PostCallerAccessCheck(response, accessCheck);
  std::vector<std::u16string> urls{zepText::Units(ownExportUri.m_str)};
  if (ownUrl.m_str != nullptr) urls.push_back(zepText::Units(ownUrl.m_str));
  if (!radImportExportAccess::Holds(accessCheck, kRead, urls)) {
    SendErrorResponse(response, radProviderUtility::szUnauthorized, uri.c_str());
    return S_OK;
  }

  try {
    CRadImportExportHandler::requestLock lock(*handler);
    handler->SetExportPath(ownExportUri.m_str);
    // The wrapper is written from the URI's text: one that is no name would
    // turn what the caller sent into markup of the answer.
    if (!exportAll && !handler->WrapperIsName()) {
      SendErrorResponse(response, kNotAName, uri.c_str());
      answered = true;
      return E_INVALIDARG;
    }
    zepBuffer<unsigned char>& output = handler->outputBuffer;
    output.Clear();
    notes.clear();
    if (exportAll) {
      AppendResource(ownExportUri.m_str);
    } else {
      const std::string_view declaration = radProviderUtility::XmlNames::szXmlDeclaration;
      output.Append(reinterpret_cast<const unsigned char*>(declaration.data()),
                    static_cast<uint32_t>(declaration.size()));
      const std::string& open = handler->OpenTag();
      output.Append(reinterpret_cast<const unsigned char*>(open.data()), static_cast<uint32_t>(open.size()));
      weltUnicodeString error;
      if (!Read(body.Data(), body.Size(), error)) {
        output.Clear();
        SendErrorResponse(response, zepText::Utf8(error.m_str).c_str(), uri.c_str());
        return S_OK;
      }
      const std::string& close = handler->CloseTag();
      output.Append(reinterpret_cast<const unsigned char*>(close.data()), static_cast<uint32_t>(close.size()));
    }
    // Items shown in part are exported as shown, and each says so.
    output.Append(reinterpret_cast<const unsigned char*>(notes.data()), static_cast<uint32_t>(notes.size()));
    notes.clear();
    SendResponse(response, output.Data(), output.Size());
    output.Free();
  } catch (const exportChildFailure& failure) {
    handler->outputBuffer.Free();
    notes.clear();
    SendErrorResponse(response, failure.message.c_str(), failure.path.c_str());
    answered = true;
    return failure.hr;
  }
  return S_OK;
}

void CRadExportPost::OnChild(BSTR path) { AppendResource(path); }

void CRadExportPost::AppendResource(BSTR url) {
  if (!radImportExportAccess::Holds(accessCheck, kRead, {zepText::Units(url)})) {
    throw exportChildFailure{radProviderUtility::szUnauthorized, zepText::Utf8(url), S_OK};
  }
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  const HRESULT hr = resourceServer->GetResource(url, &answer, &second);
  // The server reads on the caller's behalf, the provider's own reads
  // included: a read that the caller may not make is the caller's refusal.
  if (hr == E_ACCESSDENIED) throw exportChildFailure{radProviderUtility::szUnauthorized, zepText::Utf8(url), S_OK};
  if (FAILED(hr)) throw exportChildFailure{kGetResourceFailed, zepText::Utf8(url), hr};
  weltPtr<IZepMediaContent> content;
  if (!!answer) answer->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content));
  if (!content) {
    if (handler->errorLog.IsEnabled()) {
      zepLogBuffer(&handler->errorLog) << kCannotGetData << " " << radProviderUtility::LogText(zepText::Utf8(url)) << "\n";
    }
    throw exportChildFailure{kCannotGetData, zepText::Utf8(url), S_OK};
  }
  // An export is imported back: one that leaves an item out would, once
  // imported, delete it. It fails instead, naming what the read left out.
  const ChildNotes childNotes = ReadChildNotes(answer);
  if (!childNotes.leftOut.empty()) {
    if (handler->errorLog.IsEnabled()) {
      zepLogBuffer(&handler->errorLog) << kLeftOut << radProviderUtility::LogText(childNotes.leftOut) << " ("
                                       << radProviderUtility::LogText(zepText::Utf8(url)) << ")\n";
    }
    throw exportChildFailure{kLeftOut + childNotes.leftOut, zepText::Utf8(url), E_FAIL};
  }
  if (!childNotes.shownInPart.empty()) {
    // Only an XML answer has room for a note that leaves its items as
    // they are.
    if (!IsXmlAnswer(content))
      throw exportChildFailure{kShownInPart + childNotes.shownInPart.front(), zepText::Utf8(url), E_FAIL};
    for (const std::string& record : childNotes.shownInPart) notes += NoteComment(record);
  }
  int32_t length = 0;
  HRESULT result = content->GetContentLength(&length);
  if (FAILED(result)) ZEP_THROW_RESULT(zepRunTimeException, kLengthFailed, result);
  if (length <= 0) return;
  zepBuffer<unsigned char>& output = handler->outputBuffer;
  const uint32_t end = output.Size();
  if (static_cast<uint64_t>(end) + static_cast<uint64_t>(length) > 0x7FFFFFFFu) {
    ZEP_THROW(zepOutOfMemoryException, kNoBuffer);
  }
  try {
    output.Resize(end + static_cast<uint32_t>(length));
  } catch (zepOutOfMemoryException&) {
    ZEP_THROW(zepOutOfMemoryException, kNoBuffer);
  }
  result = content->GetContent(output.Data() + end, length);
  if (FAILED(result)) ZEP_THROW_RESULT(zepRunTimeException, kContentFailed, result);
}

int32_t CRadExportPost::SendResponse(IRadPostResponse* response, const void* data, uint32_t length) {
  return radProviderUtility::SendPostResponse(response, kOwner, data, length);
}

int32_t CRadExportPost::SendErrorResponse(IRadPostResponse* response, const char* message, const char* source) {
  const std::string text = radProviderUtility::PostErrorDocument(message, source);
  return SendResponse(response, text.data(), static_cast<uint32_t>(text.size()));
}
