// The authentication realm provider: URL grammar, read answers and the
// routing of update bodies.
#include "jix/CRadJixAuthRealmProvider.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/CRadKymCollectionDocument.h"
#include "common/radProviderUtility.h"
#include "common/radBodyShape.h"
#include "common/radCallerFault.h"
#include "content/IZepMediaContent.h"
#include "content/radKym_ostringstream.h"
#include "content/zepDomBuilder.h"
#include "content/zepDomUtility.h"
#include "content/zepXmlBuilder.h"
#include "jix/radJixAuthMethods.h"
#include "jix/radJixRealmXml.h"
#include "jix/radJixRejectMessages.h"
#include "strings/zepBSTRConstant.h"
#include "threads/os.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

// The server's one realm.
constexpr std::u16string_view kDefaultRealm = u"default";
// The two lists of a realm, as they appear as the second URL segment.
constexpr std::u16string_view kRejectMessagesName = u"rejectMessages";
constexpr std::u16string_view kAuthenticationMethodsName = u"authenticationMethods";

const zepBSTRConstant kIdAttribute(radProviderUtility::XmlNames::szId);
const zepBSTRConstant kSuccess("Success!\n");
const zepBSTRConstant kInternalException("CRadJixAuthRealmProvider::UpdateResource:  Resource Server Internal Exception!\n");
const char kTextXml[] = "text/xml";
const char kUnterminatedElements[] = "invalid input content, unterminated elements";
const char kRefusedWarning[] = "warning the update is refused: ";
const char kRealmWithoutId[] = "Invalid Request, a realm of the body has no id!";
const char kMessagePrefix[] = "CRadJixAuthRealmProvider::UpdateResource:  ";

constexpr int32_t kStatusSuccess = 200;
constexpr int32_t kStatusInternalError = 500;

// The first element named name on the path of first children from root;
// empty when there is none.
weltPtr<IDomNode> FindByDescent(IDomNode* root, const char* name) {
  // Only the chain of first children is followed, starting with root itself: in <a><realms/></a>
  // "realms" is found, but not when it is a's second child; the walk ends empty once a node has no
  // first child.
  weltPtr<IDomNode> node = root;
  while (!!node) {
    if (zepDomUtility::GetNodeType(node) == DOM_ELEMENT_NODE && radJixRealm::NameIs(node, name)) break;
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(node, child);
    node = child;
  }
  return node;
}

// The element that an update reads may stand below the body's root, on
// its path of first children; each element above it carries nothing but
// the next one, and the element itself no attribute but the known ones:
// anything else would be dropped without a word.
radJixRealm::Refusal ShapeAround(IDomNode* root, IDomNode* found, std::initializer_list<std::string_view> known) {
  // First what surrounds found is checked, then found's own attributes against known; the reason
  // names found's tag.
  const radBodyShape::Unknown around = radBodyShape::FindUnknownAround(root, found);
  if (around.Found()) return radJixRealm::Refusal::CallerFault(radBodyShape::RefusalText(around));
  return radJixRealm::KnownAttributesOnly(found, known, "<" + zepText::Utf8(radJixRealm::NodeName(found)) + ">");
}

// An update that names a realm this server does not have would change
// nothing; answered as done, it would tell of a change not made.
radJixRealm::Refusal NoSuchRealm(const std::u16string& id) {
  return radJixRealm::Refusal::CallerFault("Invalid Request, the realm '" + radCallerFault::ShownValue(id) +
                                           "' is none that the server has, only 'default' is: nothing is stored!");
}

// The same for a list of the realm that is none of its two.
radJixRealm::Refusal NoSuchList(const std::u16string& name) {
  return radJixRealm::Refusal::CallerFault(
      "Invalid Request, '" + radCallerFault::ShownValue(name) +
      "' is no list of the realm 'default', only rejectMessages and authenticationMethods are: nothing is stored!");
}

// Hands the result out with the caller's reference.
void HandOut(weltPtr<weltObject<CRadJixResultObject>>& made, IZepResult** result) {
  *result = static_cast<zepResultImplementation*>(made.Detach());
}

}  // namespace

// "default/rejectMessages" gives realm "default" and list "rejectMessages"; an empty tail leaves
// both empty, and segments after the second are ignored.
CRadJixAuthRealmProvider::Request CRadJixAuthRealmProvider::ParseRequestUri(const std::u16string& tail) {
  Request request;
  const std::vector<std::u16string> segments = radProviderUtility::PathSegments(tail);
  if (segments.empty()) return request;
  request.realmId = radProviderUtility::ReadIdToken(segments[0]).value;
  if (segments.size() > 1) request.subCollection = segments[1];
  return request;
}

HRESULT CRadJixAuthRealmProvider::AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) {
  if (answer == nullptr || second == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&]() -> HRESULT {
    // The answer is built as a DOM first and serialized only after the checks, so an unfinished
    // answer never becomes text.
    zepDomBuilder builder(domFactory);
    zepContentHandler& handler = builder;
    handler.StartDocument();

    weltUnicodeString tail;
    UriTail(uri, tail);
    bool written = false;
    {
      // The lock covers only the writing of the answer, the part that reads realm state shared
      // with updates.
      os_scoped_lock lock(&mutex, true);
      written = WriteAnswer(ParseRequestUri(zepText::Units(tail)), handler);
    }
    // A start without its end leaves the builder's stack non-empty; this is checked before the
    // unknown-realm result.
    if (!builder.IsStackEmpty()) ZEP_THROW(zepRangeException, kUnterminatedElements);
    // Only a realm id other than "default" leads here.
    if (!written) return E_INVALIDARG;

    weltPtr<IDomDocument> document;
    builder.GetDocument(&document);
    weltPtr<IDomNode> root;
    if (!!document) zepDomUtility::GetFirstChild(document, root);
    if (!root) ZEP_THROW(zepRangeException, kUnterminatedElements);

    weltPtr<weltObject<CRadKymCollectionDocument>> made;
    zepCreateInstance(&made);
    made->contentType = kTextXml;
    radKym_ostringstream<char> stream;
    {
      // The scope ends the XML builder before the stream's text is taken.
      zepXmlBuilder xml(stream);
      zepDomUtility::WriteNode(xml, root);
    }
    const std::string text = stream.str();
    made->AppendBody(text.data(), static_cast<uint32_t>(text.size()));
    *answer = static_cast<IZepMediaContent*>(made.Detach());
    return S_OK;
  });
}

// An empty realm id gives the outer element around the whole default realm; "default" with a known
// list name gives that list alone, without the realm element; any other list name gives the whole
// realm.
bool CRadJixAuthRealmProvider::WriteAnswer(const Request& request, zepContentHandler& handler) {
  if (request.realmId.empty()) {
    handler.StartElement(nullptr, outerName.c_str(), outerName.c_str());
    handler.EndAttributes();
    WriteDefaultRealm(handler);
    handler.EndElement(nullptr, outerName.c_str(), outerName.c_str());
    return true;
  }
  if (request.realmId != kDefaultRealm) return false;
  if (request.subCollection == kRejectMessagesName) {
    radJixRealm::WriteRejectMessages(handler);
  } else if (request.subCollection == kAuthenticationMethodsName) {
    radJixRealm::WriteAuthenticationMethods(handler);
  } else {
    WriteDefaultRealm(handler);
  }
  return true;
}

void CRadJixAuthRealmProvider::WriteDefaultRealm(zepContentHandler& handler) {
  handler.StartElement(nullptr, innerName.c_str(), innerName.c_str());
  // The realm element always carries id "default", with both lists inside in this fixed order.
  handler.Attribute(radProviderUtility::XmlNames::szId, radProviderUtility::XmlNames::szDefault);
  handler.EndAttributes();
  radJixRealm::WriteRejectMessages(handler);
  radJixRealm::WriteAuthenticationMethods(handler);
  handler.EndElement(nullptr, innerName.c_str(), innerName.c_str());
}

HRESULT CRadJixAuthRealmProvider::AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) {
  if (result == nullptr) return E_POINTER;
  return ZEP_BOUNDARY([&] {
    weltPtr<weltObject<CRadJixResultObject>> made;
    zepCreateInstance(&made);
    std::string fault;
    try {
      // ApplyUpdate returns the caller's fault as text, or empty when the update was stored.
      fault = ApplyUpdate(uri, body, *made);
    } catch (...) {
      // The caller sees the failure in the result as well as in the
      // HRESULT that the boundary makes of the exception.
      made->AddResult(kStatusInternalError, kInternalException);
      // The result is handed out before rethrowing, so the caller holds the 500 entry while the
      // boundary turns the exception into an HRESULT.
      HandOut(made, result);
      throw;
    }
    if (!fault.empty()) {
      LogError(kRefusedWarning + fault + "\n");
      radCallerFault::Refuse(*made, kMessagePrefix + fault + "\n");
    }
    // 200 is added only while the status is still 0, that is, when nothing before set one.
    int32_t status = 0;
    made->GetStatus(&status);
    if (status == 0) made->AddResult(kStatusSuccess, kSuccess);
    HandOut(made, result);
  });
}

std::string CRadJixAuthRealmProvider::ApplyUpdate(BSTR uri, IUnknown* body, CRadJixResultObject& result) {
  weltPtr<IDomElement> root;
  // The body is read before the lock is taken, so parsing runs outside the mutex.
  const radCallerFault::Body read = radCallerFault::ReadBody(body, root);
  // A body that carries nothing to change is refused: answered as done, it
  // would tell of a change not made.
  if (read != radCallerFault::Body::parsed) return radCallerFault::BodyReason(read);

  weltUnicodeString tail;
  UriTail(uri, tail);
  // Held through planning and applying, so a read answer cannot see a half-applied update.
  os_scoped_lock lock(&mutex, true);
  const Request request = ParseRequestUri(zepText::Units(tail));
  // The change is audited under the URL's realm id before any check of the body.
  radProviderUtility::AuditItemChange(&result, CRadJixResultObject::kRecordWritten, outerName.c_str(),
                                      innerName.c_str(), zepText::Bstr(request.realmId));

  if (request.realmId.empty()) {
    const weltPtr<IDomNode> outer = FindByDescent(root, outerName.c_str());
    if (!outer) {
      LogError(std::string("In HTTP PUT body, outer tag ") + outerName.c_str() + " not found\n");
      return radCallerFault::WrongDocumentReason(outerName.c_str());
    }
    // The outer element may carry no attributes.
    const radJixRealm::Refusal shape = ShapeAround(root, outer, {});
    if (shape.Refused()) return shape.reason;
    // Every realm is read whole before the first one changes anything, so
    // a refused body leaves the realms as they were.
    RealmPlan plan;
    const radJixRealm::Refusal refusal = PlanAllRealms(outer, plan);
    if (refusal.Refused()) return refusal.reason;
    plan.Apply();
    return std::string();
  }

  const weltPtr<IDomNode> inner = FindByDescent(root, innerName.c_str());
  if (!inner) {
    LogError(std::string("In HTTP PUT body, inner tag ") + innerName.c_str() + " not found\n");
    return radCallerFault::WrongDocumentReason(innerName.c_str());
  }
  // The realm element may carry only its id.
  const radJixRealm::Refusal shape = ShapeAround(root, inner, {radProviderUtility::XmlNames::szId});
  if (shape.Refused()) return shape.reason;
  result.AuditXmlNode(inner);
  // The id checked is the URL's, not the body's id attribute.
  if (request.realmId != kDefaultRealm) return NoSuchRealm(request.realmId).reason;
  RealmPlan plan;
  radJixRealm::Refusal refusal;
  if (request.subCollection.empty()) {
    refusal = PlanDefaultRealm(inner, plan);
  } else if (request.subCollection == kRejectMessagesName) {
    // With a list in the URL, the realm element's own children are read as that one list.
    refusal = radJixRealm::PlanRejectMessages(inner, plan.messages.emplace());
  } else if (request.subCollection == kAuthenticationMethodsName) {
    refusal = radJixRealm::PlanAuthenticationMethods(inner, plan.methods.emplace());
  } else {
    refusal = NoSuchList(request.subCollection);
  }
  if (refusal.Refused()) return refusal.reason;
  plan.Apply();
  return std::string();
}

// methodsFirst keeps the body's order between the two lists: with <authenticationMethods> before
// <rejectMessages>, the methods are applied first.
void CRadJixAuthRealmProvider::RealmPlan::Apply() const {
  if (methods && methodsFirst) radJixRealm::ApplyAuthenticationMethods(*methods);
  if (messages) radJixRealm::ApplyRejectMessages(*messages);
  if (methods && !methodsFirst) radJixRealm::ApplyAuthenticationMethods(*methods);
}

// The first refusal sticks, and each later child is skipped; a realm element must be named like
// the inner element, carry only an id equal to "default" and appear once.
radJixRealm::Refusal CRadJixAuthRealmProvider::PlanAllRealms(IDomNode* outer, RealmPlan& plan) {
  radJixRealm::Refusal refusal;
  bool defaultSeen = false;
  radJixRealm::ForEachChildElement(outer, [&](IDomNode* child) {
    if (refusal.Refused()) return;
    if (!radJixRealm::NameIs(child, innerName.c_str())) {
      refusal = radJixRealm::UnknownElement(child, std::string("in <") + outerName.c_str() + ">");
      return;
    }
    refusal = radJixRealm::KnownAttributesOnly(child, {radProviderUtility::XmlNames::szId},
                                               std::string("<") + innerName.c_str() + ">");
    if (refusal.Refused()) return;
    weltUnicodeString id;
    if (!zepDataElement(child).GetAttribute(kIdAttribute, id)) {
      refusal = radJixRealm::Refusal::CallerFault(kRealmWithoutId);
    } else if (zepText::Units(id) != kDefaultRealm) {
      refusal = NoSuchRealm(zepText::Units(id));
    } else if (defaultSeen) {
      // Applied one after the other, the first realm's lists would be lost.
      refusal = radJixRealm::RepeatedRefusal("the realm 'default'");
    } else {
      defaultSeen = true;
      refusal = PlanDefaultRealm(child, plan);
    }
  });
  return refusal;
}

// Each list may appear once and carry no attributes; any other child element refuses the whole
// realm.
radJixRealm::Refusal CRadJixAuthRealmProvider::PlanDefaultRealm(IDomNode* inner, RealmPlan& plan) {
  radJixRealm::Refusal refusal;
  radJixRealm::ForEachChildElement(inner, [&](IDomNode* child) {
    if (refusal.Refused()) return;
    if (radJixRealm::NameIs(child, radJixRealm::kRejectMessages)) {
      refusal = radJixRealm::KnownAttributesOnly(child, {}, std::string("<") + radJixRealm::kRejectMessages + ">");
      if (refusal.Refused()) return;
      if (plan.messages) {
        refusal = radJixRealm::RepeatedRefusal(std::string("<") + radJixRealm::kRejectMessages + ">");
        return;
      }
      refusal = radJixRealm::PlanRejectMessages(child, plan.messages.emplace());
    } else if (radJixRealm::NameIs(child, radJixRealm::kAuthenticationMethods)) {
      if (plan.methods) {
        refusal = radJixRealm::RepeatedRefusal(std::string("<") + radJixRealm::kAuthenticationMethods + ">");
        return;
      }
      refusal =
          radJixRealm::KnownAttributesOnly(child, {}, std::string("<") + radJixRealm::kAuthenticationMethods + ">");
      if (refusal.Refused()) return;
      // True only when no reject messages were planned before the methods, which records their
      // order for Apply.
      plan.methodsFirst = !plan.messages;
      refusal = radJixRealm::PlanAuthenticationMethods(child, plan.methods.emplace());
    } else {
      refusal = radJixRealm::UnknownElement(child, "in the realm 'default'");
      return;
    }
  });
  return refusal;
}

void CRadJixAuthRealmProvider::LogError(const std::string& text) {
  // Written only when the error log is enabled.
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << text;
}
