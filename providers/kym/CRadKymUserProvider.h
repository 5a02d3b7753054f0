// The user provider: the users of the configuration database. The typed
// properties come from the mapping; the provider adds the user's password,
// stored as a one-value attribute list holding an MD5 hash or a scrambled
// copy, and the name of the user's authentication profile.
#ifndef KYM_CRADKYMUSERPROVIDER_H
#define KYM_CRADKYMUSERPROVIDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "kym/radKymProviderShell.h"
#include "welt/CComCoClass.h"
#include "welt/radKymClasses.h"
#include "welt/weltObject.h"

class CRadKymUserProvider : public radKymProviderShell,
                            public CComCoClass<CRadKymUserProvider, &CLSID_RadKymUserProvider> {
 public:
  WELT_INTERFACE_MAP_BEGIN(CRadKymUserProvider)
    WELT_INTERFACE_ENTRY(IZepInit)
    WELT_INTERFACE_ENTRY(IZepAggregant)
    WELT_INTERFACE_ENTRY(IZepResourceProvider)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdate)
  WELT_INTERFACE_MAP_END()

  RADKYM_DEPENDENCY_MAP_DEFAULT()

  CRadKymUserProvider();
  ~CRadKymUserProvider() override;

  // Password and profile of the user into the holders of their special
  // properties. Always 1; a record that is not one whole value, a password
  // of another type and a profile with bytes after its NUL leave the user
  // out with that cause (LeaveItemOut).
  int32_t ReadExtraAttributes(const char* key) override;
  // Password and profile from the holders onto the scratch item. Always 1;
  // a host refusal of the store throws, so the whole write fails.
  int32_t WriteExtraAttributes(IDomElement* element) override;
  bool IsEnabled() override;
  // The store-hash state travels inside the password record: a property
  // under its own mapped name is none of the user's layouts, and stays.
  bool WritesProperty(const std::string& name) const override;

  // A password or profile that cannot be stored as asked refuses the item
  // with 403 before anything is stored or deleted, and a text that no record
  // keeps (a NUL in it, a storeHashOfPassword beside a clear password that
  // names no boolean) with 400.
  bool WriteItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result, bool overwrite) override;
  bool ReplaceItem(BSTR oldId, BSTR newId, IDomElement* element, CRadJixResultObject* result) override;

  // The stored password record's value types.
  static constexpr uint16_t kHashType = 5;
  static constexpr uint16_t kScrambledType = 6;

 private:
  // The password record and the profile record the item's attributes ask
  // for; false with the refusal's text when one cannot be stored as asked.
  struct Records {
    bool hasPassword = false;
    std::string password;
    bool hasProfile = false;
    std::string profile;
    // The status of a refusal: 400 for a text that no record keeps or that
    // is not wholly a value, 403 for one that this provider does not store.
    int32_t status = 403;
  };
  bool BuildRecords(const std::string& clear, const std::string& hashed, const std::string& encrypted,
                    const std::string& storeHash, const std::string& profileText, Records& records,
                    std::string& refusal) const;
  // Reads the special attributes of the element and checks them; false
  // after the refusal and its audit record.
  bool CheckItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result);
  void LogText(const std::string& text);

  // The area into which stored records are read.
  std::vector<uint8_t> readArea;
};

#endif
