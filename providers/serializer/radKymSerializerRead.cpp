// The read road: one item or the whole collection of the configured
// databases, rendered as item XML or as the raw list form.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "collections/zepUniqueBBT.h"
#include "common/CRadJixResultObject.h"
#include "common/RawList.h"
#include "common/radHexText.h"
#include "common/radLogText.h"
#include "common/radStoredLayout.h"
#include "common/radStoredText.h"
#include "common/ScrambledValue.h"
#include "common/radAttributeXml.h"
#include "common/radJixSerializer.h"
#include "serializer/radKymAttributeList.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymFileJournal.h"
#include "serializer/radKymSerializer.h"
#include "serializer/radKymValueFormats.h"
#include "strings/zepText.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"

namespace {

const zepBSTRConstant kTextXml("text/xml");
const zepBSTRConstant kTextPlain("text/plain");
const char kIdName[] = "id";
const char kLineEnd[] = "\r\n";
const char kCheckList[] = "check_list";
const char kReplyList[] = "reply_list";
const char kNotRetrieved[] = "Item could not be retrieved from the database";
const char kNotShown[] = "Item could not be written in the answer's form";
const char kNotNamed[] = "Item could not be read whole: ";
const char kKeysCutShort[] = "Keys of the database after this one could not be listed";
const char kHolderNotCreated[] = "xml value holder is used before created";
const char kAttributePrefix[] = "--";

// Every typed property is rendered into a buffer of this size, NUL included.
constexpr uint16_t kRenderSize = radKymSerializer::kLongestText + 1;
// The longest text that is shown: what the write road takes back.
constexpr uint16_t kShownText = radKymSerializer::kLongestText;
constexpr uint16_t kEnumerateCapacity = 65535;

// The keys of one database in byte order, each once. Held as one block of
// NUL-terminated keys and their offsets: a list of many items keeps its keys
// in little more than their own bytes.
class SortedKeys {
 public:
  void Add(const std::string& key) {
    offsets.push_back(static_cast<uint32_t>(text.size()));
    text.append(key.c_str(), key.size() + 1);
  }
  void Sort() {
    const char* base = text.data();
    const auto less = [base](uint32_t a, uint32_t b) { return std::strcmp(base + a, base + b) < 0; };
    std::sort(offsets.begin(), offsets.end(), less);
    const auto same = [base](uint32_t a, uint32_t b) { return std::strcmp(base + a, base + b) == 0; };
    offsets.erase(std::unique(offsets.begin(), offsets.end(), same), offsets.end());
  }
  size_t Count() const { return offsets.size(); }
  const char* At(size_t i) const { return text.data() + offsets[i]; }

 private:
  std::string text;
  std::vector<uint32_t> offsets;
};

bool IsAttributeEntryName(const char* name) { return std::strncmp(name, kAttributePrefix, 2) != 0; }

uint32_t ReadUInt32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The text of a typed value of `length` bytes; the empty text when the
// bytes are too few for the type or the host cannot format them.
std::string FormatNumberLike(const std::string& type, const uint8_t* bytes, uint16_t length) {
  char text[64] = {0};
  if (type == "uint32") {
    if (length < 4) return std::string();
    std::snprintf(text, sizeof text, "%u", ReadUInt32(bytes));
  } else if (type == "int32") {
    if (length < 4) return std::string();
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(ReadUInt32(bytes)));
  } else if (type == "uint16") {
    if (length < 2) return std::string();
    uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    std::snprintf(text, sizeof text, "%hu", value);
  } else if (type == "ipaddr") {
    if (length < 4) return std::string();
    const uint32_t address = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                             static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    jixlib_IPAddrToString(text, address);
  } else if (type == "ipv6addr") {
    if (length < 16 || jixlib_IPv6AddrToString(text, bytes) == 0) return std::string();
  } else if (type == "ipv6prefix") {
    uint8_t address[16] = {0};
    uint32_t prefixLength = 0;
    if (length < JIXLIB_IPV6_PREFIX_ATTRIBUTE_SIZE ||
        jixlib_radAttributeToIPv6Prefix(bytes, JIXLIB_IPV6_PREFIX_ATTRIBUTE_SIZE, address, &prefixLength) == 0 ||
        jixlib_IPv6PrefixToString(text, address, prefixLength) == 0)
      return std::string();
  } else if (type == "ipv6interface") {
    uint8_t address[16] = {0};
    uint32_t interfaceLength = 0;
    if (length < JIXLIB_IPV6_INTERFACE_ATTRIBUTE_SIZE ||
        jixlib_radAttributeToIPv6Interface(bytes, JIXLIB_IPV6_INTERFACE_ATTRIBUTE_SIZE, address,
                                           &interfaceLength) == 0 ||
        jixlib_IPv6InterfaceToHexString(text, address, interfaceLength) == 0)
      return std::string();
  }
  return std::string(text);
}

// How many bytes the property road reads for a type; 0 for the types it
// does not read.
uint16_t PropertyReadSize(const std::string& type) {
  if (type == "string") return kRenderSize;
  if (type == "encrypted") return sizeof(ScrambledValue);
  if (type == "hashed") return radKymValueFormats::kHashSize;
  if (type == "uint32" || type == "int32" || type == "ipaddr") return 4;
  if (type == "uint16") return 2;
  if (type == "ipv6addr") return 16;
  if (type == "ipv6prefix") return JIXLIB_IPV6_PREFIX_ATTRIBUTE_SIZE;
  if (type == "ipv6interface") return JIXLIB_IPV6_INTERFACE_ATTRIBUTE_SIZE;
  return 0;
}

// Why an item whose blob view the host refuses is left out.
const char* BlobReadFailure(uint16_t status) {
  return status == JIXLIB_KYM_TOO_LARGE ? radKymSerializer::kTooLargeToRead : kNotRetrieved;
}

// The text of a typed value stored in `length` bytes, or why no text
// shows those bytes whole: every fixed-width type takes exactly its width,
// a hash and a scrambled secret exactly the stored form that the write
// takes back, and a text nothing but NULs after its first NUL.
radStoredLayout::Fault TypedValueText(const std::string& type, const uint8_t* data, uint16_t length,
                                      std::string& text) {
  using radStoredLayout::Fault;
  if (type == "string") {
    std::string_view shown;
    const Fault fault = radStoredLayout::PaddedText(data, length, shown);
    if (fault == Fault::none) text.assign(shown.data(), shown.size());
    return fault;
  }
  if (type == "encrypted" || type == "hashed") {
    // A secret is shown as its stored bytes, never in clear: the form that
    // the write road takes back unchanged, and only whole.
    if (length != PropertyReadSize(type)) return Fault::notItsWidth;
    text = radHexText::HexForm(data, length);
    return Fault::none;
  }
  const uint16_t width = PropertyReadSize(type);
  if (width == 0) return Fault::none;
  // Shown empty, or from a part of its bytes, a number would be written
  // back as another one.
  if (length != width) return Fault::notItsWidth;
  // The host reads a prefix without the first byte, which the layout
  // reserves: written back, any other byte there would become 0.
  if (type == "ipv6prefix" && data[0] != 0) return Fault::reservedNotZero;
  text = FormatNumberLike(type, data, length);
  return text.empty() ? Fault::noTextForm : Fault::none;
}

std::ostream& Holder(const std::unique_ptr<radKymSerializer::ValueHolder>& holder) {
  if (!holder) ZEP_THROW(zepRunTimeException, kHolderNotCreated);
  return *holder;
}

// The holder's text in place: empty when the node has no holder or its
// stream failed. Valid until the holder is written again.
template <class Node>
std::string_view HolderView(const Node& node) {
  if (!node.xmlValueHolder || node.xmlValueHolder->fail()) return std::string_view();
  const radKym_stringbuf<char>* text = node.xmlValueHolder->rdbuf();
  if (text->Data() == nullptr) return std::string_view();
  return std::string_view(text->Data(), static_cast<size_t>(text->Length()));
}

// The holder's text written to the stream in place, not copied out first.
template <class Node>
void WriteHolderText(std::ostream& stream, const Node& node) {
  const std::string_view text = HolderView(node);
  if (!text.empty()) stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// An empty holder for the next item: a new one the first time, else the
// node's own, emptied, so that reading an item allocates no holders.
template <class Node>
void EmptyHolder(Node& node) {
  if (node.xmlValueHolder)
    node.xmlValueHolder->Restart();
  else
    node.xmlValueHolder.reset(new radKymSerializer::ValueHolder);
}

}  // namespace

HRESULT radKymSerializer::AnswerGet(BSTR url, IUnknown** content, BSTR* second) {
  if (content == nullptr || second == nullptr) return E_POINTER;
  *content = nullptr;

  weltPtr<weltObject<CRadKymCollectionDocument>> document;
  bool urlRefused = false;
  const bool answered = ZEP_REPORTING_HANDLER([&] {
    weltUnicodeString tail;
    radJixSerializer::UriTail(url, tail);
    if (radProviderUtility::IsPingRequest(tail.m_str)) {
      if (!IsEnabled()) return;
      zepCreateInstance(&document);
      document->contentType = kTextXml;
      const std::string body = std::string(radProviderUtility::XmlNames::szXmlDeclaration) + "<" +
                               radProviderUtility::XmlNames::szOk + "/>";
      document->AppendBody(body.data(), static_cast<uint32_t>(body.size()));
      return;
    }

    os_scoped_lock lock(&mutex, true);
    if (!request.ParseGetUrl(url)) {
      LogError("While doing HTTP GET, syntax errors found in URL '" + radProviderUtility::LogText(zepText::Utf8(url)) +
               "'\n");
      urlRefused = true;
      return;
    }

    // A certificate read shows no file that the database does not name:
    // this process's ended requests are settled first, and a file that
    // the read cannot vouch for under the folder's lock leaves its item out.
    const radKymCollectionScope scope = CollectionScope();
    const char* privateDir = scope.privateFiles ? jixlib_get_gszPrivateDir() : nullptr;
    std::optional<radKymJournalRequest> certificateRequest;
    if (privateDir != nullptr) certificateRequest.emplace(privateDir, scope.log);
    std::vector<std::string> settled;
    radKymFolderJournal* journal = privateDir != nullptr ? radKymFolderJournal::Of(privateDir) : nullptr;
    if (journal != nullptr) journal->PrepareRead(settled);
    if (scope.log)
      for (const std::string& line : settled) scope.log(line);

    zepCreateInstance(&document);
    IUnknown* auditTarget = static_cast<IZepMediaContent*>(document);
    readAudit = auditTarget;
    // The answer may be dropped on a failure; the hooks never see it then.
    struct ReadEnds {
      IUnknown*& audit;
      ~ReadEnds() { audit = nullptr; }
    } readEnds{readAudit};
    // The answer is written straight into the document, never copied on its
    // way out.
    std::ostream& stream = document->Tail();
    if (request.rawOutput == 0) {
      document->contentType = kTextXml;
      if (!request.noXmlDirective) stream << radProviderUtility::XmlNames::szXmlDeclaration;
    } else {
      document->contentType = kTextPlain;
    }

    if (request.kind == get_one) {
      const std::string key = zepText::Utf8(request.itemId.m_str);
      currentSelector = nullptr;
      if (key == ScratchItemName) return;
      for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
        currentSelector = selector;
        if (ReadItem(key.c_str(), stream, auditTarget)) break;
        currentSelector = nullptr;
      }
      if (!stream) ZEP_THROW(zepOutOfMemoryException, "item answer");
    } else {
      const uint32_t count = ListItems(stream, auditTarget);
      if (!stream) ZEP_THROW(zepOutOfMemoryException, "collection answer");
      // The header goes into the body, which comes before the tail.
      if (request.rawOutput == 1) WriteRawHeader(count, static_cast<uint32_t>(document->TailLength()), *document);
    }
  });

  if (!answered) {
    // The partly built answer is dropped for an empty one.
    document.Release();
    const bool made = ZEP_REPORTING_HANDLER([&] {
      zepCreateInstance(&document);
      document->contentType = kTextPlain;
    });
    if (!made) document.Release();
  }
  // A path that does not read whole is the caller's fault, refused with
  // its cause logged as every other refused read is: an answer of nothing
  // would pass for an item that is not there.
  if (urlRefused) return E_INVALIDARG;
  if (!!document) *content = static_cast<IZepMediaContent*>(document.Detach());
  return S_OK;
}

uint32_t radKymSerializer::ListItems(std::ostream& stream, IUnknown* auditTarget) {
  const bool raw = request.rawOutput == 1;
  if (!raw) stream << "<" << outerTag << ">" << kLineEnd;

  uint32_t count = 0;
  std::vector<char> chunk(kEnumerateCapacity + 1);
  // A write in progress on another provider of the database is no item.
  // An item that no request can name is left out with its cause, never
  // passed over: a backup of the list would miss it unsaid.
  const auto unnamed = [&](const char* key, const std::string* listed) {
    const std::string cause = UnnamedItemCause(currentSelector->kym_name.c_str(), listed);
    if (!cause.empty()) AuditReadFailure(auditTarget, currentSelector->kym_name, key, (kNotNamed + cause).c_str());
  };
  const auto read = [&](const char* key) {
    if (std::strcmp(key, ScratchItemName) == 0) return;
    if (ReadItem(key, stream, auditTarget)) {
      ++count;
    } else {
      const std::string listed = key;
      unnamed(key, &listed);
    }
  };
  for (SelectorMap* selector = selectorMap.First(); selector != nullptr; selector = selectorMap.Next(selector)) {
    currentSelector = selector;
    unnamed("", nullptr);
    std::string last;
    std::string why;
    // A walk that the host cut short leaves out the keys after the last
    // one it handed over: the answer says so, as for any item it leaves out,
    // with the cause when it is known.
    if (!ListDatabase(selector->kym_name.c_str(), chunk, read, last, why))
      AuditReadFailure(auditTarget, selector->kym_name, last.c_str(),
                       why.empty() ? kKeysCutShort : (std::string(kKeysCutShort) + ": " + why).c_str());
  }
  currentSelector = nullptr;

  if (!raw) stream << "</" << outerTag << ">" << kLineEnd;
  return count;
}

bool radKymSerializer::ListDatabase(const char* database, std::vector<char>& chunk,
                                    const std::function<void(const char*)>& read, std::string& last,
                                    std::string& why) {
  // The items are listed in the byte order of their keys, each once. A
  // host that hands the keys out in that order already lets each item be
  // read as its key comes, so that a large database's keys are never
  // held all at once; a first walk, which keeps only the key before, finds
  // out whether the host does.
  std::string before;
  bool ordered = true;
  WalkKeys(database, chunk, [&](const std::string& key) {
    ordered = before.empty() || std::strcmp(before.c_str(), key.c_str()) < 0;
    before = key;
    return ordered;
  });
  if (ordered) {
    // Should the database change between the walks, a key that comes
    // out of order is passed over: the list stays sorted, each key once.
    return WalkKeys(
        database, chunk,
        [&](const std::string& key) {
          if (!last.empty() && std::strcmp(last.c_str(), key.c_str()) >= 0) return true;
          last = key;
          read(key.c_str());
          return true;
        },
        &why);
  }
  SortedKeys keys;
  const bool whole = WalkKeys(
      database, chunk,
      [&](const std::string& key) {
        keys.Add(key);
        last = key;
        return true;
      },
      &why);
  keys.Sort();
  for (size_t i = 0; i < keys.Count(); ++i) read(keys.At(i));
  return whole;
}

bool radKymSerializer::ReadItem(const char* key, std::ostream& stream, IUnknown* auditTarget) {
  try {
    return currentSelector->blob ? ReadBlobItem(key, stream, auditTarget)
                                 : ReadPropertyItem(key, stream, auditTarget);
  } catch (zepOutOfMemoryException&) {
    throw;
  } catch (zepException& exception) {
    // An item that cannot be shown (a value longer than a raw item can
    // carry) must neither hide the other items of a list nor pass
    // unnoticed: it is left out, its failed read recorded in the answer.
    // The readers write an item to the stream only once all of it is
    // rendered, so nothing of it is there.
    AuditReadFailure(auditTarget, currentSelector->kym_name, key, kNotShown);
    zepReportException(exception, __FILE__, __LINE__);
    return false;
  }
}

bool radKymSerializer::ReadPropertyItem(const char* key, std::ostream& stream, IUnknown* auditTarget) {
  uint16_t exists = 0;
  if (jixlib_kymExists(currentSelector->kym_name.c_str(), key, nullptr, nullptr, &exists) != JIXLIB_KYM_OK ||
      exists == 0)
    return false;
  if (request.briefMode == brief_id_only) {
    WriteItemElement(key, stream, true);
    return true;
  }
  ResetPropertyHolders();
  ResetSpecialPropertyHolders();
  // Written back, an item shown without part of what it holds would lose
  // it: such an item is left out, naming why.
  itemLeftOut.clear();
  const auto leftOut = [&] {
    AuditReadFailure(auditTarget, currentSelector->kym_name, key, itemLeftOut.c_str());
    itemLeftOut.clear();
    return false;
  };
  ItemBlob blob;
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node)) {
    if (!node->output) continue;
    if (node->kym_type != kCheckList && node->kym_type != kReplyList) {
      if (!RenderProperty(key, *node)) return leftOut();
      continue;
    }
    // Lists shown empty would be written back empty: an item whose lists
    // cannot be read is left out with its cause instead.
    const uint16_t status = RenderList(key, *node, blob);
    if (status != JIXLIB_KYM_OK) {
      AuditReadFailure(auditTarget, currentSelector->kym_name, key, BlobReadFailure(status));
      return false;
    }
    if (!itemLeftOut.empty()) return leftOut();
  }
  if (!ReadExtras(key, auditTarget)) return false;
  WriteItemElement(key, stream, false);
  return true;
}

uint16_t radKymSerializer::RenderList(const char* key, PropertyMap& node, ItemBlob& blob) {
  if (!blob.read) {
    // Both lists are shown from one read of the blob and one walk of it,
    // which finds each list's attribute once.
    blob.read = true;
    blobLists.clear();
    uint16_t length = 0;
    blob.status = jixlib_kymEnumerateBlob(currentSelector->kym_name.c_str(), key, &blob.blob, &length);
    if (blob.status != JIXLIB_KYM_OK) return blob.status;
    uint16_t cursor = 0;
    const char* name = nullptr;
    uint8_t flags = 0;
    const uint8_t* data = nullptr;
    uint16_t dataLength = 0;
    while (jixlib_dbBlobGetData(&name, &flags, &data, &dataLength, blob.blob, &cursor) == JIXLIB_KYM_OK) {
      DICT_ATTR_S* attribute = ListAttribute(name);
      if (attribute != nullptr) blobLists.push_back(BlobList{name, attribute, data, dataLength});
    }
  }
  if (blob.status != JIXLIB_KYM_OK) return blob.status;
  std::ostream& holder = Holder(node.xmlValueHolder);
  const bool check = node.kym_type == kCheckList;
  holder << "<" << node.xml_name << ">" << kLineEnd;
  for (const BlobList& list : blobLists)
    if (!WriteAttributeList(list, check ? &holder : nullptr, check ? nullptr : &holder)) break;
  holder << "</" << node.xml_name << ">" << kLineEnd;
  return blob.status;
}

bool radKymSerializer::RenderProperty(const char* key, PropertyMap& node) {
  std::ostream& holder = Holder(node.xmlValueHolder);
  const std::string& type = node.kym_type;
  const char* database = currentSelector->kym_name.c_str();

  const uint16_t size = PropertyReadSize(type);
  uint16_t length = 0;
  std::string text;
  BoundedRead read = BoundedRead::missing;
  if (size != 0) {
    read = ReadBounded(database, key, node.kym_name.c_str(), size, renderArea, length);
    // Shown by its start, the value would be written back cut.
    if (read == BoundedRead::tooLong) {
      LeaveItemOut(LongerThanReadText(node));
      return false;
    }
    // Shown empty, a value the host could not give would be removed by the
    // write back.
    if (read == BoundedRead::failed) {
      LeaveItemOut("Item could not be read whole: its value " + node.xml_name + " cannot be read");
      return false;
    }
  }
  // A stored value of no bytes is not a missing one: a write never stores
  // an empty number, address or secret, and shown empty it would be
  // removed by the write back.
  if (read == BoundedRead::whole) {
    std::string cause;
    if (!ValueText(node, renderArea.data(), length, text, cause)) {
      LeaveItemOut(cause);
      return false;
    }
    // The buffer keeps room for the NUL: a longer text is more than the
    // write road takes back.
    if (type == "string" && text.size() > kShownText) {
      LeaveItemOut(LongerThanReadText(node));
      return false;
    }
  }
  WriteAttribute(holder, node.xml_name.c_str(), text.c_str());
  return true;
}

bool radKymSerializer::ValueText(const PropertyMap& node, const uint8_t* data, uint16_t length, std::string& text,
                                 std::string& cause) {
  const radStoredLayout::Fault fault = TypedValueText(node.kym_type, data, length, text);
  if (fault == radStoredLayout::Fault::none) return true;
  cause = radStoredLayout::NotWholeText("value " + node.xml_name, fault);
  return false;
}

bool radKymSerializer::ReadBlobItem(const char* key, std::ostream& stream, IUnknown* auditTarget) {
  const char* database = currentSelector->kym_name.c_str();
  uint16_t exists = 0;
  if (jixlib_kymExists(database, key, nullptr, nullptr, &exists) != JIXLIB_KYM_OK || exists == 0) return false;
  if (request.briefMode == brief_id_only) {
    WriteItemElement(key, stream, true);
    return true;
  }
  ResetPropertyHolders();
  ResetSpecialPropertyHolders();

  void* blob = nullptr;
  uint16_t blobLength = 0;
  const uint16_t status = jixlib_kymEnumerateBlob(database, key, &blob, &blobLength);
  if (status != JIXLIB_KYM_OK) {
    jixlib_kymFreeBuffer(blob);
    AuditReadFailure(auditTarget, currentSelector->kym_name, key, BlobReadFailure(status));
    return false;
  }
  bool shown = false;
  try {
    // Written back, an item shown without part of what it holds would lose
    // it: such an item is left out, naming why.
    itemLeftOut.clear();
    ReadBlobProperty(blob, stream, blobLists);
    if (itemLeftOut.empty()) WriteBlobLists(blobLists);
    if (!itemLeftOut.empty()) {
      AuditReadFailure(auditTarget, currentSelector->kym_name, key, itemLeftOut.c_str());
      itemLeftOut.clear();
    } else {
      shown = ReadExtras(key, auditTarget);
    }
  } catch (...) {
    jixlib_kymFreeBuffer(blob);
    throw;
  }
  jixlib_kymFreeBuffer(blob);
  if (!shown) return false;
  WriteItemElement(key, stream, false);
  return true;
}

bool radKymSerializer::ReadExtras(const char* key, IUnknown* auditTarget) {
  itemLeftOut.clear();
  ReadExtraAttributes(key);
  if (itemLeftOut.empty()) ReadExtraElements(key);
  if (itemLeftOut.empty()) return true;
  AuditReadFailure(auditTarget, currentSelector->kym_name, key, itemLeftOut.c_str());
  itemLeftOut.clear();
  return false;
}

void radKymSerializer::LeaveItemOut(const std::string& cause) { itemLeftOut = cause; }

bool radKymSerializer::ReadListOrLeaveOut(const char* database, const char* item, const char* property,
                                          uint16_t limit, std::vector<uint8_t>& buffer, uint16_t& length,
                                          const char* longerThanRead, const char* failedCause) {
  switch (ReadBounded(database, item, property, limit, buffer, length)) {
    case BoundedRead::tooLong:
      LeaveItemOut(std::string(kTooLargeToRead) + longerThanRead);
      return false;
    case BoundedRead::failed:
      LeaveItemOut(failedCause);
      return false;
    case BoundedRead::whole:
    case BoundedRead::missing:
      break;
  }
  return true;
}

void radKymSerializer::WriteBlobLists(const std::vector<BlobList>& lists) {
  PropertyMap* check = propertyMap.Find(kCheckList);
  PropertyMap* reply = propertyMap.Find(kReplyList);
  if (check != nullptr && !check->output) check = nullptr;
  if (reply != nullptr && !reply->output) reply = nullptr;
  if (check == nullptr && reply == nullptr) return;
  std::ostream* checkHolder = check != nullptr ? &Holder(check->xmlValueHolder) : nullptr;
  std::ostream* replyHolder = reply != nullptr ? &Holder(reply->xmlValueHolder) : nullptr;
  if (checkHolder != nullptr) *checkHolder << "<" << check->xml_name << ">" << kLineEnd;
  if (replyHolder != nullptr) *replyHolder << "<" << reply->xml_name << ">" << kLineEnd;
  // Both lists come from the one walk of the blob, each list unpacked once.
  for (const BlobList& list : lists)
    if (!WriteAttributeList(list, checkHolder, replyHolder)) break;
  if (checkHolder != nullptr) *checkHolder << "</" << check->xml_name << ">" << kLineEnd;
  if (replyHolder != nullptr) *replyHolder << "</" << reply->xml_name << ">" << kLineEnd;
}

void radKymSerializer::ReadBlobProperty(const void* blob, std::ostream& /*stream*/, std::vector<BlobList>& lists) {
  lists.clear();
  uint16_t cursor = 0;
  const char* name = nullptr;
  uint8_t flags = 0;
  const uint8_t* data = nullptr;
  uint16_t dataLength = 0;
  while (jixlib_dbBlobGetData(&name, &flags, &data, &dataLength, blob, &cursor) == JIXLIB_KYM_OK) {
    if (name == nullptr || name[0] == 0) continue;
    DICT_ATTR_S* attribute = ListAttribute(name);
    if (attribute != nullptr) {
      // The lists are read whole, each once, when they are written.
      lists.push_back(BlobList{name, attribute, data, dataLength});
      continue;
    }
    for (PropertyMap* node = propertyMap.Find(name); node != nullptr && node->kym_name == name;
         node = propertyMap.Next(node)) {
      if (!node->output) continue;
      if (!RenderBlobEntry(*node, data, dataLength)) return;
    }
  }

  // Every attribute column is present, empty when the blob had no entry.
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node)) {
    if (!node->output || !node->is_attribute) continue;
    if (HolderView(*node).empty()) WriteAttribute(Holder(node->xmlValueHolder), node->xml_name.c_str(), "");
  }
}

bool radKymSerializer::RenderBlobEntry(PropertyMap& node, const uint8_t* data, uint16_t length) {
  const std::string& type = node.kym_type;
  if (type != "string" && type != "hashed" && PropertyReadSize(type) == 0) return true;
  // A value of a fixed width is shown from its first bytes: a longer entry
  // would be written back cut.
  if (type != "string" && type != "hashed" && length > PropertyReadSize(type)) {
    LeaveItemOut(LongerThanReadText(node));
    return false;
  }
  std::string text;
  std::string cause;
  // Present with no bytes is judged like any other length.
  if (!ValueText(node, data, length, text, cause)) {
    LeaveItemOut(cause);
    return false;
  }
  WriteAttribute(Holder(node.xmlValueHolder), node.xml_name.c_str(), text.c_str());
  return true;
}

std::string radKymSerializer::LongerThanReadText(const PropertyMap& node) {
  return std::string(kTooLargeToRead) + ": its value " + node.xml_name + " is longer than the " +
         std::to_string(PropertyReadSize(node.kym_type)) + " bytes a read of " + node.kym_type + " holds";
}

DICT_ATTR_S* radKymSerializer::ListAttribute(const char* name) {
  if (name == nullptr || name[0] == 0 || !IsAttributeEntryName(name)) return nullptr;
  // Another property's value is no list of an attribute.
  return jixlib_dict2GetAttrByName(dictionary, name);
}

bool radKymSerializer::WriteAttributeList(const BlobList& list, std::ostream* check, std::ostream* reply) {
  using radStoredLayout::Fault;
  if (unpackArea.empty()) unpackArea.resize(UnpackedAttributeList::kAreaSize);
  uint8_t* const area = unpackArea.data();
  constexpr uint16_t kKinds = UnpackedAttributeList::kFlagCheckItem | UnpackedAttributeList::kFlagReplyItem;
  // A list shown as none, or as part of it, would be written back so.
  const Fault listFault = PackedAttributeList::UnpackWhole(list.data, list.length, area);
  if (listFault != Fault::none) {
    LeaveItemOut(radStoredLayout::NotWholeText(std::string("list of ") + list.name, listFault));
    return false;
  }
  const uint16_t count = UnpackedAttributeList::GetUInt16(area);
  uint32_t at = UnpackedAttributeList::kListHeaderSize;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* value = area + at;
    at += UnpackedAttributeList::ValueSpan(value);
    const uint16_t valueFlags = UnpackedAttributeList::GetUInt16(value + UnpackedAttributeList::kFlagsOffset);
    const int32_t kind = (valueFlags & UnpackedAttributeList::kFlagCheckItem) != 0 ? kAttributeKindCheck
                                                                                   : kAttributeKindReply;
    // A value of neither list is shown in none, and one of both in both.
    Fault fault = (valueFlags & kKinds) == 0 || (valueFlags & kKinds) == kKinds ? Fault::unknownFlags : Fault::none;
    std::ostream* holder = kind == kAttributeKindCheck ? check : reply;
    if (fault == Fault::none && holder == nullptr) continue;
    // The value is judged and written from one rendering of it.
    if (fault == Fault::none)
      fault = radProviderUtility::WriteWholeAttributeXml(dictionary, list.attribute, list.name, value, kind,
                                                         radProviderUtility::ShownOrder(list.attribute, i, count > 1),
                                                         *holder);
    if (fault != Fault::none) {
      LeaveItemOut(radStoredLayout::NotWholeText(std::string(kind == kAttributeKindCheck ? "check" : "reply") +
                                                     " value " + std::to_string(i + 1) + " of " + list.name,
                                                 fault));
      return false;
    }
  }
  return true;
}

void radKymSerializer::ResetPropertyHolders() {
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node)) EmptyHolder(*node);
}

void radKymSerializer::ResetSpecialPropertyHolders() {
  for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr; node = specialPropertyMap.Next(node))
    EmptyHolder(*node);
}

void radKymSerializer::WriteIdElement(std::ostream& stream, const char* tag, const char* id, bool closed) {
  if (request.rawOutput == 1) {
    RawItem::Write(stream, id);
    return;
  }
  stream << "<" << tag;
  WriteAttribute(stream, kIdName, id);
  if (closed) stream << "/>";
}

void radKymSerializer::WriteItemElement(const char* key, std::ostream& stream, bool idOnly) {
  const bool raw = request.rawOutput == 1;
  WriteIdElement(stream, innerTag.c_str(), key, idOnly);
  if (idOnly) return;

  if (!selectorAttribute.empty() && request.showSelectorAttribute)
    WriteAttribute(stream, selectorAttribute.c_str(), currentSelector != nullptr ? currentSelector->xml_value.c_str() : "");
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node))
    if (node->output && node->is_attribute) WriteHolderText(stream, *node);
  for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr; node = specialPropertyMap.Next(node))
    if (node->output && node->is_attribute) WriteHolderText(stream, *node);
  if (raw) return;

  stream << ">" << kLineEnd;
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node))
    if (node->output && !node->is_attribute) WriteHolderText(stream, *node);
  for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr; node = specialPropertyMap.Next(node))
    if (node->output && !node->is_attribute) WriteHolderText(stream, *node);
  stream << "</" << innerTag << ">" << kLineEnd;
}

void radKymSerializer::WriteRawHeader(uint32_t count, uint32_t bodyLength, CRadKymCollectionDocument& document) {
  const bool showSelector = !selectorAttribute.empty() && request.showSelectorAttribute;
  uint32_t columns = 1 + (showSelector ? 1 : 0);
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node))
    if (node->output) ++columns;
  for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr; node = specialPropertyMap.Next(node))
    if (node->output) ++columns;

  radKym_ostringstream<char> header;
  RawItem::WriteNumber(header, count);
  RawItem::WriteNumber(header, bodyLength);
  RawItem::Write(header, outerTag);
  RawItem::Write(header, innerTag);
  RawItem::WriteNumber(header, columns);
  RawItem::Write(header, kIdName);
  if (showSelector) RawItem::Write(header, selectorAttribute);
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node))
    if (node->output) RawItem::Write(header, node->xml_name);
  for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr; node = specialPropertyMap.Next(node))
    if (node->output) RawItem::Write(header, node->xml_name);
  if (!header) ZEP_THROW(zepOutOfMemoryException, "raw header");
  const std::string text = header.str();
  document.AppendBody(text.data(), static_cast<uint32_t>(text.size()));
}

void radKymSerializer::WriteAttribute(std::ostream& holder, const char* name, const char* value) {
  if (request.rawOutput == 1) {
    RawItem::Write(holder, value);
    return;
  }
  // The write road unescapes every value and key once more after the
  // parser, so the answer carries the form that comes back as these bytes.
  std::string escaped = value != nullptr ? value : "";
  radProviderUtility::EscapeStoredXml(escaped);
  attributeText.assign(" ");
  attributeText.append(name).append("=\"").append(escaped).push_back('"');
  holder.write(attributeText.data(), static_cast<std::streamsize>(attributeText.size()));
}

std::string radKymSerializer::GetXmlValue(const PropertyMap& node) { return std::string(HolderView(node)); }

std::string radKymSerializer::GetSpecialXmlValue(const SpecialPropertyMap& node) {
  return std::string(HolderView(node));
}
