// The certificate provider: server certificates (PKCS#12 with a private key
// under a password) and root certificates (DER X.509). Each is an item of
// the configuration database and a file in the folder "ROOT" of the
// server's private directory, named by the item key. One instance serves one
// kind, chosen by the configured inner element name.
#ifndef KYM_CRADKYMCERTIFICATEPROVIDER_H
#define KYM_CRADKYMCERTIFICATEPROVIDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "kym/radKymProviderShell.h"
#include "serializer/radKymFileJournal.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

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
  // Writes the certificate's bytes to a new file beside the final one and
  // puts it in place, keeping the old file under a name of its own until the
  // write is settled: removed once the item is stored, put back when the
  // write fails. A file that cannot be written or set aside throws, so the
  // whole write fails and nothing changes. 1.
  int32_t WriteExtraAttributes(IDomElement* element) override;
  // Makes the server reload the files of its EAP methods.
  void AfterUpdate() override;
  // Removes the certificate file of the key, but not the file that the
  // write in progress has put in place under the same key, nor one that an
  // item of the other certificate collection names. 1.
  int32_t OnItemDeleted(const char* key) override;
  // Refuse (403) an id that is no plain file name, an id whose file an item
  // of the other certificate collection names, certificate data that is
  // not hexadecimal, a root certificate that is no X.509 certificate and a
  // server certificate that its password does not open; nothing is stored
  // or deleted then.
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
  // The refusal of a write whose file an item of `collection` names.
  static std::string OtherOwnerText(const std::string& key, const std::string& collection);

 protected:
  // Puts back the files that an update killed in the middle left.
  void StartOwnSteps(zepInitUtility& utility) override;

 private:
  // The checks of a write; false after the refusal is in the result. data
  // receives the certificate's bytes when "data" is configured.
  bool CheckItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result, std::vector<uint8_t>& data);
  void Refuse(BSTR itemId, CRadJixResultObject* result, const char* message);
  void Log(const std::string& text);
  // The folder of the files and the file of a key; empty when the private
  // directory is unknown or the key is no plain name.
  std::string Folder() const;
  std::string FilePath(const std::string& key) const;
  // Settles the file of the pending write: once the item is stored the
  // kept old file goes; when the write failed the old file is put back (or
  // the new one removed when there was none). What could not be undone, with
  // its cause; empty when nothing failed.
  std::string FinishPendingFile(bool stored);
  // FinishPendingFile, and a failure of it answered 500 in result.
  void SettlePendingFile(bool stored, CRadJixResultObject* result);
  // Keeps the target's current file in a journal of its own, which a start
  // after a kill settles; false when it exists but cannot be kept.
  bool KeepOldFile(const std::string& target);
  void DropKeptFile();

  // The file of the write in progress.
  struct PendingFile {
    bool active = false;
    std::string key;
    std::vector<uint8_t> data;
    std::string target;  // the file changed for the write, once it is
  };
  PendingFile pending;
  // The previous file of the target, until the write is settled.
  radKymFolderJournal pendingJournal;
  std::vector<radKymKeptFile> pendingKept;
  // A replace is under way whose checks are done and whose file is
  // pending: the base's WriteItem inside it is not checked again.
  bool replaceChecked = false;
};

#endif
