// The import and export handler: moves a whole configuration collection
// out of the server (a read hands out an export post) and into it (an
// update sends the body, in record-aligned chunks when it is large, to the
// provider of the import URI), always through the resource server.
#ifndef IMPORTEXPORT_CRADIMPORTEXPORTHANDLER_H
#define IMPORTEXPORT_CRADIMPORTEXPORTHANDLER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/CRadJixResultObject.h"
#include "common/IRadPost.h"
#include "common/radResourceProvider.h"
#include "content/IZepMediaContent.h"
#include "importexport/radImportChunks.h"
#include "jix/radJixProviderShell.h"
#include "serializer/radKymCollectionCopy.h"
#include "strings/zepBuffer.h"
#include "threads/os.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "zep/resource.h"
#include "zep/zepInitUtility.h"
#include "zep/zepResult.h"

class CRadImportExportHandler
    : public radJixProviderShell,
      public CComCoClass<CRadImportExportHandler, &CLSID_RadImportExportHandler>,
      public radAdminResourceProvider {
 public:
  // Neither IZepResourceProvider nor IZepResourceProviderUpdate: the
  // resource server reaches the handler through its registration, the
  // administration through IRadAdminResourceProvider.
  WELT_INTERFACE_MAP_BEGIN(CRadImportExportHandler)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IRadAdminResourceProvider)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  // The query of a request. Stored keys may be given once; every export_mode
  // "all" sets exportAll.
  struct Query {
    weltUnicodeString exportUri;
    weltUnicodeString importUri;
    weltUnicodeString importMode;
    bool exportAll = false;
  };
  enum class Operation { read, update };

  CRadImportExportHandler();
  ~CRadImportExportHandler() override;

  // The URL's tail as items joined by "&", each a name and, after its first
  // "=", a value (empty when the item has none); an item whose name is one
  // of the operation's keys sets it, any other is passed over. A stored key
  // given a second time throws zepUnexpectedCallException "attempt to
  // attach to non-empty string object".
  static void ParseQuery(BSTR url, Operation operation, Query& query);

  // Both doors take a request the same way; a call on the handler itself
  // enters by the resource server's.
  using radJixSerializer::GetResource;
  using radJixSerializer::UpdateResource;

  // export_uri (required) and export_mode: hands out a new CRadExportPost
  // as IRadPost. An export URI that names a collection of a
  // configuration-database provider of this module, in any spelling of its
  // slashes ("users", "//users/"), is exported and checked as "/users/".
  // E_POINTER for a null out pointer; *second is never written.
  HRESULT AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) override;
  // import_uri and import_mode ("replace_all", "merge_all",
  // "merge_nooverwrite"), both required: sends the body to the import URI's
  // provider and hands out a result object: 200 "Update resource
  // succeeded", the worst status of the steps that the target refused (each
  // named with the target's message), a refusal with its reason (400 for a
  // request or body that cannot be imported as asked, nothing sent), or 500
  // with the internal-exception text for a failure of the server. The modes send to the collection in
  // its one routed spelling, whatever the slashes of the import URI. Every
  // chunk of a large body is checked before the first is sent, so no record
  // is cut in two. The three modes need an import URI that names a
  // collection of a configuration-database provider of this module (not an
  // item, a brief or raw listing or a server-state provider), and refuse a
  // body that is no XML document or has a record that carries no "id",
  // before anything is sent; a replace_all body in which two records carry
  // one id is refused so too.
  // "replace_all" is all or nothing: it needs a document under the wrapper
  // named after the URI's last segment (an empty wrapper empties the
  // collection, no body is refused), keeps a copy of the collection as it is
  // stored (every item's properties with their bytes in a temporary file;
  // for certificates, the mark in the certificate folder's journal from
  // which the update's file changes are recorded, and a description of
  // every file of the folder), and refuses before anything is deleted when
  // no exact copy can be had; it then deletes the collection and imports
  // the body. When a step fails it stores the copy again, undoes the file
  // changes since the mark, and reads everything back: only when that matches the copy byte
  // for byte does the answer say "the collection was put back as it was,
  // nothing was changed", otherwise it says what differs. An import without
  // a body is refused. Other writes to the collection wait for the whole
  // replace_all. A status of 400 or more comes with an error HRESULT.
  HRESULT AnswerUpdate(BSTR uri, IUnknown* body, IZepResult** result) override;
  // Runs AnswerUpdate only when the caller holds "write" on the URL, on
  // the handler's own full URL, on the URL the import is sent to and, for
  // "replace_all", on the deletion URL, each also in its plain spelling;
  // otherwise, or without an access check, the result carries 500 and the
  // access-denied text and E_ACCESSDENIED is returned. E_POINTER for a null
  // out pointer.
  HRESULT AnswerUpdateWithAccessCheck(BSTR uri, IUnknown* body, IZepResult** result,
                                      IRadAccessCheck* accessCheck) override;
  // The administration's reads and updates are those of the registered
  // serializer part.
  radResourceProvider& Requests() override { return *this; }

  // The URI's "/"-separated segments and the wrapper tags "<S>" and "</S>"
  // of its last segment S (UTF-8). A URI without a segment throws
  // zepRangeException. Call it holding the request lock.
  void SetExportPath(BSTR uri);
  // Whether the last segment of the URI given to SetExportPath is an XML
  // name, so that the tags are markup a parser reads.
  bool WrapperIsName() const;

  // Sends the body to the target: whole up to the chunk limit, else in
  // chunks. With recordsNeedIds (the import modes) a body whose record
  // carries no "id" is refused with zepRangeException before anything is
  // sent. The non-negative HRESULT of the last update sent, or of the length
  // query when nothing was sent. Call it holding the request lock, after
  // SetExportPath.
  HRESULT ImportContent(BSTR target, IZepMediaContent* body, CRadJixResultObject& result,
                        bool recordsNeedIds);

  // Serialises the handler's imports and exports, which share the tags and
  // the output buffer, and frees the buffer when it ends. A request that
  // leads back to the handler on the thread that holds it is refused with
  // zepRunTimeException instead of waiting for itself.
  class requestLock {
   public:
    explicit requestLock(CRadImportExportHandler& handler);
    ~requestLock();
    requestLock(const requestLock&) = delete;
    requestLock& operator=(const requestLock&) = delete;

   private:
    CRadImportExportHandler& handler;
  };

  // Never called: AnswerGet answers every read itself.
  void SerializeResource(BSTR tail, zepContentHandler& handler) override;

  const std::string& OpenTag() const { return openTag; }
  const std::string& CloseTag() const { return closeTag; }
  const std::vector<std::string>& UriSegments() const { return uriSegments; }
  // The export answer being assembled and the whole body of a large
  // import; guarded by the request lock.
  zepBuffer<unsigned char> outputBuffer;
  // The largest body a post of this handler keeps (max_post_length).
  int32_t MaxPostLength() const { return maxPostLength; }

 protected:
  // Fetches "ResourceServer" as IZepResourceProvider, and reads
  // max_post_length.
  void StartOwnSteps(zepInitUtility& utility) override;
  // Lets the resource server go before the prefix is unregistered.
  void StopOwnSteps() override;

 private:
  // How an import goes once its body is known.
  struct ImportPlan {
    HRESULT lengthResult = S_OK;
    int32_t length = 0;
    // The records below the wrapper, when the body was read as a document.
    uint32_t records = 0;
    std::vector<radImportChunks::Cut> cuts;
    // Every part was read against the collection's shape as the body was
    // read, so its provider does not read them again.
    bool partsChecked = false;
  };
  // An import refused as asked: the status and text it is answered with and
  // the HRESULT its caller gets. No status: not refused.
  struct Refusal {
    int32_t status = 0;
    std::string reason;
    HRESULT hr = S_OK;
    bool Refused() const { return status != 0; }
  };
  // What an import came to: the HRESULT of the last update sent, or a
  // refusal whose text is whole.
  struct ImportOutcome {
    HRESULT hr = S_OK;
    Refusal refusal;
  };
  // A step of the import that the target answered with a failure status.
  struct StepReport {
    int32_t status = 0;
    std::string text;
  };
  // Where an import goes: the mode's step, the URL the body is sent to and,
  // for replace_all, the deletion before it.
  struct ImportTarget {
    int32_t operation = -1;
    bool replaceAll = false;
    std::u16string collection;  // the collection's URI without trailing "/"
    std::u16string target;
    std::u16string deletion;
  };
  static ImportTarget TargetOf(const Query& query);
  // The URI an export reads.
  static std::u16string ExportUri(BSTR uri);

  // What a body must be for its import.
  enum class BodyRule {
    // Sent as it is (through chunks when large): the target reads it.
    asItIs,
    // Records of a collection, each with its "id".
    records,
    // The whole collection of a replace_all: one document under the
    // wrapper, each record with an id of its own.
    wholeCollection,
  };

  // The request's own faults (no URL, a query that names a key twice, no
  // import URI, one without a segment, no import mode or another one, a
  // target that leads back to the handler), each a 400 refusal; query
  // receives the parsed query.
  Refusal RefuseRequest(BSTR uri, Query& query);
  // An import refused before anything was changed; into names the import
  // URI, when there is one.
  static Refusal ImportRefusal(const std::string& into, const std::string& reason, HRESULT hr,
                               int32_t status = 400);
  // certificates: the request on the certificate folder's journal that the
  // whole import runs in.
  ImportOutcome RunImport(BSTR uri, IZepMediaContent* body, CRadJixResultObject& result,
                          radKymJournalRequest& certificates);
  // replace_all: the checks, the collection kept as it is stored, the
  // deletion and the import, and the kept collection put back when a step
  // fails; other writes to the collection wait for the whole of it. A
  // certificate collection is kept under the certificate folder's lock,
  // held to the request's end; a lock that another process holds past the
  // deadline refuses with the busy status, nothing changed.
  ImportOutcome ReplaceAll(const ImportTarget& where, const radKymCollectionRegistry::Entry& collection,
                           IZepMediaContent* body, CRadJixResultObject& result, radKymJournalRequest& certificates);
  // Measures the body and reads and checks what the rule needs known before
  // anything is changed; a body that cannot be imported as it is (not the
  // document asked for, a record without an id or with the id of an earlier
  // one, no record-aligned cut, a part that shape, when given, does not
  // have) is refused with 400. The parts are read in the pass that reads
  // the whole document, with no tree of it.
  Refusal PrepareImport(IZepMediaContent* body, BodyRule rule, ImportPlan& plan,
                        const radBodyShape::Element* shape = nullptr);
  void MeasureBody(IZepMediaContent* body, ImportPlan& plan);
  // The body into outputBuffer.
  void ReadBody(IZepMediaContent* body, ImportPlan& plan);
  // The parts that the collection's bodies may carry.
  static radBodyShape::Element CollectionShape(const radKymCollectionRegistry::Entry& collection);
  // Refuses a wrapper that is no XML name.
  Refusal RefuseWrapper();
  // Reads outputBuffer as the one document of a whole collection.
  Refusal ReadCollection(radImportChunks::DocumentTop& top, radBodyShape::Reader* parts);
  // Cuts outputBuffer into whole chunks; records receives what their
  // records are, counted across the chunks.
  Refusal PlanChunks(ImportPlan& plan, radImportChunks::DocumentTop& records);
  // The refusal of the body, logged.
  Refusal RefuseBody(const std::string& logged, const std::string& reason);
  // The refusal of the first record without an id, naming it.
  Refusal RefuseRecordWithoutId(const radImportChunks::DocumentTop& top);
  // The refusal of the first record whose id an earlier one holds, naming
  // both.
  Refusal RefuseRepeatedId(const radImportChunks::DocumentTop& top);
  // Sends the body as planned and answers each step that the target
  // refused; the HRESULT of the last update sent.
  HRESULT SendAndAnswer(BSTR target, IZepMediaContent* body, const ImportPlan& plan, CRadJixResultObject& result);
  // Sends the body, or each chunk of outputBuffer. With stopAtRefusal the
  // first step that the target answers with a failure status ends the
  // import. Every such step's report is added to reports.
  HRESULT SendImport(BSTR target, IZepMediaContent* body, const ImportPlan& plan, bool stopAtRefusal,
                     CRadJixResultObject& result, std::vector<StepReport>& reports);
  // Sends the records of outputBuffer between the wrapper tags in the given
  // cuts, through one document refilled for each.
  HRESULT SendChunks(BSTR target, const std::vector<radImportChunks::Cut>& cuts, bool partsChecked,
                     bool stopAtRefusal, CRadJixResultObject& result, std::vector<StepReport>& reports);
  // Sends the deletion of the whole collection; false, with its report, when
  // the target answered it with a failure status.
  bool DeleteCollection(const ImportTarget& where, CRadJixResultObject& result, std::vector<StepReport>& reports);
  // Records the update's sub-result in the audit log; a failure status adds
  // a report that names the step and repeats the target's message.
  bool RecordSubResult(BSTR target, IZepResult* subResult, const std::string& step, CRadJixResultObject& result,
                       std::vector<StepReport>& reports);
  // Answers the reports worst first, so the answer's status is the worst
  // outcome of the steps (a kept duplicate's 402 gives way to any other
  // failure status).
  void AnswerReports(std::vector<StepReport>& reports, CRadJixResultObject& result);
  // The status of the worst step, when the target refused it with a status
  // of 400 or more; otherwise 500, a failure of the server.
  static int32_t WorstRefusal(const std::vector<StepReport>& reports);
  void LogError(const std::string& text);

  weltPtr<IZepResourceProvider> resourceProvider;
  std::string openTag;
  std::string closeTag;
  std::vector<std::string> uriSegments;
  int32_t maxPostLength;
  // The thread that holds the request lock, so that a request which comes
  // back to the handler is told apart from one that has to wait.
  std::atomic<std::thread::id> lockHolder;

  friend class CRadExportPost;
};

#endif
