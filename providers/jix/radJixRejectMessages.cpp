// The reject messages of the authentication realm.
#include "jix/radJixRejectMessages.h"

#include <cstring>
#include <string>
#include <string_view>

#include "common/radKymChange.h"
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

void WriteRejectMessage(zepContentHandler& handler, const RejectMessage& message) {
  char buffer[radJixRealm::kRejectMessageReadLimit + 1];
  std::memset(buffer, 0, sizeof buffer);
  uint16_t length = radJixRealm::kRejectMessageReadLimit;
  jixlib_kymGetPropertyRaw(kDatabase, message.item, kProperty, buffer, &length);
  if (length > radJixRealm::kRejectMessageReadLimit) length = radJixRealm::kRejectMessageReadLimit;
  buffer[length] = '\0';

  handler.StartElement(nullptr, kRejectMessage, kRejectMessage);
  handler.Attribute(kName, message.displayName);
  handler.EndAttributes();

  // Any run of CR and LF ends a line; empty lines are not shown. A stored
  // text may hold any byte, and an update stores each character's low byte
  // after one more unescape, so each line goes out in the form that comes
  // back as its bytes.
  const std::string text(buffer);
  size_t start = 0;
  while (start < text.size()) {
    start = text.find_first_not_of(kLineEnd, start);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(kLineEnd, start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    handler.StartElement(nullptr, kLine, kLine);
    handler.Attribute(kText, radProviderUtility::StoredEightBitText(line.data(), line.size()).c_str());
    handler.EndAttributes();
    handler.EndElement(nullptr, kLine, kLine);
    start = end;
  }

  handler.EndElement(nullptr, kRejectMessage, kRejectMessage);
}

void UpdateRejectMessage(IDomNode* element, const char* item) {
  std::string text;
  radJixRealm::ForEachChildElement(element, [&](IDomNode* child) {
    weltUnicodeString value;
    if (!zepDataElement(child).GetAttribute(kTextAttribute, value)) return;
    text += zepText::LowBytes(value);
    text += kLineEnd;
  });
  radProviderUtility::UnescapeXml(text);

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

void UpdateRejectMessages(IDomNode* element) {
  ForEachChildElement(element, [](IDomNode* child) {
    if (!NameIs(child, kRejectMessage)) return;
    weltUnicodeString name;
    if (!zepDataElement(child).GetAttribute(kNameAttribute, name)) return;
    const std::u16string given = zepText::Units(name);
    for (const RejectMessage& message : kMessages) {
      const std::string_view known(message.displayName);
      if (given == std::u16string(known.begin(), known.end())) {
        UpdateRejectMessage(child, message.item);
        return;
      }
    }
  });
}

}  // namespace radJixRealm
