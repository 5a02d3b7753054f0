// The certificate provider's hooks: checks before a write, the certificate
// file beside the item, the details shown on read and the reload of the EAP
// methods after an update.
#include "kym/CRadKymCertificateProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/CRadJixResultObject.h"
#include "common/ScrambledValue.h"
#include "common/radHexText.h"
#include "common/radLogText.h"
#include "common/radKymChange.h"
#include "common/radResourceFetch.h"
#include "content/zepDomUtility.h"
#include "host/jixlibPolicy.h"
#include "kym/radKymCertificateInspection.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymFileJournal.h"
#include "serializer/radKymFolderFiles.h"
#include "strings/zepText.h"
#include "zep/zepException.h"
#include "zep/zepRuntime.h"

namespace {

const char kIssuedTo[] = "issued_to";
const char kIssuedBy[] = "issued_by";
const char kFriendlyName[] = "friendly_name";
const char kExpirationDate[] = "expiration_date";
const char kData[] = "data";
const char kCertificate[] = "certificate";
const char kRootFolder[] = "ROOT";
const char kServerCertificate[] = "serverCertificate";
const char kRootCertificate[] = "rootCertificate";
const char kFilename[] = "filename";
const char kEncryptedPassword[] = "encryptedPassword";
const char kCleartextPassword[] = "cleartextPassword";
const char kSeparator[] = "/";
const char kEapMethod[] = "eapMethod";
const char16_t kEapMethodsUri[] = u"/eapMethods/";

const char kIllegalFormat[] = "Illegal Format of Certificate XML!\n";
const char kPasswordRequired[] = "Server Certificates require a password!\n";
const char kInvalidHex[] = "Invalid HexString!\n";
const char kPasswordMismatch[] = "Password does not match with Certificate!\n";
const char kInvalidId[] = "Invalid Certificate id!\n";
// The operator's: no item takes its name, whether the declaration is there
// or not.
const std::string& DeclarationNameRefusal() {
  static const std::string text = "Certificate " + radKymFileJournal::DeclarationNameText() + "!\n";
  return text;
}
// The version before kept its journals in the certificate folder under
// this name, and they may be there still.
const std::string& JournalsNameRefusal() {
  static const std::string text =
      "Certificate " + radKymFileJournal::ReservedNameText(radKymFolderFiles::kEarlierJournalsName) + "!\n";
  return text;
}
const char kNotX509[] = "Root Certificate is no X.509 certificate!\n";
const char kTooLarge[] = "Certificate too large!\n";
const char kNameNotShown[] =
    "Invalid Request, a common name or the friendly name of the certificate is no text that an answer can carry: "
    "nothing is stored!\n";
const char kPasswordNotBytes[] =
    "Invalid Request, cleartextPassword holds a character above U+00FF, which is no byte of a password: nothing is "
    "stored!\n";
const char kHolderNotCreated[] = "xml value holder is used before created";

// The hex text of a password is decoded into an area of this many bytes.
constexpr uint16_t kHexArea = 506;
// A clear-text password is taken from this many characters at most.
constexpr size_t kClearPasswordLength = 127;


bool Attribute(const zepDataElement& element, const char* name, weltUnicodeString& value) {
  const weltUnicodeString wide = zepText::BstrOfBytes(name);
  return element.GetAttribute(wide.m_str, value);
}

// How the read of a certificate file came out.
enum class FileRead {
  read,
  // No file under the name: the item has none.
  missing,
  // Something is there that cannot be read (no read right, a folder, a
  // link, a read error).
  unreadable,
  // Larger than the largest certificate that is read.
  tooLarge,
};

// The whole file `name` of the folder opened as `folder`, opened without
// following a link; why not in *why.
FileRead ReadFile(int folder, const std::string& name, std::vector<uint8_t>& bytes, std::string* why) {
  bytes.clear();
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return FileRead::missing;
    *why = std::strerror(errno);
    return FileRead::unreadable;
  }
  struct stat info {};
  FileRead outcome = FileRead::read;
  if (::fstat(fd, &info) != 0) {
    *why = std::strerror(errno);
    outcome = FileRead::unreadable;
  } else if (!S_ISREG(info.st_mode)) {
    *why = "not a regular file";
    outcome = FileRead::unreadable;
  } else if (static_cast<uint64_t>(info.st_size) > CRadKymCertificateProvider::kMaxCertificateSize) {
    outcome = FileRead::tooLarge;
  } else {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (outcome == FileRead::read && done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *why = std::strerror(errno);
        outcome = FileRead::unreadable;
      } else if (got == 0) {
        *why = "the file became shorter while it was read";
        outcome = FileRead::unreadable;
      } else {
        done += static_cast<size_t>(got);
      }
    }
    // A file that grew meanwhile is not read whole either.
    char more = 0;
    if (outcome == FileRead::read && ::read(fd, &more, 1) > 0) {
      *why = "the file grew while it was read";
      outcome = FileRead::unreadable;
    }
  }
  ::close(fd);
  if (outcome != FileRead::read) bytes.clear();
  return outcome;
}

// The item element: the element itself when it is named like the inner
// element, else the first such node down the chain of first children.
weltPtr<IDomNode> FindItem(IDomElement* element, const std::string& innerTag) {
  weltPtr<IDomNode> node(element);
  while (!!node && zepDomUtility::GetNodeNameUtf8(node) != innerTag) {
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(node, child);
    node = child;
  }
  return node;
}

// Whether every name that a read of the certificate shows (its common
// names and its friendly name) can be shown whole. Read by the readers of
// every read: a name that they cannot show would leave the item out of
// every read and every export of its collection from then on.
bool NamesShowWhole(X509* certificate) {
  using radKymCertificate::NameRead;
  std::string text;
  return radKymCertificate::CommonName(X509_get_subject_name(certificate), text) != NameRead::notText &&
         radKymCertificate::CommonName(X509_get_issuer_name(certificate), text) != NameRead::notText &&
         radKymCertificate::FriendlyName(certificate, text) != NameRead::notText;
}

}  // namespace

CRadKymCertificateProvider::CRadKymCertificateProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymCertificateProvider::~CRadKymCertificateProvider() = default;

void CRadKymCertificateProvider::Log(const std::string& text) {
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << text;
}

bool CRadKymCertificateProvider::IsPlainName(const std::string& key) {
  if (key.size() > kMaxFileName || !radKymFolderFiles::IsPlainFileName(key)) return false;
  // A control character (NUL, tab, CR, LF, DEL ...) would stand in the file
  // name and in every listing of the folder.
  for (const char c : key) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

std::string CRadKymCertificateProvider::Folder() const {
  const char* privateDir = jixlib_get_gszPrivateDir();
  if (privateDir == nullptr) return std::string();
  return std::string(privateDir) + kRootFolder;
}

std::string CRadKymCertificateProvider::FilePath(const std::string& key) const {
  if (!IsPlainName(key)) return std::string();
  const std::string folder = Folder();
  if (folder.empty()) return std::string();
  return folder + kSeparator + key;
}

bool CRadKymCertificateProvider::PasswordFromHex(const std::string& hex, std::string& password) {
  password.clear();
  uint8_t bytes[kHexArea] = {0};
  uint16_t length = kHexArea;
  if (jixlib_attribValidateAndConvertHexString(bytes, &length, hex.c_str()) != 0 || length > kHexArea) return false;
  password = ScrambledValue::Unscramble(bytes, length);
  return true;
}

void CRadKymCertificateProvider::Refuse(BSTR itemId, CRadJixResultObject* result, int32_t status,
                                        const std::string& message) {
  // A refused write is still a change that was asked for.
  radProviderUtility::AuditItemChange(result, CRadJixResultObject::kItemWritten, outerTag.c_str(), innerTag.c_str(),
                                      itemId);
  std::string text = message;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  Log("CRadKymCertificateProvider:Certificate '" + radProviderUtility::LogText(zepText::Utf8(itemId)) + "' refused: " +
      text);
  if (result != nullptr) result->AddResult(status, message);
}

int32_t CRadKymCertificateProvider::RefusalStatus(ItemRefusal refusal) {
  // A certificate that no read could show is the request's own fault.
  return refusal == ItemRefusal::nameNotShown || refusal == ItemRefusal::passwordNotBytes ? 400 : 403;
}

const char* CRadKymCertificateProvider::RefusalText(ItemRefusal refusal) {
  switch (refusal) {
    case ItemRefusal::invalidId:
      return kInvalidId;
    case ItemRefusal::illegalFormat:
      return kIllegalFormat;
    case ItemRefusal::passwordRequired:
      return kPasswordRequired;
    case ItemRefusal::invalidHex:
      return kInvalidHex;
    case ItemRefusal::passwordMismatch:
      return kPasswordMismatch;
    case ItemRefusal::notX509:
      return kNotX509;
    case ItemRefusal::tooLarge:
      return kTooLarge;
    case ItemRefusal::nameNotShown:
      return kNameNotShown;
    case ItemRefusal::passwordNotBytes:
      return kPasswordNotBytes;
    case ItemRefusal::declarationName:
      return DeclarationNameRefusal().c_str();
    case ItemRefusal::journalsName:
      return JournalsNameRefusal().c_str();
    case ItemRefusal::otherOwner:  // its text names the owner
    case ItemRefusal::unnamedFile:  // its text names the file
    case ItemRefusal::none:
      break;
  }
  return "";
}

CRadKymCertificateProvider::ItemRefusal CRadKymCertificateProvider::CheckKey(const std::string& key,
                                                                             std::string& owner) {
  if (!IsPlainName(key)) return ItemRefusal::invalidId;
  if (radKymFileJournal::IsDeclarationName(key)) return ItemRefusal::declarationName;
  if (radKymFileJournal::IsReservedName(key)) return ItemRefusal::journalsName;
  // Both collections keep their files in one folder: a write under an id of
  // the other collection would replace that item's file.
  owner = radKymCollectionRegistry::OtherFileOwner(CollectionScope(), key);
  if (!owner.empty()) return ItemRefusal::otherOwner;
  // A file there that no item names is an operator's (notes, a key left
  // there): a write never replaces it.
  const std::string path = FilePath(key);
  struct stat info {};
  radKymStoredState stored;
  std::string unused;
  radKymFolderJournal* journal = Journal(unused);
  // The folder is judged before a file in it: one that is a link, or no
  // folder, refuses the write naming itself, never a file found through it.
  const int folder = path.empty() ? -1 : ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool there = folder >= 0 && ::fstatat(folder, key.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (folder >= 0) ::close(folder);
  // A file that another request's outcome holds is refused as such.
  if (!there || (journal != nullptr && journal->Awaits(key)) ||
      !radKymFileJournal::LookUp(CollectionScope().databases, key, stored))
    return ItemRefusal::none;
  // An item stored without a file names none; an empty file reads as no
  // bytes, as no file does, and goes with it.
  const bool emptyFile = S_ISREG(info.st_mode) && info.st_size == 0;
  const bool named = stored.stored && (stored.witness != radKymFileJournal::WitnessOf({}) || emptyFile);
  return named ? ItemRefusal::none : ItemRefusal::unnamedFile;
}

CRadKymCertificateProvider::ItemRefusal CRadKymCertificateProvider::ReadData(const zepDataElement& item, bool root,
                                                                             std::vector<uint8_t>& bytes) {
  weltUnicodeString text;
  // A root certificate may come without its bytes, and is stored without a
  // file then.
  if (!Attribute(item, kData, text) && !root) return ItemRefusal::illegalFormat;
  if (!radHexText::Decode(zepText::Utf8(text.m_str), bytes)) return ItemRefusal::invalidHex;
  if (bytes.size() > kMaxCertificateSize) return ItemRefusal::tooLarge;
  return ItemRefusal::none;
}

CRadKymCertificateProvider::ItemRefusal CRadKymCertificateProvider::CheckRootData(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return ItemRefusal::none;
  X509* certificate = nullptr;
  if (radKymCertificate::ParseRootCertificate(bytes, &certificate) != 0) return ItemRefusal::notX509;
  const std::unique_ptr<X509, decltype(&X509_free)> held(certificate, X509_free);
  return NamesShowWhole(certificate) ? ItemRefusal::none : ItemRefusal::nameNotShown;
}


CRadKymCertificateProvider::ItemRefusal CRadKymCertificateProvider::CheckServerPassword(
    const zepDataElement& item, const std::vector<uint8_t>& bytes) {
  // The clear text wins; the stored form is looked at only without it.
  std::string password;
  weltUnicodeString clear;
  if (Attribute(item, kCleartextPassword, clear)) {
    const uint32_t length = std::min<uint32_t>(clear.Length(), kClearPasswordLength);
    // One byte a character: a character above U+00FF is no byte, and
    // narrowed, it would open the certificate by a password never sent.
    if (!zepText::ByteText(std::u16string_view(clear.m_str, length), password)) return ItemRefusal::passwordNotBytes;
  }
  if (password.empty()) {
    weltUnicodeString encrypted;
    if (!Attribute(item, kEncryptedPassword, encrypted)) return ItemRefusal::illegalFormat;
    const std::string hex = zepText::Utf8(encrypted.m_str);
    if (hex.empty()) return ItemRefusal::passwordRequired;
    if (!PasswordFromHex(hex, password)) return ItemRefusal::invalidHex;
  }
  if (radKymCertificate::CheckServerCertificatePassword(bytes, password) != 0) return ItemRefusal::passwordMismatch;
  X509* certificate = nullptr;
  EVP_PKEY* privateKey = nullptr;
  // Bytes that open but do not parse whole are shown without details, as
  // every read shows them.
  if (radKymCertificate::ParseServerCertificate(bytes, password, &certificate, &privateKey) != 0)
    return ItemRefusal::none;
  EVP_PKEY_free(privateKey);
  const std::unique_ptr<X509, decltype(&X509_free)> held(certificate, X509_free);
  return NamesShowWhole(certificate) ? ItemRefusal::none : ItemRefusal::nameNotShown;
}

bool CRadKymCertificateProvider::CheckItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result,
                                           std::vector<uint8_t>& data) {
  data.clear();
  const bool root = innerTag == kRootCertificate;
  std::string owner;
  ItemRefusal refusal = CheckKey(ToItemKey(itemId), owner);
  std::vector<uint8_t> bytes;
  try {
    const weltPtr<IDomNode> node = refusal == ItemRefusal::none ? FindItem(element, innerTag) : weltPtr<IDomNode>();
    // Without an item element, a root certificate's write says what is wrong.
    if (refusal == ItemRefusal::none && !node && !root) refusal = ItemRefusal::illegalFormat;
    if (refusal == ItemRefusal::none && !!node) {
      const zepDataElement item(node);
      refusal = ReadData(item, root, bytes);
      if (refusal == ItemRefusal::none) refusal = root ? CheckRootData(bytes) : CheckServerPassword(item, bytes);
    }
  } catch (zepException&) {
    // Not an element: the serializer's own write reports it.
  }
  if (refusal != ItemRefusal::none) {
    Refuse(itemId, result, RefusalStatus(refusal),
           refusal == ItemRefusal::otherOwner    ? OtherOwnerText(ToItemKey(itemId), owner)
           : refusal == ItemRefusal::unnamedFile ? UnnamedFileText(ToItemKey(itemId), FilePath(ToItemKey(itemId)))
                                                 : RefusalText(refusal));
    return false;
  }
  // The file follows the special property "data"; without it there is
  // none.
  if (specialPropertyMap.Find(kData) != nullptr) data.swap(bytes);
  return true;
}

radKymFolderJournal* CRadKymCertificateProvider::Journal(std::string& why) {
  const char* privateDir = jixlib_get_gszPrivateDir();
  radKymFolderJournal* journal = privateDir != nullptr ? radKymFolderJournal::Of(privateDir) : nullptr;
  if (journal == nullptr)
    why = privateDir == nullptr ? "the server's private directory is unknown" : radKymFolderJournal::kGoneText;
  return journal;
}

void CRadKymCertificateProvider::BeginPendingFile(const std::string& key, std::vector<uint8_t>& data) {
  pending = PendingFile();
  pending.active = true;
  pending.key = key;
  pending.data.swap(data);
  std::string unused;
  radKymFolderJournal* journal = Journal(unused);
  if (journal != nullptr) pending.mark = journal->Mark();
}

bool CRadKymCertificateProvider::RefuseAwaited(const std::string& key, CRadJixResultObject* result) {
  std::string unused;
  radKymFolderJournal* journal = Journal(unused);
  if (journal == nullptr || !journal->Awaits(key)) return false;
  // A merge goes on with its other records, which may be stored: its
  // refusal of this one must not say that nothing was changed.
  const bool merge = request.kind == merge_all || request.kind == merge_nooverwrite;
  const std::string text = merge ? HeldRecordText(key) : radKymFolderJournal::AwaitsText(key);
  Log("CRadKymCertificateProvider:" + radProviderUtility::LogText(text));
  if (result != nullptr) result->AddResult(radKymFolderJournal::kAwaitsStatus, text);
  return true;
}

void CRadKymCertificateProvider::EndPendingFile(bool stored, CRadJixResultObject* result) {
  const bool undo = pending.active && !stored;
  const uint64_t mark = pending.mark;
  pending = PendingFile();
  if (!undo || jixlib_get_gszPrivateDir() == nullptr) return;
  // The item was not stored: its file is what it was, the same file with
  // its bytes and mode.
  std::string why;
  radKymFolderJournal* journal = Journal(why);
  if (journal != nullptr && journal->UndoSince(mark, why)) return;
  Log("CRadKymCertificateProvider:" + radProviderUtility::LogText(why));
  // The item is as it was, but its file is not: the answer must say so.
  if (result != nullptr) result->AddResult(500, why);
}

bool CRadKymCertificateProvider::WriteItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result,
                                           bool overwrite) {
  // Inside a replace the checks are done and the file is pending already.
  if (replaceChecked) return radKymSerializer::WriteItem(itemId, element, result, overwrite);
  SettleEndedCertificateRequests();
  std::vector<uint8_t> data;
  if (!CheckItem(itemId, element, result, data) || RefuseAwaited(ToItemKey(itemId), result)) return false;
  BeginPendingFile(ToItemKey(itemId), data);
  bool stored = false;
  try {
    stored = radKymSerializer::WriteItem(itemId, element, result, overwrite);
  } catch (...) {
    EndPendingFile(false, result);
    throw;
  }
  EndPendingFile(stored, result);
  return stored;
}

bool CRadKymCertificateProvider::ReplaceItem(BSTR oldId, BSTR newId, IDomElement* element,
                                             CRadJixResultObject* result) {
  SettleEndedCertificateRequests();
  // Checked before the old certificate is touched.
  std::vector<uint8_t> data;
  if (!CheckItem(newId, element, result, data) || RefuseAwaited(ToItemKey(newId), result) ||
      RefuseAwaited(ToItemKey(oldId), result))
    return false;
  BeginPendingFile(ToItemKey(newId), data);
  replaceChecked = true;
  bool replaced = false;
  try {
    // The base removes the old item, and through OnItemDeleted its file,
    // only once the new item is stored.
    replaced = radKymSerializer::ReplaceItem(oldId, newId, element, result);
  } catch (...) {
    replaceChecked = false;
    EndPendingFile(false, result);
    throw;
  }
  replaceChecked = false;
  EndPendingFile(replaced, result);
  return replaced;
}

bool CRadKymCertificateProvider::WritesProperty(const std::string& name) const {
  return name == radKymFileJournal::kWitnessProperty || radKymSerializer::WritesProperty(name);
}

int32_t CRadKymCertificateProvider::WriteExtraAttributes(IDomElement* /*element*/) {
  // Without "data" in the mapping the files are not the writes' to change.
  if (!pending.active || specialPropertyMap.Find(kData) == nullptr) return 1;
  // The journal's change makes ROOT/, or names the folder that kept it
  // from being made or opened.
  if (Folder().empty()) ZEP_THROW(zepRunTimeException, "the server's private directory is unknown");
  // The witness of the file's bytes is stored with the item, in the same
  // request as the file: what the database keeps of the request decides
  // which file goes with the item.
  // An empty file reads as no bytes: written back so, it stays.
  std::string why;
  radKymFolderJournal* journal = Journal(why);
  const std::string witness = pending.data.empty() && journal != nullptr && journal->KeepsEmptyFile(pending.key)
                                  ? radKymFileJournal::EmptyFileWitness()
                                  : radKymFileJournal::WitnessOf(pending.data);
  if (ApplyKymChange(currentSelector->kym_name.c_str(), ScratchItemName, radKymFileJournal::kWitnessProperty,
                     witness.data(), static_cast<uint32_t>(witness.size()), kKymSetProperty) != JIXLIB_KYM_OK)
    ZEP_THROW(zepRunTimeException, "the witness of the certificate file cannot be stored");
  radKymFileChange change;
  change.name = pending.key;
  change.databases = CollectionScope().databases;
  change.after.stored = true;
  change.after.witness = witness;
  const std::string path = FilePath(pending.key);
  if (!radKymFileJournal::LookUp(change.databases, change.name, change.before)) {
    why = "the database cannot say what is stored under '" + pending.key + "'";
  } else if (journal != nullptr && journal->Change(change, pending.data, why)) {
    return 1;
  }
  Log("Error in Opening Binary File:" + radProviderUtility::LogText(path) + " (" +
      radProviderUtility::LogText(why) + ")");
  ZEP_THROW(zepRunTimeException, ("the certificate file cannot be written: " + why).c_str());
}

void CRadKymCertificateProvider::BeforeItemDeleted(const char* key) {
  deletion = PendingDeletion();
  const std::string name = key != nullptr ? key : "";
  // A replace under the same key has put the new item's file in place
  // already.
  if ((pending.active && name == pending.key) || FilePath(name).empty()) return;
  const radKymCollectionScope scope = CollectionScope();
  radKymFileChange change;
  change.name = name;
  change.databases = scope.databases;
  // Not deleted on a doubt: the file would no longer go with the item.
  if (!radKymFileJournal::LookUp(change.databases, name, change.before))
    ZEP_THROW(zepRunTimeException, ("the database cannot say what is stored under '" + name + "'").c_str());
  // No item of the collection names the file (an operator's, or none), or
  // it is still the other collection's item's: the deletion leaves it.
  if (!change.before.stored || !radKymCollectionRegistry::OtherFileOwner(scope, name).empty()) return;
  // What the databases hold once this one's item is gone.
  std::vector<std::string> others;
  for (const std::string& database : scope.databases)
    if (currentSelector == nullptr || database != currentSelector->kym_name) others.push_back(database);
  if (!radKymFileJournal::LookUp(others, name, change.after))
    ZEP_THROW(zepRunTimeException, ("the database cannot say what is stored under '" + name + "'").c_str());
  if (change.after.stored) return;
  // The file goes before the item, through the journal: a removal that
  // cannot be journaled leaves the item in the database too, and one that
  // the host does not keep is settled by what the database holds.
  std::string why;
  radKymFolderJournal* journal = Journal(why);
  const uint64_t mark = journal != nullptr ? journal->Mark() : 0;
  if (journal != nullptr && journal->Change(change, {}, why)) {
    deletion.active = true;
    deletion.change = change;
    deletion.mark = mark;
    return;
  }
  Log("CRadKymCertificateProvider:" + radProviderUtility::LogText(why));
  ZEP_THROW(zepRunTimeException, ("the certificate file cannot be removed, so the item is kept: " + why).c_str());
}

bool CRadKymCertificateProvider::RefuseDeletion(const std::string& key, CRadJixResultObject* result) {
  SettleEndedCertificateRequests();
  return RefuseAwaited(key, result);
}

int32_t CRadKymCertificateProvider::OnItemDeleted(const char* /*key*/) {
  deletion = PendingDeletion();
  return 1;
}

void CRadKymCertificateProvider::OnItemKept(const char* key) {
  const bool removed = deletion.active && deletion.change.name == (key != nullptr ? key : "");
  const uint64_t mark = deletion.mark;
  deletion = PendingDeletion();
  if (!removed) return;
  std::string why;
  radKymFolderJournal* journal = Journal(why);
  if (journal != nullptr && journal->UndoSince(mark, why)) return;
  Log("CRadKymCertificateProvider:" + radProviderUtility::LogText(why));
  ZEP_THROW(zepRunTimeException, ("the kept item's certificate file cannot be put back: " + why).c_str());
}

void CRadKymCertificateProvider::Put(const char* property, const char* name, const std::string& value) {
  // A property the request does not show is not rendered either, so that
  // a value too long for the answer's form fails only where it is shown.
  SpecialPropertyMap* node = specialPropertyMap.Find(property);
  if (node == nullptr || !node->output) return;
  if (!node->xmlValueHolder) ZEP_THROW(zepRunTimeException, kHolderNotCreated);
  WriteAttribute(*node->xmlValueHolder, name, value.c_str());
}

void CRadKymCertificateProvider::DescribeOwnAttributes(radBodyShape::Element& item) const {
  if (specialPropertyMap.Find(kData) != nullptr) item.Attribute(kCertificate);
  // A server certificate's clear-text password is read here, whatever the
  // mapping names: it opens the certificate and is stored scrambled.
  if (innerTag != kRootCertificate) item.Attribute(kCleartextPassword);
}

bool CRadKymCertificateProvider::Shown(const char* property) {
  const SpecialPropertyMap* node = specialPropertyMap.Find(property);
  return node != nullptr && node->output;
}

bool CRadKymCertificateProvider::ReadItemFile(const std::string& key, std::vector<uint8_t>& bytes, bool& present) {
  present = false;
  const std::string path = FilePath(key);
  if (path.empty()) return true;
  // Only a file vouched for under the folder's lock is shown, read from
  // the folder that the read found there as it began; the doubt is asked
  // once the file is read, so that a folder moved away meanwhile is seen.
  std::string why;
  std::string detail;
  radKymFolderJournal* journal = Journal(detail);
  const int folder = journal != nullptr ? journal->ReadFolder() : -1;
  const FileRead read = folder >= 0 ? ReadFile(folder, key, bytes, &why) : FileRead::unreadable;
  radKymFileDoubt doubt = journal != nullptr ? journal->Doubt(key, &detail) : radKymFileDoubt::folderUnusable;
  if (folder < 0 && doubt == radKymFileDoubt::none) doubt = radKymFileDoubt::folderUnusable;
  if (doubt != radKymFileDoubt::none) {
    bytes.clear();
    LeaveItemOut("Item could not be read whole: " + radKymFolderJournal::DoubtText(doubt, detail));
    return false;
  }
  // Shown without the bytes of a file that is there, the item would be
  // written back without them, and its file removed: it is left out.
  switch (read) {
    case FileRead::tooLarge:
      LeaveItemOut(std::string(kTooLargeToRead) + ": its certificate file is larger than " +
                   std::to_string(kMaxCertificateSize) + " bytes");
      return false;
    case FileRead::unreadable:
      LeaveItemOut("Item could not be read whole: its certificate file cannot be read (" + why + ")");
      return false;
    case FileRead::read:
      present = true;
      break;
    case FileRead::missing:
      break;
  }
  return FileIsWitnessed(key, path, present, bytes);
}

bool CRadKymCertificateProvider::FileIsWitnessed(const std::string& key, const std::string& path, bool present,
                                                 const std::vector<uint8_t>& bytes) {
  if (currentSelector == nullptr) return true;
  // Shown without the bytes its witness names (its file, ROOT/ or the
  // private folder missing, or another file there), the item would be
  // exported so, and a restore of that export would remove or replace the
  // file that the database names.
  radKymStoredState stored;
  if (!radKymFileJournal::LookUp({currentSelector->kym_name}, key, stored)) {
    LeaveItemOut("Item could not be read whole: the database cannot say which certificate file its item names");
    return false;
  }
  switch (radKymFileJournal::Compare(stored, present, bytes)) {
    case radKymWitnessed::agrees:
      return true;
    case radKymWitnessed::fileMissing:
      LeaveItemOut("Item could not be read whole: its certificate file " + radProviderUtility::Quoted(path) +
                   " is missing");
      return false;
    case radKymWitnessed::otherBytes:
      LeaveItemOut("Item could not be read whole: its certificate file " + radProviderUtility::Quoted(path) +
                   " does not hold the bytes that its item names");
      return false;
  }
  return false;
}

std::string CRadKymCertificateProvider::RenderedPassword() {
  const PropertyMap* encrypted = nullptr;
  for (PropertyMap* node = propertyMap.First(); node != nullptr && encrypted == nullptr; node = propertyMap.Next(node))
    if (node->xml_name == kEncryptedPassword) encrypted = node;
  // The stored ScrambledValue as the read rendered it: the text between the
  // attribute's quotes, or the raw item's bytes.
  const std::string rendered = encrypted != nullptr ? GetXmlValue(*encrypted) : std::string();
  if (request.rawOutput == 1) return rendered.size() >= 2 ? rendered.substr(2) : std::string();
  const size_t open = rendered.find('"');
  if (open == std::string::npos) return std::string();
  const size_t close = rendered.find('"', open + 1);
  return rendered.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

X509* CRadKymCertificateProvider::ParseItemCertificate(const std::string& key, const std::vector<uint8_t>& bytes) {
  X509* certificate = nullptr;
  if (innerTag == kServerCertificate) {
    std::string password;
    if (!PasswordFromHex(RenderedPassword(), password)) {
      Log("CRadKymCertificateProvider:Error decoding private key");
      return nullptr;
    }
    EVP_PKEY* privateKey = nullptr;
    if (radKymCertificate::ParseServerCertificate(bytes, password, &certificate, &privateKey) != 0)
      Log("CRadKymCertificateProvider:Error parsing server certificate and private key");
    // The key is never kept.
    EVP_PKEY_free(privateKey);
  } else if (innerTag == kRootCertificate) {
    if (radKymCertificate::ParseRootCertificate(bytes, &certificate) != 0)
      Log("CRadKymCertificateProvider:Error parsing root certificate " + radProviderUtility::LogText(key));
  }
  return certificate;
}

int32_t CRadKymCertificateProvider::ShowWithoutDetails(const std::string& key, bool present,
                                                       const std::vector<uint8_t>& bytes) {
  // The file's bytes are the item's whether or not they parse; only the
  // details that parsing gives are empty. A server certificate without a
  // file is not what a write of this answer would store again: the write
  // refuses a server certificate without its bytes.
  if (!present && innerTag == kServerCertificate && readAudit != nullptr && currentSelector != nullptr)
    AuditReadInPart(readAudit, currentSelector->kym_name, key.c_str());
  Put(kIssuedTo, kIssuedTo, "");
  Put(kIssuedBy, kIssuedBy, "");
  Put(kFriendlyName, kFriendlyName, "");
  Put(kData, kData, radHexText::Encode(bytes.data(), bytes.size()));
  Put(kExpirationDate, kExpirationDate, "0");
  return 0;
}

int32_t CRadKymCertificateProvider::ShowDetails(X509* certificate, const std::vector<uint8_t>& bytes) {
  using radKymCertificate::NameRead;
  std::string issuer;
  std::string subject;
  std::string friendly;
  const NameRead issuerRead = radKymCertificate::CommonName(X509_get_issuer_name(certificate), issuer);
  const NameRead subjectRead = radKymCertificate::CommonName(X509_get_subject_name(certificate), subject);
  const NameRead friendlyRead = radKymCertificate::FriendlyName(certificate, friendly);
  // A name that cannot be shown whole leaves the item out: shown cut, it
  // would name someone the certificate was not issued to.
  const auto unshown = [&](const char* property, NameRead read) { return read == NameRead::notText && Shown(property); };
  const char* which = unshown(kIssuedBy, issuerRead)        ? "the common name of the issuer"
                      : unshown(kIssuedTo, subjectRead)     ? "the common name of the subject"
                      : unshown(kFriendlyName, friendlyRead) ? "the friendly name"
                                                             : nullptr;
  if (which != nullptr) {
    LeaveItemOut(std::string("Item could not be read whole: ") + which +
                 " of its certificate is no text that an answer can carry");
    return 0;
  }
  if (issuerRead == NameRead::none) Log("CRadKymCertificateProvider:Error reading issuer");
  Put(kIssuedBy, kIssuedBy, issuer);
  if (subjectRead == NameRead::none) Log("CRadKymCertificateProvider:Error reading issuee");
  Put(kIssuedTo, kIssuedTo, subject);
  Put(kFriendlyName, kFriendlyName, friendly);
  Put(kExpirationDate, kExpirationDate, ExpirationText(certificate));
  Put(kData, kData, radHexText::Encode(bytes.data(), bytes.size()));
  const radKymCertificate::Bytes der = radKymCertificate::DerEncoding(certificate);
  Put(kData, kCertificate, radHexText::Encode(der.data(), der.size()));
  return 1;
}

std::string CRadKymCertificateProvider::ExpirationText(X509* certificate) {
  int32_t error = 1;
  int64_t expires = 0;
  ASN1_GENERALIZEDTIME* general = ASN1_TIME_to_generalizedtime(X509_get0_notAfter(certificate), nullptr);
  if (general != nullptr) {
    expires = radKymCertificate::Asn1TimeToEpoch(general, error);
    ASN1_GENERALIZEDTIME_free(general);
  }
  if (error != 0) {
    Log("CRadKymCertificateProvider:Error converting expiration date to UTC time");
    expires = 0;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%lld", static_cast<long long>(expires));
  return number;
}

int32_t CRadKymCertificateProvider::ReadExtraAttributes(const char* key) {
  const std::string keyText = key != nullptr ? key : "";
  std::vector<uint8_t> bytes;
  bool present = false;
  if (!ReadItemFile(keyText, bytes, present)) return 0;
  X509* certificate = present ? ParseItemCertificate(keyText, bytes) : nullptr;
  if (certificate == nullptr) return ShowWithoutDetails(keyText, present, bytes);
  // Freed however the rendering ends: a value too long for the answer's
  // form throws out of it.
  const std::unique_ptr<X509, decltype(&X509_free)> held(certificate, X509_free);
  return ShowDetails(certificate, bytes);
}

std::string CRadKymCertificateProvider::HeldRecordText(const std::string& key) {
  return "the certificate " + radProviderUtility::Quoted(key) +
         " awaits the outcome of another request, which has not been settled yet: this record was not stored";
}

std::string CRadKymCertificateProvider::OtherOwnerText(const std::string& key, const std::string& collection) {
  return "Certificate id '" + key + "' names the file of an item of " + collection + "!\n";
}

std::string CRadKymCertificateProvider::UnnamedFileText(const std::string& key, const std::string& path) {
  return "Certificate id '" + key + "' names the file '" + path +
         "', which no certificate item names: it is not replaced, nothing is stored!\n";
}

void CRadKymCertificateProvider::StartOwnSteps(zepInitUtility& /*utility*/) {
  // A request that was killed, or whose changes the host did not keep,
  // left its journal: each file goes with what the database holds.
  const char* privateDir = jixlib_get_gszPrivateDir();
  if (privateDir == nullptr) return;
  // A start does not wait for a process that holds the folder: the next
  // request settles before it shows or changes a file.
  std::vector<std::string> report;
  radKymFileJournal::SettleAbandoned(privateDir, report, false);
  for (const std::string& line : report) Log("CRadKymCertificateProvider:" + radProviderUtility::LogText(line));
}

void CRadKymCertificateProvider::StopOwnSteps() {
  // No request of this process runs any more: the host has kept or dropped
  // each one, and the database says which.
  std::string unused;
  radKymFolderJournal* journal = Journal(unused);
  if (journal == nullptr) return;
  std::vector<std::string> report;
  journal->Settle(report);
  for (const std::string& line : report) Log("CRadKymCertificateProvider:" + radProviderUtility::LogText(line));
}

void CRadKymCertificateProvider::AfterUpdate() {
  if (!resourceServer) return;
  weltUnicodeString uri;
  uri = kEapMethodsUri;
  weltPtr<IDomNode> answer;
  weltUnicodeString rest;
  if (FAILED(radProviderUtility::FetchResourceNode(uri.m_str, answer, rest, resourceServer)) || !answer) return;
  weltPtr<IDomElement> element;
  if (FAILED(answer->QueryInterface(weltUuidOf<IDomElement>(), reinterpret_cast<void**>(&element))) || !element)
    return;
  const char* privateDir = jixlib_get_gszPrivateDir();
  if (privateDir == nullptr) return;

  weltPtr<IDomNode> node;
  zepDomUtility::GetFirstChild(element, node);
  while (!!node) {
    weltPtr<IDomNode> next;
    if (zepDomUtility::GetNodeNameUtf8(node) != kEapMethod) {
      zepDomUtility::GetFirstChild(node, next);
      node = next;
      continue;
    }
    const zepDataElement method(node);
    weltUnicodeString filename;
    if (Attribute(method, kFilename, filename)) {
      const std::string name = zepText::Utf8(filename.m_str);
      // Only files below the private directory are reloaded.
      if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos ||
          name.find('\0') != std::string::npos) {
        Log("CRadKymCertificateProvider:Refused EAP method file name " + radProviderUtility::LogText(name));
      } else {
        jixlib_radProviderUpdate(kEapMethod, (std::string(privateDir) + name).c_str());
      }
    }
    zepDomUtility::GetNextSibling(node, next);
    node = next;
  }
}
