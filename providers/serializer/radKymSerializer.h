// The base of every configuration-database item provider: it maps the items
// of the host's configuration databases to XML elements (or raw lists) under
// a mapping configuration read when the provider starts.
#ifndef SERIALIZER_RADKYMSERIALIZER_H
#define SERIALIZER_RADKYMSERIALIZER_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "clients/zepLogClient.h"
#include "common/CRadJixResultObject.h"
#include "collections/zepBBT.h"
#include "collections/zepUniqueBBT.h"
#include "common/CRadKymCollectionDocument.h"
#include "common/radBodyShape.h"
#include "common/radCallerFault.h"
#include "common/radKymBoundedRead.h"
#include "common/radProviderUtility.h"
#include "common/radResourceProvider.h"
#include "content/radKym_ostringstream.h"
#include "host/jixlib.h"
#include "host/zepHost.h"
#include "serializer/radKymCollectionCopy.h"
#include "threads/os.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/resource.h"
#include "zep/zepInitUtility.h"

class zepDataElement;

// A provider class holds this as its serializer part, after its
// zepAggregant, CComCoClass and zepInitImplementation parts, and changes its
// behaviour only through the virtual hooks:
//
//   class CRadKymProfileProvider : public zepAggregant,
//       public CComCoClass<CRadKymProfileProvider, &CLSID_RadKymProfileProvider>,
//       public zepInitImplementation, public radKymSerializer {
//     void SetInitializationXml(IDomNode* xml) override { KeepInitializationXml(xml); }
//     void OnStart(IZepSubsystem* host, IZepInitResponse* response) override {
//       StartProvider(zepDependencyMap, host, response);
//     }
//     void OnStop(IZepSubsystem*, IZepInitResponse* response) override { StopProvider(response); }
//   };
//
// Each request runs whole under `mutex` (parse, host calls, hooks), because
// the request state, the output marks, the value holders and
// currentSelector exist once per provider. An update takes it through a
// radKymCollectionHold, so that the import handler's replace_all can hold
// the collection from its copy to its put-back while its own updates come
// back here on the same thread. The mapping is read-only once
// Init has completed.
class radKymSerializer : public radResourceProvider, public IZepResourceProviderUpdate {
 public:
  enum RequestKind : int32_t {
    no_request = 0,
    get_one = 1,
    get_all = 2,
    add_one = 3,
    replace_one = 4,
    delete_one = 5,
    merge_all = 6,
    merge_nooverwrite = 7,
    replace_all = 8,
    delete_all = 9,
  };

  enum BriefMode : int32_t {
    brief_none = 0,
    brief_selected = 1,
    brief_id_only = 2,
  };

  // The text collected for one property of the item at hand.
  using ValueHolder = radKym_ostringstream<char>;

  // One configured database. Selectors without xml_value share the empty
  // key and so come first.
  class SelectorMap : public zepBBTNode<zepBBTNull> {
   public:
    virtual ~SelectorMap() = default;
    static const std::string& GetKey(const SelectorMap& node) { return node.xml_value; }

    std::string xml_value;
    // Passed to the host exactly as configured, a leading "++" included.
    std::string kym_name;
    // The database's items are read as blobs.
    bool blob = false;
  };

  // One typed property, keyed by kym_name.
  class PropertyMap : public zepBBTNode<zepBBTNull> {
   public:
    virtual ~PropertyMap() = default;
    static const std::string& GetKey(const PropertyMap& node) { return node.kym_name; }

    std::string kym_name;
    std::string kym_type;
    std::string xml_name;
    bool output = true;
    bool is_attribute = true;
    std::unique_ptr<ValueHolder> xmlValueHolder;
  };

  // A property that only the provider hooks fill, keyed by xml_name.
  class SpecialPropertyMap : public zepBBTNode<zepBBTNull> {
   public:
    virtual ~SpecialPropertyMap() = default;
    static const std::string& GetKey(const SpecialPropertyMap& node) { return node.xml_name; }

    std::string xml_name;
    std::string kym_name;
    bool output = true;
    bool is_attribute = true;
    std::unique_ptr<ValueHolder> xmlValueHolder;
  };

  using SelectorTree = zepOwningBBT<zepBBTNull, std::string, SelectorMap>;
  using PropertyTree = zepOwningBBT<zepBBTNull, std::string, PropertyMap>;
  using SpecialPropertyTree = zepOwningBBT<zepBBTNull, std::string, SpecialPropertyMap>;

  // The parsed request; one per serializer, used only under its mutex.
  class RequestState {
   public:
    explicit RequestState(radKymSerializer& owner) : owner(&owner) {}
    RequestState(const RequestState&) = delete;
    RequestState& operator=(const RequestState&) = delete;

    // Back to no request, every property of the owner marked for output.
    void Reset();
    // Resets and parses a read URL (the path below the provider's prefix),
    // read whole: the keywords raw and no_xmldirective each a segment of its
    // own (one that begins the path may have the item's group after it),
    // /brief last, its tokens split at "&" and "=" with each "brief"
    // followed by a NAME that is the id, the selector or a property, or by
    // nothing, the other tokens passed over unless they hold the keyword in
    // a longer word ("brief/" closes the path), and what is left one item's
    // path or nothing. False, with the reason in the owner's error log, for
    // anything else.
    bool ParseGetUrl(BSTR url);
    // Resets and parses an update URL against its body (null for none):
    // true with kind set and, for the updates that act on one, the item or
    // collection element in element; false, with the reason in refusal and
    // in the owner's error log, when URL and body do not agree.
    bool ParsePutUrl(BSTR url, IDomNode* body, weltPtr<IDomElement>& element, std::string& refusal);

    RequestKind kind = no_request;
    BriefMode briefMode = brief_none;
    int32_t rawOutput = 0;
    weltUnicodeString itemId;
    weltUnicodeString bodyItemId;
    radKymSerializer* owner;
    bool noXmlDirective = false;
    bool showSelectorAttribute = true;
    radProviderUtility::XPathPredicateMap predicates;

   private:
    void LogError(const std::string& text) const;
    // Logs that the keyword of the GET path text is not read whole; false.
    bool RefuseGetPath(const std::string& text, const char* keyword) const;
    // Unmarks what a brief name names (the selector, a special property or
    // the first property of that XML name); false when it names nothing the
    // collection shows (the id aside).
    bool MarkBriefName(const std::string& name);
  };

  // Every new item is assembled under this name before it is renamed to its
  // key.
  static constexpr char ScratchItemName[] = "abcdefghijklmnopqrstuvwxyz";
  // The longest text that the property road reads back whole: its 510-byte
  // rendering buffer holds the text and its NUL.
  static constexpr size_t kLongestText = 509;
  // The longest key that one 4096-byte chunk of the bulk enumeration holds
  // (the key, its NUL and the chunk's final NUL); longer ids are refused.
  static constexpr size_t kMaxItemKeyLength = 4094;
  // The refusal of a record that merge_nooverwrite finds stored already.
  static constexpr char kEntryExistsText[] = "Entry exists, duplicate item not allowed";
  // The status of a record whose id an item holds already: the one that
  // merge_nooverwrite keeps, and the one of another database of the
  // collection that a write would put a second item beside.
  static constexpr int32_t kEntryExistsStatus = 402;

  // Registers the log clients ("Provider" / "Debug", "Provider" / "Error",
  // "Configuration" / "Error"); throws zepRunTimeException "Can't register
  // new log client." when one cannot be registered.
  radKymSerializer();
  virtual ~radKymSerializer();

  radKymSerializer(const radKymSerializer&) = delete;
  radKymSerializer& operator=(const radKymSerializer&) = delete;

  // The read road: a liveness answer, one item or the collection as a
  // CRadKymCollectionDocument. S_OK whatever else happens; E_INVALIDARG and
  // no answer for a URL that does not parse (the cause logged), E_POINTER
  // for a null out pointer; *second is never written.
  HRESULT AnswerGet(BSTR url, IUnknown** content, BSTR* second) override;
  // The write road: parses the URL with its body and dispatches the update
  // under the mutex. S_OK with a result object, E_FAIL without one when URL
  // and body do not agree, E_POINTER for a null out pointer. The bulk modes
  // run MergeItems, ReplaceAllItems and DeleteAllItems.
  HRESULT AnswerUpdate(BSTR url, IUnknown* body, IZepResult** result) override;
  // A context that keeps a body and applies it on commit as a
  // "mode=replace_all" update; it holds a reference on this provider.
  HRESULT CreateUpdateContext(IZepResourceProviderUpdateContext** context) override;
  // What the beginning of a request settled goes to the error log.
  void LogRequestBegin(const std::string& line) override;

  // Hooks; their results are ignored by the serializer.
  virtual int32_t ReadExtraAttributes(const char* key);
  virtual int32_t ReadExtraElements(const char* key);
  // A liveness request is answered only while this is true.
  virtual bool IsEnabled();
  // Called once after every update dispatch, whatever its outcome.
  virtual void AfterUpdate();
  // Called by WriteItem after the typed properties are on the scratch item.
  virtual int32_t WriteExtraAttributes(IDomElement* element);
  virtual int32_t WriteExtraElements(IDomElement* element);
  // Called just before the key is deleted from currentSelector's database,
  // and after it was.
  virtual void BeforeItemDeleted(const char* key);
  virtual int32_t OnItemDeleted(const char* key);
  // The host refused to delete the item under `key` after BeforeItemDeleted:
  // it stays, and so must whatever goes with it.
  virtual void OnItemKept(const char* key);
  // Before a single item is deleted: true, with the status and its reason
  // in result, when it must not be deleted now; nothing was changed then.
  virtual bool RefuseDeletion(const std::string& key, CRadJixResultObject* result);
  // Whether a write of this provider sets the stored property `name`:
  // those the mapping names, and those the provider's own layouts write. A
  // write keeps every other property of the item it replaces, since no read
  // shows it and so no body can carry it.
  virtual bool WritesProperty(const std::string& name) const;
  // The inner parts of an element that the mapping names as one of the
  // item's elements (not as an attribute) and that the provider's own
  // layout fills: its attributes and the elements below it. None by
  // default, so that an element no provider reads passes nothing.
  virtual void DescribeOwnElement(radBodyShape::Element& element) const;
  // The attributes that the provider's own read adds to the item beyond
  // the mapping's names; none by default.
  virtual void DescribeOwnAttributes(radBodyShape::Element& item) const;
  // Every part of an item element that a read of this provider shows or a
  // write takes: the id, the selector attribute, the mapping's properties
  // and lists, and the provider's own elements.
  radBodyShape::Element ItemShape() const;
  // The refusal of a body that holds a part which the request's item or
  // collection does not have (element is what ParsePutUrl handed out, root
  // the body's root); empty when it holds none. bytes, when given, are the
  // body's, read in a stream rather than in the tree.
  std::string UnknownBodyPart(IDomNode* root, IDomNode* element, RequestKind kind,
                              const radCallerFault::BodyBytes* bytes = nullptr) const;
  // The parts of a collection body as a bulk update reads it: the
  // collection element and its items. Reads only the mapping, which stays
  // as it is while the provider runs.
  radBodyShape::Element CollectionShape() const;

  // Writes one item element under the id: assembled on the scratch item of
  // the selected database, then renamed to the key. False, with the status
  // and its reason in result, when the item is refused or the write fails;
  // the stored items are then as they were. Inside ReplaceItem the old item
  // is removed only after the rename: true means the new item is stored, and
  // a removal the host refuses leaves both items and a 500 in result.
  virtual bool WriteItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result, bool overwrite);
  // Writes the new item and, once it is stored, deletes the old one from
  // every database.
  virtual bool ReplaceItem(BSTR oldId, BSTR newId, IDomElement* element, CRadJixResultObject* result);
  // Deletes the key from every selector's database; result may be null.
  // Always true. An item that the host refuses to delete is kept with its
  // file, and the answer is 500 with the reason.
  bool DeleteItem(BSTR itemId, CRadJixResultObject* result);
  // A sorted set of narrow keys or ids, each held once.
  using KeySet = zepUniqueBBT<zepBBTNull, std::string, zepSetNode<std::string>>;

  // Writes every item of the collection element: overwrite true replaces
  // existing items, false keeps them (402) and goes on with the next. The
  // answer carries the worst outcome: records refused for a cause of their
  // own keep their status, and the answer names them with the records that
  // were stored; the 402 of the kept ones follows.
  // False when the walk fails; the status is in result.
  bool MergeItems(IDomElement* collection, CRadJixResultObject* result, bool overwrite);
  // Keeps the collection as it is stored, deletes the stored items whose
  // keys the body does not hold, then writes every item of the body; when a
  // step fails the kept collection is put back and the answer says whether
  // it read back whole. False, with the status and text in result, when the
  // collection is not the body's.
  bool ReplaceAllItems(IDomElement* collection, CRadJixResultObject* result);
  // Deletes every stored item but those that the body writes again under
  // the same key in the same database. False, with a 500 in result and why
  // in *cause, when the body cannot be walked, a database could not be
  // listed or the host kept an item.
  // With moved given, a stored key that the body writes into another
  // database is not deleted but handed there, to be deleted once the body
  // is written.
  using MovedKeys = std::vector<std::pair<SelectorMap*, std::string>>;
  bool DeleteItemsNotInBody(IDomElement* collection, CRadJixResultObject* result, std::string* cause = nullptr,
                            MovedKeys* moved = nullptr);
  // The database a record is written to, as WriteItem chooses it: the
  // selector named by the record's selector attribute, or the first one
  // when the mapping has none; null when the record names no database.
  SelectorMap* SelectorOf(IDomElement* item);
  // Whether the item is stored under the key in the database it would be
  // written to.
  bool StoredWhereWritten(IDomElement* item, const std::string& key);
  // True, with 400 naming it in result, when an element of the collection
  // carries no "id" or an empty one; nothing has been stored or deleted
  // then.
  bool RefuseRecordWithoutId(IDomElement* collection, CRadJixResultObject* result);
  // True, with 400 naming both records in result, when two elements of the
  // collection carry ids that make one key; nothing has been stored or
  // deleted then.
  bool RefuseRepeatedId(IDomElement* collection, CRadJixResultObject* result);
  // The databases and files that the collection is stored in.
  radKymCollectionScope CollectionScope() const;
  // The folder of the certificate collections' files ("ROOT" in the host's
  // private directory), empty when the host has no private directory.
  static std::string CertificateFolder();
  // For the certificate collections: settles the folder's journals that no
  // living process holds, so that an update starts from files that go with
  // the database; what was done is logged.
  void SettleEndedCertificateRequests();
  // For the certificate collections, before any of `keys` is deleted: a
  // removal that cannot be journaled throws; a key whose file another
  // request's outcome holds is refused in the result (true).
  bool RefuseCertificateDeletions(KeySet& keys, CRadJixResultObject* result);
  // For the certificate collections: true, with the busy status in result,
  // when another request's undecided change holds the file of one of
  // `keys`, or with 403 when one is the name of the operator's declaration
  // of lost files; nothing was changed then.
  bool RefuseAwaitedKeys(KeySet& keys, CRadJixResultObject* result);
  // Whether an item of the collection stored under one of `keys` names a
  // certificate file (or the database cannot say).
  bool AnyKeyNamesFile(KeySet& keys);
  // Before a replacement of the whole collection changes anything: refuses
  // it as above when a stored key or a key of the body is so held.
  bool RefuseHeldNames(IDomElement* collection, CRadJixResultObject* result);
  // Deletes every item of every database. Both bulk deletions go on past
  // an item that the host refuses to delete, keep it with its file, and
  // answer 500 with the reason.
  bool DeleteAllItems(CRadJixResultObject* result);
  // The "id" of every child of the collection, each unit narrowed to its
  // low byte.
  void CollectItemIds(IDomElement* collection, KeySet& ids);
  // The keys of the body's records by the database each is written to.
  using BodyKeys = std::map<const SelectorMap*, KeySet>;
  void CollectBodyKeys(IDomElement* collection, BodyKeys& keys);
  // Hands every key that the host enumerates for the database to take,
  // chunk by chunk in the given buffer (its size less one is the chunk's),
  // each call continuing after the last key of the chunk before; take
  // answers false to stop the walk. False when the host failed, or stopped
  // moving on, before the last key; and, with the cause in *why, when a
  // chunk lists an empty name before its end (a stored name that begins or
  // ends with a NUL) or a name without its end.
  static bool WalkKeys(const char* database, std::vector<char>& chunk,
                       const std::function<bool(const std::string&)>& take, std::string* why = nullptr);
  // Every key of the database, fetched in chunks of 4096 bytes; false when
  // the walk ended early, with *why as WalkKeys gives it.
  static bool EnumerateKeys(const char* database, KeySet& keys, std::string* why = nullptr);
  // Items that no request can name: the host lists a stored name that
  // holds a NUL as the pieces between its NULs, and an empty name not at
  // all. The cause when the database holds one: listed names the key that
  // the walk handed over but under which nothing is stored (empty: none),
  // and an item under the empty name is looked for.
  static std::string UnnamedItemCause(const char* database, const std::string* listed);
  // The same over every key of the listing.
  static std::string UnnamedItemCause(const char* database, const KeySet& listed);
  // Host delete and cache notification of one key, and for the certificate
  // collections the removal of its certificate file, recorded in the
  // folder's journal; false when the host refuses the deletion, which keeps
  // the file. Throws when the file's removal cannot be journaled.
  bool DeleteStoredKey(const char* database, const std::string& key);
  // For the certificate collections, before the item under `key` is
  // deleted from `database` (null: from every database of the collection):
  // the removal of its file, recorded in the folder's journal from `mark`,
  // unless the item keeps its file (another database, or the other
  // collection, still names it). The journal that holds the removal, null
  // when none was made. Throws when the removal cannot be journaled.
  radKymFolderJournal* RemoveCertificateFile(const char* database, const std::string& key, uint64_t& mark);
  // The removal of every stored key's file, before delete_all deletes any
  // item; the names whose files were removed go to `removed`, journaled from
  // `mark`. One that cannot be journaled undoes the others and throws.
  radKymFolderJournal* RemoveCertificateFiles(std::map<const SelectorMap*, KeySet>& stored, KeySet& removed,
                                              uint64_t& mark);

  // Stores one packed attribute list per attribute name of the two list
  // elements (either may be null) as properties of the item.
  // zepRangeException when a list does not fit its area or holds a value
  // that cannot be stored, before anything is stored; a host failure of
  // the store throws zepRunTimeException carrying the host's status.
  void WriteAttributeLists(const char* database, const char* item, IDomNode* checkList, IDomNode* replyList,
                           DICT_S* dictionary);

  // The key of an item id: its UTF-8 text, XML-unescaped.
  static std::string ToItemKey(BSTR itemId);

  // Reads the mapping configuration and registers the prefix; throws on the
  // first failure. A missing or empty resource_provider_uri fails before
  // anything is registered.
  void Init(const char* const* dependencyMap, zepInitUtility& utility);
  // Unregisters the prefix and lets the resource server go; never fails.
  void Term();
  // The provider's SetInitializationXml: keeps the node for the next start.
  void KeepInitializationXml(IDomNode* xml) { initializationXml = xml; }
  // A provider's whole start: Init, the class's own steps, then the start
  // response; a failure after registration unregisters the prefix before it
  // is reported.
  void StartProvider(const char* const* dependencyMap, IZepSubsystem* host, IZepInitResponse* response,
                     const std::function<void(zepInitUtility&)>& ownSteps = nullptr);
  // Term, the class's own steps, then the stop response.
  void StopProvider(IZepInitResponse* response, const std::function<void()>& ownSteps = nullptr);

  // Why a given value cannot be stored as its mapping type asks.
  enum class ValueRefusal : int32_t {
    none = 0,
    // Longer than the read road could show again.
    tooLong,
    // Not hexadecimal text ("encrypted", "hashed").
    invalidHex,
    // Not an address of its kind ("ipaddr", "ipv6addr", "ipv6prefix",
    // "ipv6interface").
    invalidAddress,
    // An "encrypted" text that is not the hex form of a whole scrambled
    // secret.
    notScrambledSecret,
    // A "hashed" text that is not the hex form of a hash.
    notHash,
    // A text that holds a NUL once unescaped ("&#x00;"): the bytes after
    // it would never be shown again.
    holdsNul,
    // Not wholly a number of the type's range ("uint32", "int32",
    // "uint16"): read by its start or cut to the type, it would store
    // another number than the one sent.
    notNumber,
  };
  // The bytes that a text of the mapping type stores (none for a type that
  // stores nothing), or why the text cannot be stored. blob: the database is
  // a blob database, which shows longer values. The text is not empty.
  static ValueRefusal ConvertTypedText(const std::string& type, const std::string& text, bool blob,
                                       std::vector<uint8_t>& bytes, bool& stores);
  // The answer's text for a refusal.
  static const char* RefusalText(ValueRefusal refusal);

  // Lookups for provider hooks.
  PropertyMap* FindPropertyByXmlName(BSTR name) const;
  SpecialPropertyMap* FindSpecialProperty(BSTR name) const;

  // Read road steps.
  // Every item of every database; a database whose keys the host hands out
  // only in part gets a failed read in the audit target, naming the last
  // key it handed out.
  uint32_t ListItems(std::ostream& stream, IUnknown* auditTarget);
  // One item of currentSelector's database, read or listed; false, with a
  // failed read in the audit target naming the cause, when it cannot be
  // read or shown whole.
  bool ReadItem(const char* key, std::ostream& stream, IUnknown* auditTarget);
  bool ReadPropertyItem(const char* key, std::ostream& stream, IUnknown* auditTarget);
  bool ReadBlobItem(const char* key, std::ostream& stream, IUnknown* auditTarget);
  // One attribute list of a blob: its entry's name and bytes, which point
  // into the blob, and the dictionary's attribute of that name.
  struct BlobList {
    const char* name;
    DICT_ATTR_S* attribute;
    const uint8_t* data;
    uint16_t length;
  };
  // An entry that no text shows whole ends the walk and leaves the item out
  // (LeaveItemOut). The blob's attribute lists are kept in lists, in the
  // walk's order, for WriteBlobLists to read whole.
  void ReadBlobProperty(const void* blob, std::ostream& stream, std::vector<BlobList>& lists);
  // The dictionary's attribute of a blob entry that is an attribute list;
  // null for another property's entry.
  DICT_ATTR_S* ListAttribute(const char* name);
  // The check values of one list into check and its reply values into reply
  // (a null stream: that list is not shown); false when the list or a value
  // is not shown whole, which leaves the item out (LeaveItemOut).
  bool WriteAttributeList(const BlobList& list, std::ostream* check, std::ostream* reply);
  void ResetPropertyHolders();
  void ResetSpecialPropertyHolders();
  void WriteItemElement(const char* key, std::ostream& stream, bool idOnly);
  void WriteIdElement(std::ostream& stream, const char* tag, const char* id, bool closed);
  void WriteRawHeader(uint32_t count, uint32_t bodyLength, CRadKymCollectionDocument& document);

  // The comment of the failed read of an item that holds more than a read
  // of it can show: a blob view, a value or a list longer than the buffer
  // it is read in.
  static constexpr char kTooLargeToRead[] = "Item is too large to be read whole";
  // The bounded read of common/radKymBoundedRead.h, by the names the hooks
  // use.
  using BoundedRead = radKymBoundedRead;
  static constexpr auto ReadBounded = radKymReadBounded;
  // For read hooks: the item at hand is left out of the answer, its failed
  // read in the audit log carrying the cause, rather than shown without what
  // the hook could not read whole.
  void LeaveItemOut(const std::string& cause);
  // For read hooks of a list read within a bound: ReadBounded, and when the
  // list is longer than the bound (the cause kTooLargeToRead +
  // longerThanRead) or the host cannot answer (failedCause), the item is
  // left out naming which. True when the list (or its absence) can be shown.
  bool ReadListOrLeaveOut(const char* database, const char* item, const char* property, uint16_t limit,
                          std::vector<uint8_t>& buffer, uint16_t& length, const char* longerThanRead,
                          const char* failedCause);
  // For write hooks: the item at hand is refused with 403 naming the cause,
  // nothing stored, because what the hook would store could not be read
  // back whole. The hook stores nothing after it.
  void RefuseReadBack(const std::string& cause);

  // For provider hooks: the attribute text of name and value (XML mode) or
  // the raw item of the value (raw mode; null is an empty item).
  void WriteAttribute(std::ostream& holder, const char* name, const char* value);
  static std::string GetXmlValue(const PropertyMap& node);
  static std::string GetSpecialXmlValue(const SpecialPropertyMap& node);

  weltPtr<IDomNode> initializationXml;
  weltPtr<IZepResourceServer> resourceServer;
  weltUnicodeString uriPrefix;
  os_mutex mutex;
  SelectorTree selectorMap;
  std::string selectorAttribute;
  std::string innerTag;
  std::string outerTag;
  PropertyTree propertyMap;
  SpecialPropertyTree specialPropertyMap;
  zepLogClient debugLog;
  zepLogClient errorLog;
  zepLogClient configLog;
  DICT_S* dictionary = nullptr;
  RequestState request;
  SelectorMap* currentSelector = nullptr;
  // The audit log of the read answer being written, so that a hook can
  // record an item it shows only in part; null outside a read.
  IUnknown* readAudit = nullptr;
  // Why a read hook left the item at hand out; empty while it is shown.
  std::string itemLeftOut;
  // Why a write hook refused the item at hand; empty while it may be stored.
  std::string readBackRefused;

 private:
  // Renders one typed property of a property-based item into its holder;
  // false, nothing rendered and the item left out with its cause
  // (LeaveItemOut), for a value that no text shows as it is stored.
  bool RenderProperty(const char* key, PropertyMap& node);
  // The same for one entry of a blob-based item.
  bool RenderBlobEntry(PropertyMap& node, const uint8_t* data, uint16_t length);
  // The text of the stored bytes of a typed value, or the cause of the item
  // left out when no text shows them whole: bytes after a NUL, a number not
  // of its type's width, bytes that the type has no text for.
  static bool ValueText(const PropertyMap& node, const uint8_t* data, uint16_t length, std::string& text,
                        std::string& cause);
  // The cause of an item left out for a value longer than its type reads.
  static std::string LongerThanReadText(const PropertyMap& node);
  // The buffer of the property road's reads, kept between items.
  std::vector<uint8_t> renderArea;
  // The blob view of a property-based item, read once for all its list
  // nodes, with the attribute lists it holds; released with the item.
  struct ItemBlob {
    ItemBlob() = default;
    ItemBlob(const ItemBlob&) = delete;
    ItemBlob& operator=(const ItemBlob&) = delete;
    ~ItemBlob() { jixlib_kymFreeBuffer(blob); }
    bool read = false;
    uint16_t status = JIXLIB_KYM_OK;
    void* blob = nullptr;
  };
  // Renders the check or reply list of a property-based item, read through
  // the item's blob view (read into blob at the first list node), into the
  // node's holder; the host's status of that read, and nothing rendered
  // unless it is JIXLIB_KYM_OK.
  uint16_t RenderList(const char* key, PropertyMap& node, ItemBlob& blob);
  // Runs both read hooks for the item; false, with its failed read in the
  // audit target, when a hook left the item out.
  bool ReadExtras(const char* key, IUnknown* auditTarget);
  // Reads the keys of one database in byte order and hands each to read;
  // last receives the last key that the host handed out. False when the
  // host cut the walk short, with the cause in why when WalkKeys gives one.
  bool ListDatabase(const char* database, std::vector<char>& chunk, const std::function<void(const char*)>& read,
                    std::string& last, std::string& why);
  // The check and reply lists that ReadBlobProperty found into the holders
  // of the nodes keyed "check_list" and "reply_list" that are marked.
  void WriteBlobLists(const std::vector<BlobList>& lists);
  void LogError(const std::string& text);
  // Property names and the bytes to store under them.
  using StoredValues = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
  // Converts the holder text of one typed property into the bytes to store,
  // or says why it cannot be stored; an empty text, and a stored form sent
  // beside a new clear value of the same property, add nothing.
  ValueRefusal ConvertTypedProperty(const PropertyMap& node, bool blob, StoredValues& values);
  // True when a property of the same stored name that takes a clear value
  // ("to_be_encrypted", "to_be_hashed") has a text for the item at hand.
  bool ClearValueGiven(const std::string& kymName);
  // The packed attribute list of every name of the two list elements; false,
  // with the answer's status and text, for a value that cannot be stored.
  // Throws zepRangeException when a list does not fit its area.
  bool PackAttributeLists(IDomNode* checkList, IDomNode* replyList, DICT_S* dictionary, StoredValues& values,
                          int32_t& status, std::string& refusal);
  // What became of one record of a merge.
  enum class MergeStep { written, kept, refused };
  MergeStep MergeRecord(IDomElement* item, BSTR id, CRadJixResultObject* result, bool overwrite);
  // After the rename of a replacing write: deletes replacedId from every
  // selector's database but the written key itself, and runs OnItemDeleted
  // for each. A deletion the host refuses is answered 500 in result.
  void RemoveReplacedItem(SelectorMap* written, const std::string& writtenKey, CRadJixResultObject* result);
  // True, with 403 in result, for an id that may not become a key: the
  // scratch item's name, or one too long to be enumerated.
  bool RefuseItemKey(const std::string& key, CRadJixResultObject* result);
  // Empties the three mapping trees and the names read with them, so a
  // provider started again reads its mapping afresh.
  void ClearMapping();
  // False when the host answers that the scratch item is too large for
  // its blob view.
  static bool ScratchReadsBackAsBlob(const char* database);

  // The steps of WriteItem, in order. Each Refuse step answers true, with
  // the status and its reason in result, when the write goes no further;
  // nothing is stored until StoreItem.
  // Sets currentSelector to the database that the item's selector value
  // names; 403 when the value is missing or names none.
  bool RefuseDatabase(const zepDataElement& item, CRadJixResultObject* result);
  // 402 for an item already stored under the key (merge_nooverwrite).
  bool RefuseExistingItem(const std::string& key, CRadJixResultObject* result);
  // kEntryExistsStatus naming the item that holds the key in another
  // database of the collection: an id names one item, and a second one under
  // it could be neither read nor deleted alone, nor exported and imported
  // again. A write that replaces the item of that very key (ReplaceItem,
  // merge_all, replace_all) moves it rather than adding one. 500 when the
  // host cannot say whether a database holds the key.
  bool RefuseIdHeldElsewhere(const std::string& key, CRadJixResultObject* result);
  // Every property's holder gets the text of the item's attribute of its
  // name, or stays empty.
  void FillHolders(const zepDataElement& item);
  // The bytes of every typed property and list of the item; 403 for a
  // value or list value that cannot be stored.
  bool RefuseValues(IDomElement* element, StoredValues& values, CRadJixResultObject* result);
  // Assembles the item on the scratch item, runs the write hooks and
  // renames it to the key; false, with the reason in result, when the host
  // refuses a step or the item could not be read back. Throws for a
  // host's refused change; the scratch item is discarded either way.
  bool StoreItem(const std::string& key, IDomElement* element, const StoredValues& values,
                 CRadJixResultObject* result);
  // Puts on the scratch item every property of the item that the write
  // replaces (the replaced id, else the key, in the written database or, for
  // a replacement, wherever it is stored) that WritesProperty leaves to it
  // and the scratch item does not hold yet. 500 naming the property, with
  // nothing changed, when the item cannot be read whole or a property cannot
  // be stored again.
  bool RefuseUncarriedProperties(const std::string& key, CRadJixResultObject* result);
  // 403 naming the item for an assembled item that is read through its
  // blob view but too large for it.
  bool RefuseUnreadableItem(const std::string& key, CRadJixResultObject* result);
  // Whether the items of currentSelector's database, or their lists, are
  // read through the item's blob view.
  bool ReadThroughBlobView() const;

  bool registered = false;
  // Set by ReplaceItem while its WriteItem runs: replacedId is deleted
  // once the new item is stored.
  bool removeReplacedAfterWrite = false;
  weltUnicodeString replacedId;
  // Set by ReplaceAllItems while it writes: an item that the body moves to
  // another database carries its other properties there.
  bool carryAcrossDatabases = false;
  // Attribute lists are unpacked here, one area per serializer, rather than
  // into a fresh area for every item read.
  std::vector<uint8_t> unpackArea;
  // The attribute lists of the item at hand, kept across items.
  std::vector<BlobList> blobLists;
  // An attribute is put together here and written in one piece.
  std::string attributeText;
};

#endif
