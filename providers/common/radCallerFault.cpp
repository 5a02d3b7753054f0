// The refusal of a request that the caller got wrong, shared by every
// provider that takes an update.
#include "common/radCallerFault.h"

#include <cstdio>
#include <new>

#include "common/radLogText.h"
#include "common/radResourceFetch.h"
#include "content/IZepMediaContent.h"
#include "strings/zepText.h"
#include "zep/zepException.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace radCallerFault {

namespace {

const char kNoBody[] = "Invalid Request, the update has no body!";
const char kEmptyBody[] = "Invalid Request, the body is empty!";
const char kBodyNotXml[] = "Invalid Request, the body is not well-formed XML!";

// How much of a refused value its refusal repeats.
constexpr size_t kShownLength = 64;

}  // namespace

Body ReadBody(IUnknown* body, weltPtr<IDomElement>& root, BodyBytes* kept) {
  root.Release();
  if (body == nullptr) return Body::none;
  weltPtr<IZepMediaContent> content;
  const HRESULT hr = body->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content));
  if (FAILED(hr) || !content) {
    content.ClearNoRelease();
    ZEP_THROW_RESULT(zepRunTimeException, "the update body is not media content", FAILED(hr) ? hr : E_NOINTERFACE);
  }
  int32_t length = 0;
  const HRESULT measured = content->GetContentLength(&length);
  if (FAILED(measured)) ZEP_THROW_RESULT(zepRunTimeException, "error in IZepMediaContent::GetContentLength", measured);
  if (length <= 0) return Body::empty;
  try {
    if (kept == nullptr) {
      radProviderUtility::MediaContentToDom(content, root);
    } else {
      kept->data.reset(new (std::nothrow) char[static_cast<size_t>(length)]);
      if (!kept->data) ZEP_THROW(zepOutOfMemoryException, "could not allocate buffer of the size of the media content");
      kept->size = static_cast<size_t>(length);
      const HRESULT read = content->GetContent(reinterpret_cast<uint8_t*>(kept->data.get()), length);
      if (FAILED(read)) ZEP_THROW_RESULT(zepRunTimeException, "error in IZepMediaContent::GetContent", read);
      radProviderUtility::XmlToDom(kept->data.get(), length, root);
    }
  } catch (zepException& exception) {
    // The DOM names the bytes that are no document by a result of its own;
    // any other failure of the parse is the server's.
    if (exception.GetResult() != DOM_E_MALFORMED) throw;
    root.Release();
    return Body::notXml;
  }
  return root ? Body::parsed : Body::empty;
}

std::string BodyReason(Body body) {
  switch (body) {
    case Body::none:
      return kNoBody;
    case Body::empty:
      return kEmptyBody;
    case Body::notXml:
      return kBodyNotXml;
    case Body::parsed:
      break;
  }
  return std::string();
}

std::string WrongDocumentReason(std::string_view expected) {
  return "Invalid Request, the body is not a <" + std::string(expected) + "> document!";
}

std::string ShownValue(std::u16string_view units) {
  std::string shown = radProviderUtility::LogText(zepText::Utf8Whole(units.substr(0, kShownLength)));
  if (units.size() > kShownLength) shown += "...";
  return shown;
}

std::string ShownValue(std::string_view text) {
  if (text.size() <= kShownLength) return radProviderUtility::LogText(text);
  // Never half a character: a cut sequence would be shown as bytes that
  // were not sent.
  size_t cut = kShownLength;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return radProviderUtility::LogText(text.substr(0, cut)) + "...";
}

std::string CharacterCode(char32_t character) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  return code;
}

std::string ValueRefusal(const std::string& shown, std::string_view attribute, std::string_view why, Outcome outcome,
                         std::string_view owner) {
  std::string text = "Invalid Request, the value '" + shown + "' of '" + std::string(attribute) + "'";
  if (!owner.empty()) text += " of " + std::string(owner);
  text += " " + std::string(why);
  text += outcome == Outcome::nothingStored ? ": nothing is stored!" : "!";
  return text;
}

std::string RepeatedElement(std::string_view what) {
  return "Invalid Request, " + std::string(what) + " is sent more than once: nothing is stored!";
}

std::string MissingAttribute(std::string_view what, std::string_view attribute) {
  return "Invalid Request, " + std::string(what) + " lacks its '" + std::string(attribute) + "': nothing is stored!";
}

void Refuse(CRadJixResultObject& result, const std::string& reason) { result.AddResult(kStatus, reason); }

void Refuse(const std::string& reason, IZepResult** result) {
  zepUpdateResourceErrorResult::MakeResult(kStatus, reason.c_str(), result);
}

}  // namespace radCallerFault
