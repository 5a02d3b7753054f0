// The reject messages of the authentication realm.
#include "jix/radJixRejectMessages.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/radCallerFault.h"
#include "common/radKymBoundedRead.h"
#include "common/radKymChange.h"
#include "common/radStoredLayout.h"
#include "common/radStoredText.h"
#include "host/jixlib.h"
#include "jix/radJixRealmXml.h"
#include "strings/zepBSTRConstant.h"
#include "zep/zepException.h"

namespace {

const char kRejectMessage[] = "rejectMessage";
const char kLine[] = "line";
const char kName[] = "name";
const char kText[] = "text";
const zepBSTRConstant kNameAttribute(kName);
const zepBSTRConstant kTextAttribute(kText);

const char kDatabase[] = "Messages";
const char kProperty[] = "Message-Text";
const char kLineEnd[] = "\r\n";

struct RejectMessage {
  const char* displayName;
  const char* item;
};

// In the order in which a read lists them.
const RejectMessage kMessages[] = {
    {"Unknown user", "Unknown-User-Msg"},
    {"Check list failure", "Lists-Mismatch-Msg"},
    {"Invalid attribute", "Invalid-List-Msg"},
    {"Other", "Default-Reject-Msg"},
};

// A stored message that no read can show as it is fails the read, naming
// the message; shown otherwise, an update of what the read showed would
// store it changed.
[[noreturn]] void RefuseRead(const RejectMessage& message, const std::string& why) {
  const std::string problem = std::string("The stored reject message '") + message.displayName + "' " + why + ".";
  ZEP_THROW(zepRangeException, problem.c_str());
}

void WriteRejectMessage(zepContentHandler& handler, const RejectMessage& message) {
  std::vector<uint8_t> buffer;
  uint16_t length = 0;
  // A message that the host cannot give reads as no lines.
  const radKymBoundedRead read =
      radKymReadBounded(kDatabase, message.item, kProperty, radJixRealm::kRejectMessageReadLimit, buffer, length);
  // Shown by its start, the message would be written back cut.
  if (read == radKymBoundedRead::tooLong)
    RefuseRead(message, "is longer than the " + std::to_string(radJixRealm::kRejectMessageReadLimit) +
                            " bytes a read holds");
  // An update cannot store a NUL, so no line can carry one: the text is
  // shown only when nothing but NULs follows its first NUL, which add
  // nothing to it.
  std::string_view text;
  const radStoredLayout::Fault fault = radStoredLayout::PaddedText(buffer.data(), length, text);
  if (fault != radStoredLayout::Fault::none) RefuseRead(message, radStoredLayout::FaultText(fault));

  handler.StartElement(nullptr, kRejectMessage, kRejectMessage);
  handler.Attribute(kName, message.displayName);
  handler.EndAttributes();

  // An update ends every line with CR LF, an empty one too, so each CR LF
  // ends one line and empty lines are shown: written back, the lines store
  // the same bytes. A CR or LF on its own stays in its line, and a last
  // line without its CR LF gets it back. A stored text may hold any byte,
  // and an update stores each character's low byte after one more
  // unescape, so each line goes out in the form that comes back as its
  // bytes.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(kLineEnd, start);
    if (end == std::string_view::npos) end = text.size();
    handler.StartElement(nullptr, kLine, kLine);
    handler.Attribute(kText, radProviderUtility::StoredEightBitText(text.data() + start, end - start).c_str());
    handler.EndAttributes();
    handler.EndElement(nullptr, kLine, kLine);
    start = end + (sizeof kLineEnd - 1);
  }

  handler.EndElement(nullptr, kRejectMessage, kRejectMessage);
}

// The text that an update stores for one message: every child element is
// a line, whatever its name, and one without "text" would be dropped; a NUL would end the
// stored message early. Each line is stored one byte a character, as a
// read shows it.
radJixRealm::Refusal NewText(IDomNode* element, const char* displayName, std::string& text) {
  text.clear();
  const std::string message = std::string("the reject message '") + displayName + "'";
  const std::string line = "a line of " + message;
  radJixRealm::Refusal refusal;
  radJixRealm::ForEachChildElement(element, [&](IDomNode* child) {
    if (refusal.Refused()) return;
    refusal = radJixRealm::KnownAttributesOnly(child, {kText}, line);
    if (refusal.Refused()) return;
    const weltPtr<IDomNode> inner = radJixRealm::FirstChildElement(child);
    if (!!inner) {
      refusal = radJixRealm::UnknownElement(inner, "in " + line);
      return;
    }
    weltUnicodeString value;
    if (!zepDataElement(child).GetAttribute(kTextAttribute, value)) {
      refusal = radJixRealm::MissingRefusal(line, kText);
      return;
    }
    std::string bytes;
    refusal = radJixRealm::StoredCharacters(value, radJixRealm::StoredForm::bytePerCharacter, kText, line, bytes);
    text += bytes;
    text += kLineEnd;
  });
  if (refusal.Refused()) return refusal;
  if (radProviderUtility::UnescapeXml(text)) return {};
  return radJixRealm::Refusal::CallerFault(radProviderUtility::NulRefusal(message));
}

// The message that a display name names exactly; null for none.
const RejectMessage* FindMessage(const std::u16string& given) {
  for (const RejectMessage& message : kMessages) {
    const std::string_view known(message.displayName);
    if (given == std::u16string(known.begin(), known.end())) return &message;
  }
  return nullptr;
}

void StoreRejectMessage(const char* item, const std::string& text) {
  const uint16_t status =
      ApplyKymChange(kDatabase, item, kProperty, text.data(), static_cast<uint32_t>(text.size()), kKymSetProperty);
  if (status != JIXLIB_KYM_OK) {
    const std::string problem = std::string("The reject message '") + item +
                                "' could not be stored (host status " + std::to_string(status) + ").";
    ZEP_THROW(zepRunTimeException, problem.c_str());
  }
}

}  // namespace

namespace radJixRealm {

void WriteRejectMessages(zepContentHandler& handler) {
  handler.StartElement(nullptr, kRejectMessages, kRejectMessages);
  handler.EndAttributes();
  for (const RejectMessage& message : kMessages) WriteRejectMessage(handler, message);
  handler.EndElement(nullptr, kRejectMessages, kRejectMessages);
}

Refusal PlanRejectMessages(IDomNode* element, RejectMessagesPlan& plan) {
  plan.texts.clear();
  Refusal refusal;
  std::vector<const RejectMessage*> sent;
  ForEachChildElement(element, [&](IDomNode* child) {
    if (refusal.Refused()) return;
    if (!NameIs(child, kRejectMessage)) {
      refusal = UnknownElement(child, "in <" + radCallerFault::ShownValue(NodeName(element)) + ">");
      return;
    }
    refusal = KnownAttributesOnly(child, {kName}, std::string("<") + kRejectMessage + ">");
    if (refusal.Refused()) return;
    weltUnicodeString name;
    if (!zepDataElement(child).GetAttribute(kNameAttribute, name)) {
      refusal = MissingRefusal("a reject message", kName);
      return;
    }
    const std::u16string given = zepText::Units(name);
    const RejectMessage* message = FindMessage(given);
    if (message == nullptr) {
      refusal = Refusal::CallerFault("Invalid Request, the reject message '" + radCallerFault::ShownValue(given) +
                                     "' is none of 'Unknown user', 'Check list failure', 'Invalid attribute' and "
                                     "'Other': nothing is stored!");
      return;
    }
    // Stored one after the other, the first text would be lost.
    if (std::find(sent.begin(), sent.end(), message) != sent.end()) {
      refusal = RepeatedRefusal(std::string("the reject message '") + message->displayName + "'");
      return;
    }
    sent.push_back(message);
    std::string text;
    refusal = NewText(child, message->displayName, text);
    if (refusal.Refused()) return;
    if (text.size() > kRejectMessageReadLimit) {
      refusal = Refusal::CallerFault(std::string("The reject message '") + message->displayName + "' takes " +
                                     std::to_string(text.size()) + " bytes, a read holds " +
                                     std::to_string(kRejectMessageReadLimit) + ": nothing was stored.");
      return;
    }
    plan.texts.emplace_back(message->item, std::move(text));
  });
  if (refusal.Refused()) plan.texts.clear();
  return refusal;
}

void ApplyRejectMessages(const RejectMessagesPlan& plan) {
  for (const auto& [item, text] : plan.texts) StoreRejectMessage(item, text);
}

}  // namespace radJixRealm
