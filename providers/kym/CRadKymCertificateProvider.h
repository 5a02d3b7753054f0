// The certificate provider: server certificates (PKCS#12 with a private key
// under a password) and root certificates (DER X.509). Each is an item of
// the configuration database and a file in the folder "ROOT" of the
// server's private directory, named by the item key. One instance serves one
// kind, chosen by the configured inner element name.
#ifndef KYM_CRADKYMCERTIFICATEPROVIDER_H
#define KYM_CRADKYMCERTIFICATEPROVIDER_H

#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kym/radKymProviderShell.h"
#include "serializer/radKymFileJournal.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class zepDataElement;


class CRadKymCertificateProvider
    : public radKymProviderShell,
      public CComCoClass<CRadKymCertificateProvider, &CLSID_RadKymCertificateProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymCertificateProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadKymCertificateProvider();
  ~CRadKymCertificateProvider() override;

  // The certificate's details into the holders of the special properties,
  // and the file's bytes as "data" whenever the file was read, whether or
  // not they parse. A file that is there but cannot be read whole leaves
  // the item out of the answer with its cause. 1 when a certificate was
  // read, else 0.
  int32_t ReadExtraAttributes(const char* key) override;
  // Stores the witness of the certificate's bytes on the item and puts the
  // bytes in place as its file through the folder's journal, which keeps the
  // old file until the database has decided. A file that cannot be written
  // or journaled throws, so the whole write fails and nothing changes. 1.
  int32_t WriteExtraAttributes(IDomElement* element) override;
  // Makes the server reload the files of its EAP methods.
  void AfterUpdate() override;
  // The witness of the item's file is the provider's own: a write sets it,
  // or the item has none.
  bool WritesProperty(const std::string& name) const override;
  // The DER form of the certificate that a read shows beside its "data":
  // a detail that only a read shows, passed over when written back.
  void DescribeOwnAttributes(radBodyShape::Element& item) const override;
  // Removes the certificate file of the key through the folder's journal
  // before the item is deleted, but not the file that the write in progress
  // has put in place under the same key, nor one that an item of the other
  // certificate collection names, nor any file when no item of the
  // collection has the key. Throws, and the item stays, when the removal
  // cannot be journaled.
  void BeforeItemDeleted(const char* key) override;
  // The deletion is done. 1.
  int32_t OnItemDeleted(const char* key) override;
  // The host kept the item: its file is put back; throws when it cannot be.
  void OnItemKept(const char* key) override;
  bool RefuseDeletion(const std::string& key, CRadJixResultObject* result) override;
  // Refuse (403) an id that is no plain file name, an id whose file an item
  // of the other certificate collection names or no item names at all (a
  // file of the operator's), certificate data that is
  // not hexadecimal, a root certificate that is no X.509 certificate and a
  // server certificate that its password does not open, and (400) a
  // certificate whose common name no read could show; nothing is stored or
  // deleted then.
  bool WriteItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result, bool overwrite) override;
  bool ReplaceItem(BSTR oldId, BSTR newId, IDomElement* element, CRadJixResultObject* result) override;

  // A key that may name a file: not empty, not ".", no "/", no "..", no
  // control character (0x00 to 0x1f, 0x7f) and at most kMaxFileName bytes.
  static bool IsPlainName(const std::string& key);
  static constexpr size_t kMaxFileName = 255;
  // The largest certificate file accepted and read.
  static constexpr size_t kMaxCertificateSize = 1 << 20;
  // The password of a server certificate from the hex form of its
  // ScrambledValue; false when the host does not take the text as hex.
  static bool PasswordFromHex(const std::string& hex, std::string& password);
  // The refusal of one record of a merge whose file another request's
  // outcome holds; the merge's other records may be stored.
  static std::string HeldRecordText(const std::string& key);
  // The refusal of a write whose file an item of `collection` names.
  static std::string OtherOwnerText(const std::string& key, const std::string& collection);
  // The refusal of a write whose id names a file of the folder that no
  // item names (an operator's).
  static std::string UnnamedFileText(const std::string& key, const std::string& path);

 protected:
  // Settles the folder's journals that no living process holds.
  void StartOwnSteps(zepInitUtility& utility) override;
  // Settles this process's journal: its requests are over.
  void StopOwnSteps() override;

 private:
  // Why a write is refused.
  enum class ItemRefusal {
    none,
    invalidId,
    otherOwner,
    // A file under the id that no item of the collection names.
    unnamedFile,
    illegalFormat,
    passwordRequired,
    invalidHex,
    passwordMismatch,
    notX509,
    tooLarge,
    // A common name that no read could show whole (one that holds a NUL or
    // is no text).
    nameNotShown,
    // A clear-text password with a character that is no byte.
    passwordNotBytes,
    // The name of the operator's declaration of lost files.
    declarationName,
    // The name of the certificate folder's journals.
    journalsName,
  };
  static int32_t RefusalStatus(ItemRefusal refusal);
  static const char* RefusalText(ItemRefusal refusal);
  // The checks of a write; false after the refusal is in the result. data
  // receives the certificate's bytes when "data" is configured.
  bool CheckItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result, std::vector<uint8_t>& data);
  // The key may name a file, and no item of the other collection names it
  // (`owner` receives that collection).
  ItemRefusal CheckKey(const std::string& key, std::string& owner);
  // The certificate's bytes from the item's "data".
  ItemRefusal ReadData(const zepDataElement& item, bool root, std::vector<uint8_t>& bytes);
  // A root certificate's bytes are empty or DER X.509.
  static ItemRefusal CheckRootData(const std::vector<uint8_t>& bytes);
  // A server certificate's password, clear or from its stored form, opens
  // its bytes.
  ItemRefusal CheckServerPassword(const zepDataElement& item, const std::vector<uint8_t>& bytes);
  void Refuse(BSTR itemId, CRadJixResultObject* result, int32_t status, const std::string& message);
  // Refuses (busy) an id whose file another process's journal holds
  // undecided; true after the refusal is in the result.
  bool RefuseAwaited(const std::string& key, CRadJixResultObject* result);
  void Log(const std::string& text);
  // The folder of the files and the file of a key; empty when the private
  // directory is unknown or the key is no plain name.
  std::string Folder() const;
  std::string FilePath(const std::string& key) const;
  // The journal of the certificate folder; null with the cause in why.
  static radKymFolderJournal* Journal(std::string& why);
  // The steps of ReadExtraAttributes.
  // The value into the holder of the special property, when it is shown.
  void Put(const char* property, const char* name, const std::string& value);
  bool Shown(const char* property);
  // The key's file, read whole when the read can vouch for it; false, the
  // item left out with its cause, when it cannot be shown.
  bool ReadItemFile(const std::string& key, std::vector<uint8_t>& bytes, bool& present);
  // Whether the file read under `path` holds what the item's witness names;
  // false, with the item left out and the cause, when it does not.
  bool FileIsWitnessed(const std::string& key, const std::string& path, bool present, const std::vector<uint8_t>& bytes);
  // The certificate that the kind's parser reads from the bytes; null, the
  // failure logged, when it does not parse.
  X509* ParseItemCertificate(const std::string& key, const std::vector<uint8_t>& bytes);
  // The hex text of the stored password as this read rendered it.
  std::string RenderedPassword();
  // The item with its bytes and empty details. 0.
  int32_t ShowWithoutDetails(const std::string& key, bool present, const std::vector<uint8_t>& bytes);
  // The item with its certificate's details; 0 when a name cannot be shown
  // whole and the item is left out, else 1.
  int32_t ShowDetails(X509* certificate, const std::vector<uint8_t>& bytes);
  std::string ExpirationText(X509* certificate);
  // The write whose file is pending begins, with its checked bytes.
  void BeginPendingFile(const std::string& key, std::vector<uint8_t>& data);
  // Ends the pending write: a write that was not stored undoes its file
  // changes, and a file that cannot be put back is answered 500 in result.
  void EndPendingFile(bool stored, CRadJixResultObject* result);

  // The file of the write in progress.
  struct PendingFile {
    bool active = false;
    std::string key;
    std::vector<uint8_t> data;
    uint64_t mark = 0;  // where its changes begin in the folder's journal
  };
  PendingFile pending;
  // The deletion in progress: the item's state before it.
  struct PendingDeletion {
    bool active = false;
    radKymFileChange change;
    uint64_t mark = 0;  // where its file change begins in the folder's journal
  };
  PendingDeletion deletion;
  // A replace is under way whose checks are done and whose file is
  // pending: the base's WriteItem inside it is not checked again.
  bool replaceChecked = false;
};

#endif
