// The answer of every update: an HTTP-like status, a message for the
// administrator, a completion event and an audit log of each change made.
#ifndef COMMON_CRADJIXRESULTOBJECT_H
#define COMMON_CRADJIXRESULTOBJECT_H

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "clients/IZepAuditLog.h"
#include "clients/zepAuditLog.h"
#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "welt/weltUnknown.h"
#include "zep/dom.h"
#include "zep/zepResult.h"
#include "zep/zepResultImplementation.h"

// Made with zepCreateInstance<CRadJixResultObject> when an update begins;
// the provider adds results and audit records while it works and hands the
// object out with one reference. The status only rises by its hundreds
// class, and a 200 reported after any other status is dropped whole, so the
// worst outcome of an update is the one the caller sees.
//
// Every record is a comment of level 0 in the object's own log, except the
// write event of AuditPutRequest. The log renders comments as they are, so
// every value put into one here (a status text, an id, a URI, a message)
// takes the escape of host text and then of XML, in the one writer of
// records, and 16-bit text is carried as UTF-8: whatever a request brought,
// the rendered log reads as XML, one record a line.
class CRadJixResultObject : public weltNontrivialObjectBase<CComMultiThreadModel>,
                            public zepResultImplementation,
                            public zepAuditLogImplementation {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadJixResultObject)
    WELT_INTERFACE_ENTRY_PART(IZepResultRetrieval, zepResultImplementation)
    WELT_INTERFACE_ENTRY(IZepAuditLog)
  WELT_INTERFACE_MAP_END()

  // The operation codes of AuditItemChange.
  enum Operation : int32_t {
    kItemWritten = 0,      // "Add/Modify": an item of the configuration-database serializer
    kItemDeleted = 1,      // "Delete"
    kRecordWritten = 2,    // "Add/Modify": a settings record or realm part
    kOtherWritten = 3,     // "Add/Modify"
    kImportReplace = 4,    // "Import"
    kImportNoOverwrite = 5,
    kImportMerge = 6,
  };

  CRadJixResultObject() = default;
  ~CRadJixResultObject() override = default;

  // A new copy of the message, or null while it is empty.
  HRESULT GetMessage(BSTR* out) override;
  // Record "Result " and the text, then append the text to the message.
  HRESULT AppendMessage(BSTR text) override;
  // Record "Result " and the code, then apply the hundreds-class rule.
  HRESULT SetStatus(int32_t code) override;

  // The providers' one way of reporting an outcome: a record of the status
  // with the text (the status's standard text when there is none), the text
  // on lines of its own in the message, and the status rule. A 200 after any
  // status is dropped whole. Never throws.
  void AddResult(int32_t code, BSTR text);
  // The same for UTF-8 text (the library's own words, or words that repeat
  // what a client sent): the one way narrow text enters a result. The record
  // carries the whole text; the message carries it up to a sequence that is
  // not well-formed UTF-8.
  void AddResult(int32_t code, const std::string& utf8);

  // One record per changed item: the operation, the readable type of the
  // collection and item, and the id when there is one. id may be null.
  void AuditItemChange(int32_t operation, const char* collection, const char* item, const char* id);

  // A record of the text, then the sub-result's own audit log when it has
  // one. The sub-result's status is not taken over.
  void AuditSubResult(const weltUnicodeString& text, IUnknown* subResult);

  // The other log, rendered up to level 1, as one record; a log that holds
  // one comment gives only that comment's text. Null does nothing.
  void CopyAuditLog(IZepAuditLog* other);

  // The node's elements and attributes as XML text, without a declaration,
  // as one record. A node that cannot be written is reported and recorded
  // not at all; the caller never sees the failure.
  void AuditXmlNode(IDomNode* node);

  // A write event for a PUT of one item: the key as object, "PUT " and the
  // URI as text.
  void AuditPutRequest(const char* key, const char* uri);

  // The standard text of a status, used in records that carry no text.
  static const char* StatusText(int32_t code);
  // The text of an operation code; empty for a code outside the table.
  static const char* OperationText(int32_t operation);
  // How an item of the collection is named in records: the readable name
  // of the pair, else the collection's plural followed by the item, else
  // the collection and the item with a blank between. Not escaped.
  static std::string ReadableType(const char* collection, const char* item);

 private:
  // AddResult with the text as UTF-8 for the record and as 16-bit units for
  // the message.
  void Report(int32_t code, std::string utf8, const OLECHAR* text, uint32_t length);
  // Appends the units; a message that cannot grow stays as it was.
  HRESULT AppendToMessage(const OLECHAR* text, size_t length);

  // The message grows in place, geometrically: an update that refuses ten
  // thousand items appends ten thousand times, and copying the whole text
  // on every append would make that quadratic.
  std::u16string messageText;
};

namespace radProviderUtility {

// CRadJixResultObject::AuditItemChange for the callers that hold the id as a
// 16-bit string, which is carried as UTF-8. A null result records nothing.
void AuditItemChange(CRadJixResultObject* result, int32_t operation, const char* collection, const char* item,
                     const char* id);
void AuditItemChange(CRadJixResultObject* result, int32_t operation, const char* collection, const char* item,
                     BSTR id);
inline void AuditItemChange(CRadJixResultObject* result, int32_t operation, const char* collection,
                            const char* item, const weltUnicodeString& id) {
  AuditItemChange(result, operation, collection, item, id.m_str);
}

}  // namespace radProviderUtility

// A read-access record in the audit log of the audited object (nothing when
// it has none): <Read success='1' type='...' id='...' Comment='...'/>, the
// comment only when there is one. The id and the comment are escaped for
// XML; 16-bit ids are carried as UTF-8. The type name is the writer's own.
void AuditReadAccess(IUnknown* audited, bool success, const std::string& typeName, const char* id,
                     const char* comment);
void AuditReadAccess(IUnknown* audited, bool success, const std::string& typeName, BSTR id, const char* comment);

inline void AuditReadFailure(IUnknown* audited, const std::string& typeName, const char* id,
                             const char* comment = nullptr) {
  AuditReadAccess(audited, false, typeName, id, comment);
}
inline void AuditReadFailure(IUnknown* audited, const std::string& typeName, BSTR id,
                             const char* comment = nullptr) {
  AuditReadAccess(audited, false, typeName, id, comment);
}
inline void AuditReadSuccess(IUnknown* audited, const std::string& typeName, const char* id,
                             const char* comment = nullptr) {
  AuditReadAccess(audited, true, typeName, id, comment);
}
inline void AuditReadSuccess(IUnknown* audited, const std::string& typeName, BSTR id,
                             const char* comment = nullptr) {
  AuditReadAccess(audited, true, typeName, id, comment);
}

// The comment of the read record of an item that the answer shows without
// part of what it holds (a certificate without its file): the item was read,
// but what the answer shows of it cannot be written back as it was.
inline constexpr char szShownInPart[] = "Item is shown without part of what it holds";
inline void AuditReadInPart(IUnknown* audited, const std::string& typeName, const char* id) {
  AuditReadAccess(audited, true, typeName, id, szShownInPart);
}

// What a read-access record tells of its item.
enum class radReadRecordKind {
  read,         // read whole
  leftOut,      // success='0': the answer leaves the item out
  shownInPart,  // read, with the comment szShownInPart
};

// One read-access record of a rendered audit log.
struct radReadRecord {
  radReadRecordKind kind;
  // The record as AuditReadAccess wrote it, <Read .../>, values escaped.
  std::string text;
};

// The one reader of the records that AuditReadAccess writes: the read
// records of a rendered audit log, in order. A line counts only when it is
// one such record whole,
//   <comment><Read success='0|1' type='T' id='I'[ Comment='C']/></comment>
// so other text that merely holds such words (another record's value, a
// carried log) is never taken for one.
std::vector<radReadRecord> ReadRecords(std::string_view rendered);
// The read records of the answer's audit log rendered with every level;
// none when the answer has no log.
std::vector<radReadRecord> ReadRecordsOf(IUnknown* answer);

// Whether the audit log of a read answer (none counts as whole) records no
// item that the answer leaves out or shows only in part; otherwise false,
// with the first such record in *record.
bool ReadAnswerIsWhole(IUnknown* answer, std::string* record);

#endif
