// The update result: status rules, message lines and the audit records that
// providers write while they change the configuration.
#include "common/CRadJixResultObject.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/radHostText.h"
#include "common/radProviderUtility.h"
#include "content/radKym_ostringstream.h"
#include "content/zepDomUtility.h"
#include "content/zepXmlBuilder.h"
#include "strings/zepText.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

struct StatusName {
  int32_t code;
  const char* text;
};

// 402 and 403 carry the texts of 403 and 404: administration clients show
// these words, not the codes.
constexpr StatusName kStatusNames[] = {
    {200, "OK"},           {303, "Not modified"},          {400, "Bad request"},
    {401, "Unauthorized"}, {402, "Forbidden"},             {403, "Not found"},
    {500, "Internal server error"}, {501, "Not implemented"}, {502, "Bad gateway"},
    {503, "Service unavailable"},
};

// OperationText indexes this by operation number: 0, 2 and 3 give Add/Modify, 1 gives Delete, and
// 4 to 6 give Import.
constexpr const char* kOperationNames[] = {"Add/Modify", "Delete", "Add/Modify", "Add/Modify",
                                           "Import",     "Import", "Import"};

struct TypeName {
  const char* collection;
  const char* item;
  const char* readable;
};

// Entries match on the pair of collection and item. "pool" and "object" each appear under two
// collections, so the collection decides which readable name applies.
constexpr TypeName kTypeNames[] = {
    {"administrators", "administrator", "administrator"},
    {"authenticationProfiles", "authenticationProfile", "authentication profile"},
    {"authenticationRealms", "realm", "authentication realm"},
    {"eapMethods", "eapMethod", "EAP method"},
    {"filters", "filter", "filter"},
    {"IP", "pool", "IP address pool"},
    {"IPX", "pool", "IPX address pool"},
    {"native", "object", "native user"},
    {"radiusClients", "radiusClient", "RADIUS client"},
    {"radiusClientGroups", "radiusClientGroup", "RADIUS client group"},
    {"radiusProxyTargets", "radiusProxyTarget", "RADIUS proxy target"},
    {"SecurID", "object", "SecurID user"},
    {"serverCertificates", "serverCertificate", "server certificate"},
    {"tunnels", "tunnel", "tunnel"},
    {"win_users", "domains", "Windows domain"},
};

struct PluralName {
  const char* path;
  const char* plural;
};

// Paths carry their leading and trailing slashes and must match the collection exactly.
// ReadableType appends the item to the plural with no separator.
constexpr PluralName kPluralNames[] = {
    {"/addressPools/IP/", "IP address pools"},
    {"/addressPools/IPX/", "IPX address pools"},
    {"/administration/accessControl/administrators/", "administrators"},
    {"/authenticationObjects/native/", "native users"},
    {"/authenticationObjects/SecurID/", "SecurID users"},
    {"/authenticationProfiles/", "profiles"},
    {"/authenticationRealms/", "authentication realms"},
    {"/eapMethods/", "EAP methods"},
    {"/filters/", "filters"},
    {"/radiusClients/", "RADIUS clients"},
    {"/radiusClientGroups/", "RADIUS client groups"},
    {"/radiusProxyTargets/", "RADIUS proxy targets"},
    {"/reports/currentSessions/", "current sessions"},
    {"/reports/lockedAccounts/", "locked accounts"},
    {"/reports/logs/", "reports"},
    {"/reports/settings/", "settings for reports"},
    {"/tunnelConfiguration/nameParsing/", "name parsing for tunnels"},
    {"/tunnelConfiguration/tunnels/", "tunnels"},
    {"/win_users/domains/", "Windows domains"},
};

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// One audit record, written in pieces, and the only way this file writes
// one. The record's own markup goes as it is. Every value (a status text, an
// id, a URI, a key, a message) may have come with a request or from the
// store, and takes the escape of host text and then of XML, so a control
// byte, U+FFFE or a broken UTF-8 sequence in it cannot leave the rendered log
// unreadable as XML. Text that is markup already (another answer's log, a
// written node) keeps its markup; only what no XML parser reads is escaped.
class AuditLine {
 public:
  explicit AuditLine(IUnknown* audited) : record(audited) {}
  AuditLine(const AuditLine&) = delete;
  AuditLine& operator=(const AuditLine&) = delete;

  // A line with no log target writes nothing. AuditReadAccess checks this before it composes
  // anything.
  bool HasLog() const { return static_cast<bool>(record.target.log); }

  // Makes the record a write event on the object (a value).
  void WriteEventOn(const char* object) {
    // A null object becomes empty. The name takes the same XML escape as any value before
    // SetObject.
    std::string escaped = object != nullptr ? object : "";
    radProviderUtility::EscapeHostXml(escaped);
    record.buffer.kind = zepAuditLogImplementation::kWrite;
    record.buffer.SetObject(escaped.c_str());
  }

  // Text goes in unescaped, so only this file's own literal markup and status texts may come
  // through here.
  AuditLine& Markup(const char* text) {
    record << text;
    return *this;
  }
  AuditLine& Number(int32_t number) {
    record << number;
    return *this;
  }
  // The parameter is taken by value because the escape edits the text in place before it is
  // written.
  AuditLine& Value(std::string text) {
    radProviderUtility::EscapeHostXml(text);
    record << text;
    return *this;
  }
  AuditLine& CarriedMarkup(std::string text) {
    radProviderUtility::EscapeHostMarkup(text);
    record << text;
    return *this;
  }

 private:
  zepAuditRecord record;
};

// The record goes to this object's own log.
IUnknown* Self(CRadJixResultObject* object) { return static_cast<IZepAuditLog*>(object); }

// C0 controls and DEL. CopyAuditLog uses this test to cut such bytes off the end of a rendered
// log.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

// A code missing from the table falls back on its value: 201 or 298 gives "Success", while 299 and
// 404 give "Failure".
const char* CRadJixResultObject::StatusText(int32_t code) {
  for (const StatusName& name : kStatusNames) {
    if (name.code == code) return name.text;
  }
  return code <= 298 ? "Success" : "Failure";
}

const char* CRadJixResultObject::OperationText(int32_t operation) {
  // Any index outside the table, negative ones included, gives an empty text. The bound follows
  // the array's size.
  if (operation < 0 || operation >= static_cast<int32_t>(sizeof(kOperationNames) / sizeof(kOperationNames[0])))
    return "";
  return kOperationNames[operation];
}

// There are three tries, with null arguments read as empty. First the exact pair in kTypeNames.
// Then a matching path in kPluralNames, whose plural gets the item appended: "/filters/" with item
// "" gives "filters". Last comes the collection and item joined by a space, or the collection
// alone when the item is empty.
std::string CRadJixResultObject::ReadableType(const char* collection, const char* item) {
  collection = OrEmpty(collection);
  item = OrEmpty(item);
  for (const TypeName& name : kTypeNames) {
    if (std::strcmp(name.collection, collection) == 0 && std::strcmp(name.item, item) == 0) return name.readable;
  }
  for (const PluralName& name : kPluralNames) {
    if (std::strcmp(name.path, collection) == 0) return std::string(name.plural) + item;
  }
  std::string readable(collection);
  if (*item != '\0') readable.append(" ").append(item);
  return readable;
}

HRESULT CRadJixResultObject::GetMessage(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  if (messageText.empty()) {
    *out = nullptr;
    return S_OK;
  }
  // The length is checked against kMaxLength before it is narrowed to uint32_t. An empty message
  // comes back as a null BSTR with S_OK.
  if (messageText.size() > weltUnicodeString::kMaxLength) return E_OUTOFMEMORY;
  BSTR copy = weltUnicodeString::AllocateCopy(messageText.data(), static_cast<uint32_t>(messageText.size()));
  if (copy == nullptr) return E_OUTOFMEMORY;
  *out = copy;
  return S_OK;
}

HRESULT CRadJixResultObject::AppendToMessage(const OLECHAR* text, size_t length) {
  // A zero length returns before text is touched, so text may then be null. A failed append leaves
  // the message as it was.
  if (length == 0) return S_OK;
  try {
    messageText.append(text, length);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CRadJixResultObject::AppendMessage(BSTR text) {
  // The audit record comes first. Whatever happens to it, the message is still appended below.
  ZEP_REPORTING_HANDLER([&] {
    AuditLine(Self(this)).Markup("Result ").Value(zepText::Utf8Whole(text));
  });
  return AppendToMessage(text, weltUnicodeString::StringLength(text));
}

HRESULT CRadJixResultObject::SetStatus(int32_t code) {
  ZEP_REPORTING_HANDLER([&] {
    AuditLine(Self(this)).Markup("Result ").Number(code);
  });
  return zepResultImplementation::SetStatus(code);
}

void CRadJixResultObject::AddResult(int32_t code, BSTR text) {
  // A 200 is dropped once any status is set, so a success report never comes after an earlier
  // result. The other overload keeps the same rule.
  if (code == 200 && status != 0) return;
  std::string utf8;
  // utf8 stays empty unless the conversion completes. Report then writes the status text in its
  // place.
  ZEP_REPORTING_HANDLER([&] { utf8 = zepText::Utf8Whole(text); });
  Report(code, std::move(utf8), text, weltUnicodeString::StringLength(text));
}

void CRadJixResultObject::AddResult(int32_t code, const std::string& utf8) {
  if (code == 200 && status != 0) return;
  weltUnicodeString text;
  // text stays null unless the conversion completes. Report then gets length 0 and adds only an
  // empty line to the message.
  ZEP_REPORTING_HANDLER([&] { text = zepText::BstrFromUtf8(utf8.c_str()); });
  Report(code, utf8, text.m_str, weltUnicodeString::StringLength(text.m_str));
}

void CRadJixResultObject::Report(int32_t code, std::string utf8, const OLECHAR* text, uint32_t length) {
  ZEP_REPORTING_HANDLER([&] {
    AuditLine line(Self(this));
    // For example, code 404 with no text gives "<result>404 Failure</result>", and code 402 gives
    // "<result>402 Forbidden</result>".
    line.Markup("<result>").Number(code).Markup(" ");
    if (utf8.empty()) {
      line.Markup(StatusText(code));
    } else {
      line.Value(std::move(utf8));
    }
    line.Markup("</result>");
  });
  // The text stands on lines of its own; without a text the message gets an
  // empty line. A message that cannot grow stays as it was; the status still
  // counts.
  const bool lineEnded = length != 0 && text[length - 1] == u'\n';
  // Traced through the steps below: "Done" becomes "\nDone\n\n", and "Done\n" becomes the same,
  // since the text's own newline is kept. A null or empty text becomes "\n\n". The reserve of
  // three covers the most units ever added.
  std::u16string line;
  try {
    line.reserve(length + 3);
    line += u'\n';
    line.append(text != nullptr ? text : u"", length);
    if (length != 0 && !lineEnded) line += u'\n';
    line += u'\n';
  } catch (const std::exception&) {
    line.clear();
  }
  AppendToMessage(line.data(), line.size());
  zepResultImplementation::SetStatus(code);
}

void CRadJixResultObject::AuditItemChange(int32_t operation, const char* collection, const char* item,
                                          const char* id) {
  ZEP_REPORTING_HANDLER([&] {
    AuditLine line(Self(this));
    // The whole record reads like "<op>Delete</op> <type>filter</type> <id>x</id>". The id part is
    // left out when id is null or empty. The type goes through Value because collection and item
    // come from the caller.
    line.Markup("<op>").Markup(OperationText(operation)).Markup("</op> ");
    line.Markup("<type>").Value(ReadableType(collection, item)).Markup("</type>");
    if (id != nullptr && *id != '\0') line.Markup(" <id>").Value(id).Markup("</id>");
  });
}

void CRadJixResultObject::AuditSubResult(const weltUnicodeString& text, IUnknown* subResult) {
  ZEP_REPORTING_HANDLER([&] {
    {
      // The record for the text is written before the sub-result's log is copied, so it stands
      // ahead of that log.
      AuditLine(Self(this)).Value(zepText::Utf8Whole(text.m_str));
    }
    if (subResult == nullptr) return;
    weltPtr<IZepAuditLog> log;
    // A sub-result without IZepAuditLog adds only the text's record.
    if (SUCCEEDED(subResult->QueryInterface(weltUuidOf<IZepAuditLog>(), reinterpret_cast<void**>(&log)))) {
      CopyAuditLog(log);
    } else {
      log.ClearNoRelease();
    }
  });
}

void CRadJixResultObject::CopyAuditLog(IZepAuditLog* other) {
  if (other == nullptr) return;
  ZEP_REPORTING_HANDLER([&] {
    weltUnicodeString rendered;
    // Nothing is copied when Render fails.
    if (FAILED(other->Render(1, &rendered))) return;
    std::string text = zepText::Utf8Whole(rendered.m_str, weltUnicodeString::LengthOf(rendered.m_str));
    while (!text.empty() && IsControl(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Rendered records come as "<comment>…</comment>", the form ReadRecordLine reads. After
    // trailing control bytes such as a final newline are cut, one enclosing pair is taken off
    // before the text is written here.
    static const char kOpen[] = "<comment>";
    static const char kClose[] = "</comment>";
    const size_t open = sizeof(kOpen) - 1;
    const size_t close = sizeof(kClose) - 1;
    // Both tags must be there, at the very start and the very end. A text like "<comment>x" is
    // kept whole, and the size test gives both compares room.
    if (text.size() >= open + close && text.compare(0, open, kOpen) == 0 &&
        text.compare(text.size() - close, close, kClose) == 0) {
      text = text.substr(open, text.size() - open - close);
    }
    AuditLine(Self(this)).CarriedMarkup(std::move(text));
  });
}

void CRadJixResultObject::AuditXmlNode(IDomNode* node) {
  if (node == nullptr) return;
  radKym_ostringstream<char> stream;
  // The node is written into a stream of its own. If writing does not complete, nothing is
  // audited, so no partial node reaches the log.
  const bool written = ZEP_REPORTING_HANDLER([&] {
    zepXmlBuilder builder(stream);
    zepDomUtility::WriteNode(builder, node);
  });
  if (!written) return;
  ZEP_REPORTING_HANDLER([&] {
    std::string text = stream.str();
    const size_t declarationEnd = text.find("?>");
    // The text up to the first "?>" is cut, together with up to two newlines after it: "<?xml
    // version='1.0'?>\n<a/>" leaves "<a/>". Text with no "?>" is kept whole.
    if (declarationEnd != std::string::npos) {
      size_t start = declarationEnd + 2;
      for (int i = 0; i < 2 && start < text.size() && text[start] == '\n'; ++i) ++start;
      text.erase(0, start);
    }
    AuditLine(Self(this)).CarriedMarkup(std::move(text));
  });
}

void CRadJixResultObject::AuditPutRequest(const char* key, const char* uri) {
  ZEP_REPORTING_HANDLER([&] {
    AuditLine line(Self(this));
    // The key names the written object, and the line itself reads "PUT " followed by the escaped
    // URI. A null URI gives an empty one.
    line.WriteEventOn(key);
    line.Markup("PUT ").Value(OrEmpty(uri));
  });
}

void radProviderUtility::AuditItemChange(CRadJixResultObject* result, int32_t operation, const char* collection,
                                         const char* item, const char* id) {
  // A null result skips the audit without error.
  if (result != nullptr) result->AuditItemChange(operation, collection, item, id);
}

void radProviderUtility::AuditItemChange(CRadJixResultObject* result, int32_t operation, const char* collection,
                                         const char* item, BSTR id) {
  // The converted id is a temporary that lives until the call returns, so the pointer passed stays
  // valid throughout.
  if (result != nullptr) result->AuditItemChange(operation, collection, item, zepText::Utf8Whole(id).c_str());
}

void AuditReadAccess(IUnknown* audited, bool success, const std::string& typeName, const char* id,
                     const char* comment) {
  ZEP_REPORTING_HANDLER([&] {
    AuditLine line(audited);
    if (!line.HasLog()) return;
    // The record reads "<Read success='1' type='T' id='I' Comment='C'/>", and the Comment
    // attribute appears only when comment is non-empty. ReadRecordLine parses exactly this layout,
    // so the two must change together.
    line.Markup("<Read").Markup(" success='").Markup(success ? "1" : "0");
    line.Markup("' type='").Value(typeName).Markup("' id='").Value(OrEmpty(id));
    if (comment != nullptr && *comment != '\0') line.Markup("' Comment='").Value(comment);
    line.Markup("'/>");
  });
}

void AuditReadAccess(IUnknown* audited, bool success, const std::string& typeName, BSTR id, const char* comment) {
  // The converted id lives until the inner call returns.
  AuditReadAccess(audited, success, typeName, zepText::Utf8Whole(id).c_str(), comment);
}

namespace {

// Takes the expected text off the front of the line.
bool Take(std::string_view& line, std::string_view expected) {
  // substr stops at the line's end, so a line shorter than expected fails the compare rather than
  // throwing.
  if (line.substr(0, expected.size()) != expected) return false;
  line.remove_prefix(expected.size());
  return true;
}

// Takes a value up to its closing apostrophe, which an escaped value never
// holds, and the apostrophe.
bool TakeValue(std::string_view& line, std::string_view& value) {
  // A line with no apostrophe left fails, and line is then left as it was.
  const size_t end = line.find('\'');
  if (end == std::string_view::npos) return false;
  value = line.substr(0, end);
  line.remove_prefix(end + 1);
  return true;
}

// One rendered line as a read record; false for any other line.
bool ReadRecordLine(std::string_view line, radReadRecord& record) {
  static constexpr std::string_view kOpen = "<comment>";
  static constexpr std::string_view kClose = "</comment>";
  // The line must be wrapped in the <comment> pair. The text kept for the record is only what lies
  // inside it.
  if (!Take(line, kOpen) || line.size() < kClose.size() || line.substr(line.size() - kClose.size()) != kClose)
    return false;
  line.remove_suffix(kClose.size());
  const std::string_view text = line;
  std::string_view type, id, comment;
  if (!Take(line, "<Read success='") || line.empty()) return false;
  const char success = line.front();
  line.remove_prefix(1);
  // The value ends at its closing apostrophe, so the next piece begins with " id='", matching the
  // "' id='" that AuditReadAccess writes.
  if ((success != '0' && success != '1') || !Take(line, "' type='") || !TakeValue(line, type) ||
      !Take(line, " id='") || !TakeValue(line, id))
    return false;
  // The comment is optional. Once " Comment='" is taken, its value must still close.
  if (Take(line, " Comment='") && !TakeValue(line, comment)) return false;
  // Anything after the attributes other than "/>" rejects the line.
  if (line != "/>") return false;
  record.text = std::string(text);
  // success '0' gives leftOut. '1' gives shownInPart when the comment equals szShownInPart, and
  // read otherwise, including when there is no comment.
  if (success == '0') {
    record.kind = radReadRecordKind::leftOut;
  } else {
    // szShownInPart holds nothing that the escape of a value changes.
    record.kind = comment == szShownInPart ? radReadRecordKind::shownInPart : radReadRecordKind::read;
  }
  return true;
}

}  // namespace

std::vector<radReadRecord> ReadRecords(std::string_view rendered) {
  std::vector<radReadRecord> records;
  while (!rendered.empty()) {
    // Lines split on '\n', and the last line may lack one. Empty lines and lines that are not read
    // records are skipped.
    const size_t end = rendered.find('\n');
    const std::string_view line = rendered.substr(0, end);
    rendered.remove_prefix(end == std::string_view::npos ? rendered.size() : end + 1);
    radReadRecord record{radReadRecordKind::read, std::string()};
    if (ReadRecordLine(line, record)) records.push_back(std::move(record));
  }
  return records;
}

std::vector<radReadRecord> ReadRecordsOf(IUnknown* answer) {
  weltPtr<IZepAuditLog> audit;
  // A null answer, one without IZepAuditLog, or a render that fails or gives a null string all
  // yield an empty list.
  if (answer == nullptr ||
      FAILED(answer->QueryInterface(weltUuidOf<IZepAuditLog>(), reinterpret_cast<void**>(&audit))) || !audit)
    return {};
  weltUnicodeString rendered;
  if (FAILED(audit->Render(INT32_MAX, &rendered.m_str)) || rendered.m_str == nullptr) return {};
  return ReadRecords(zepText::Utf8Whole(rendered.m_str, weltUnicodeString::LengthOf(rendered.m_str)));
}

bool ReadAnswerIsWhole(IUnknown* answer, std::string* record) {
  // The first record that is not a plain read makes the answer partial, and its text goes to
  // *record. An answer with no read records at all counts as whole.
  for (radReadRecord& found : ReadRecordsOf(answer)) {
    if (found.kind == radReadRecordKind::read) continue;
    if (record != nullptr) *record = std::move(found.text);
    return false;
  }
  return true;
}
