// The user provider's password and profile records. Both are one-value
// attribute lists on the user item: the password as an MD5 hash (type 5) or
// a ScrambledValue (type 6), the profile as a NUL-terminated string.
#include "kym/CRadKymUserProvider.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/radCallerFault.h"
#include "common/CRadJixResultObject.h"
#include "common/ScrambledValue.h"
#include "common/radHexText.h"
#include "common/radKymChange.h"
#include "common/radLogText.h"
#include "common/radProviderUtility.h"
#include "common/radStoredLayout.h"
#include "content/zepDomUtility.h"
#include "serializer/radKymAttributeList.h"
#include "serializer/radKymValueFormats.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "zep/zepException.h"

namespace {

const char kCleartextPassword[] = "cleartextPassword";
const char kEncryptedPassword[] = "encryptedPassword";
const char kHashedPassword[] = "hashedPassword";
const char kStoreHashOfPassword[] = "storeHashOfPassword";
const char kAuthenticationProfile[] = "authenticationProfile";
const char kTrue[] = "true";
const char kFalse[] = "false";

const char kBadHex[] = "Invalid HexString!";
const char kPasswordTooLong[] = "Invalid Request, password too long to be stored!";
const char kProfileTooLong[] = "Invalid Request, authenticationProfile too long to be stored!";
const char kPasswordHoldsNul[] = "Invalid Request, cleartextPassword holds a NUL character: nothing is stored!";
const char kProfileHoldsNul[] = "Invalid Request, authenticationProfile holds a NUL character: nothing is stored!";
const char kHolderNotCreated[] = "xml value holder is used before created";
const char kHostRefused[] = "The configuration database refused the change.";

// Hex input is decoded into an area of this many bytes.
constexpr uint16_t kHexArea = 506;
constexpr uint16_t kPasswordFlags = 0x11;
constexpr uint16_t kProfileFlags = 0x01;
constexpr uint16_t kStringType = 0;
// The record header before the first value: count, reserved, type, length,
// flags.
constexpr uint32_t kRecordHeader = PackedAttributeList::kListHeaderSize + PackedAttributeList::kValueHeaderSize;

// A one-value record of the type, the stated length and the carried bytes.
std::string Record(uint16_t type, uint16_t length, uint16_t flags, const void* value, size_t carried) {
  std::string record(kRecordHeader, '\0');
  auto* at = reinterpret_cast<uint8_t*>(&record[0]);
  PackedAttributeList::PackedPutUInt16(at, 1);
  PackedAttributeList::PackedPutUInt16(at + 2, 0);
  PackedAttributeList::PackedPutUInt16(at + 4, type);
  PackedAttributeList::PackedPutUInt16(at + 6, length);
  PackedAttributeList::PackedPutUInt16(at + 8, flags);
  record.append(static_cast<const char*>(value), carried);
  return record;
}

// A stored one-value record read whole: the count 1, the reserved word 0,
// the value's type, length and the flags that a write gives the record, the
// bytes the value carries and nothing after them.
radStoredLayout::Fault ReadRecord(const uint8_t* record, uint16_t length, uint16_t flags, uint16_t& type,
                                  uint16_t& valueLength, const uint8_t*& value) {
  radStoredLayout::Reader reader(record, length);
  uint16_t count = 0;
  uint16_t storedFlags = 0;
  if (reader.UInt16(count) && count != 1) return radStoredLayout::Fault::notOneValue;
  reader.Reserved(2);
  reader.UInt16(type);
  reader.UInt16(valueLength);
  if (reader.UInt16(storedFlags) && storedFlags != flags) reader.Fail(radStoredLayout::Fault::unknownFlags);
  value = reader.Bytes(PackedAttributeList::CarriedSize(type, valueLength));
  reader.End();
  return reader.Result();
}

// The refusal of a storeHashOfPassword text that names no state, which
// repeats the text by its start.
std::string StoreHashRefusal(const std::string& text, zepValueText::Reading read) {
  return radCallerFault::ValueRefusal(radCallerFault::ShownValue(text), kStoreHashOfPassword,
                                      zepValueText::BooleanRefusal(read));
}

template <class Node>
std::ostream& Holder(Node& node) {
  if (!node.xmlValueHolder) ZEP_THROW(zepRunTimeException, kHolderNotCreated);
  return *node.xmlValueHolder;
}

}  // namespace

CRadKymUserProvider::CRadKymUserProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymUserProvider::~CRadKymUserProvider() = default;

bool CRadKymUserProvider::IsEnabled() { return true; }

void CRadKymUserProvider::LogText(const std::string& text) {
  if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << text;
}

bool CRadKymUserProvider::BuildRecords(const std::string& clear, const std::string& hashed,
                                       const std::string& encrypted, const std::string& storeHash,
                                       const std::string& profileText, Records& records,
                                       std::string& refusal) const {
  if (records.hasPassword) {
    if (!clear.empty()) {
      std::string text = clear;
      // The stored form keeps every byte; the server's comparison stops at
      // a NUL.
      if (!radProviderUtility::UnescapeXml(text)) return records.status = 400, refusal = kPasswordHoldsNul, false;
      // The switch is read as every boolean of a request is; a text that
      // names no state (none at all included) leaves the way to store the
      // password unsaid.
      bool storeAsHash = false;
      const zepValueText::Reading read = zepValueText::ReadBoolean(storeHash, storeAsHash);
      if (read != zepValueText::Reading::whole)
        return records.status = 400, refusal = StoreHashRefusal(storeHash, read), false;
      if (storeAsHash) {
        uint8_t digest[radKymValueFormats::kHashSize];
        radKymValueFormats::HashValue(text.data(), text.size(), digest);
        records.password = Record(kHashType, sizeof digest, kPasswordFlags, digest, sizeof digest);
      } else {
        // A scrambled copy holds 128 bytes; a longer password would be kept
        // cut short and never match again.
        if (text.size() > ScrambledValue::kTextSize) return refusal = kPasswordTooLong, false;
        const ScrambledValue value = ScrambledValue::Scramble(text.data(), text.size());
        records.password = Record(kScrambledType, PackedAttributeList::kScrambledLength, kPasswordFlags, &value,
                                  sizeof value);
      }
    } else {
      const bool fromHash = !hashed.empty();
      const bool fromScrambled = !fromHash && !encrypted.empty();
      std::string text = fromHash ? hashed : encrypted;
      // The hex would be read up to the NUL only.
      if (!radProviderUtility::UnescapeXml(text)) {
        records.status = 400;
        refusal = radProviderUtility::NulRefusal(fromHash ? kHashedPassword : kEncryptedPassword);
        return false;
      }
      uint8_t bytes[kHexArea] = {0};
      uint16_t length = kHexArea;
      if (jixlib_attribValidateAndConvertHexString(bytes, &length, text.c_str()) != 0 || length > kHexArea)
        return refusal = kBadHex, false;
      // Only the whole stored form can be written back: anything else would
      // replace the password with one that never matches.
      if (fromScrambled) {
        if (length != PackedAttributeList::kScrambledSize)
          return refusal = radKymValueFormats::kNotScrambledSecret, false;
        records.password = Record(kScrambledType, PackedAttributeList::kScrambledLength, kPasswordFlags, bytes,
                                  PackedAttributeList::kScrambledSize);
      } else {
        if (fromHash && length != radKymValueFormats::kHashSize) return refusal = radKymValueFormats::kNotHash, false;
        records.password = Record(fromHash ? kHashType : kScrambledType, length, kPasswordFlags, bytes, length);
      }
    }
  }
  if (records.hasProfile) {
    std::string text = profileText;
    // A profile name is read up to its NUL: the rest would be lost.
    if (!radProviderUtility::UnescapeXml(text)) return records.status = 400, refusal = kProfileHoldsNul, false;
    if (kRecordHeader + text.size() + 1 > kKymMaxValueLength) return refusal = kProfileTooLong, false;
    records.profile = Record(kStringType, static_cast<uint16_t>(text.size() + 1), kProfileFlags, text.c_str(),
                             text.size() + 1);
  }
  return true;
}

bool CRadKymUserProvider::CheckItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result) {
  const SpecialPropertyMap* clear = specialPropertyMap.Find(kCleartextPassword);
  const SpecialPropertyMap* hashed = specialPropertyMap.Find(kHashedPassword);
  const SpecialPropertyMap* encrypted = specialPropertyMap.Find(kEncryptedPassword);
  const SpecialPropertyMap* storeHash = specialPropertyMap.Find(kStoreHashOfPassword);
  const SpecialPropertyMap* profile = specialPropertyMap.Find(kAuthenticationProfile);

  Records records;
  std::string refusal;
  try {
    const zepDataElement item(element);
    auto text = [&](const SpecialPropertyMap* node) {
      if (node == nullptr) return std::string();
      weltUnicodeString name;
      name = node->xml_name.c_str();
      weltUnicodeString value;
      return item.GetAttribute(name.m_str, value) ? zepText::Utf8(value.m_str) : std::string();
    };
    records.hasPassword = clear != nullptr && hashed != nullptr && encrypted != nullptr && storeHash != nullptr;
    const std::string profileText = text(profile);
    records.hasProfile = profile != nullptr && !profileText.empty();
    if (BuildRecords(text(clear), text(hashed), text(encrypted), text(storeHash), profileText, records, refusal))
      return true;
  } catch (zepException&) {
    // Not an element: the serializer's own write reports it.
    return true;
  }
  // A refused write is still a change that was asked for.
  radProviderUtility::AuditItemChange(result, CRadJixResultObject::kItemWritten, outerTag.c_str(), innerTag.c_str(),
                                      itemId);
  LogText("CRadKymUserProvider: user '" + radProviderUtility::LogText(zepText::Utf8(itemId)) + "' refused: " + refusal +
          "\n");
  if (result != nullptr) result->AddResult(records.status, refusal);
  return false;
}

bool CRadKymUserProvider::WriteItem(BSTR itemId, IDomElement* element, CRadJixResultObject* result,
                                    bool overwrite) {
  if (!CheckItem(itemId, element, result)) return false;
  return radKymSerializer::WriteItem(itemId, element, result, overwrite);
}

bool CRadKymUserProvider::ReplaceItem(BSTR oldId, BSTR newId, IDomElement* element, CRadJixResultObject* result) {
  // Checked before the old user is touched.
  if (!CheckItem(newId, element, result)) return false;
  return radKymSerializer::ReplaceItem(oldId, newId, element, result);
}

int32_t CRadKymUserProvider::WriteExtraAttributes(IDomElement* /*element*/) {
  const SpecialPropertyMap* clear = specialPropertyMap.Find(kCleartextPassword);
  const SpecialPropertyMap* hashed = specialPropertyMap.Find(kHashedPassword);
  const SpecialPropertyMap* encrypted = specialPropertyMap.Find(kEncryptedPassword);
  const SpecialPropertyMap* storeHash = specialPropertyMap.Find(kStoreHashOfPassword);
  const SpecialPropertyMap* profile = specialPropertyMap.Find(kAuthenticationProfile);
  if (currentSelector == nullptr) return 1;
  const char* database = currentSelector->kym_name.c_str();

  Records records;
  records.hasPassword = clear != nullptr && hashed != nullptr && encrypted != nullptr && storeHash != nullptr;
  const std::string profileText = profile != nullptr ? GetSpecialXmlValue(*profile) : std::string();
  records.hasProfile = profile != nullptr && !profileText.empty();
  std::string refusal;
  const auto value = [](const SpecialPropertyMap* node) {
    return node != nullptr ? GetSpecialXmlValue(*node) : std::string();
  };
  // WriteItem checked the same texts; a second refusal (the host's
  // conversion failing now) fails the whole write rather than store a user
  // without the password that was asked for.
  if (!BuildRecords(value(clear), value(hashed), value(encrypted), value(storeHash), profileText, records, refusal))
    ZEP_THROW(zepRunTimeException, refusal.c_str());

  if (records.hasPassword &&
      ApplyKymChange(database, ScratchItemName, hashed->kym_name.c_str(), records.password.data(),
                     static_cast<uint32_t>(records.password.size()), kKymSetProperty) != JIXLIB_KYM_OK)
    ZEP_THROW(zepRunTimeException, kHostRefused);
  if (records.hasProfile &&
      ApplyKymChange(database, ScratchItemName, profile->kym_name.c_str(), records.profile.data(),
                     static_cast<uint32_t>(records.profile.size()), kKymSetProperty) != JIXLIB_KYM_OK)
    ZEP_THROW(zepRunTimeException, kHostRefused);
  return 1;
}

bool CRadKymUserProvider::WritesProperty(const std::string& name) const {
  const SpecialPropertyMap* storeHash = specialPropertyMap.Find(kStoreHashOfPassword);
  if (storeHash == nullptr || storeHash->kym_name != name) return radKymSerializer::WritesProperty(name);
  for (SpecialPropertyMap* node = specialPropertyMap.First(); node != nullptr; node = specialPropertyMap.Next(node))
    if (node != storeHash && node->kym_name == name) return true;
  for (PropertyMap* node = propertyMap.First(); node != nullptr; node = propertyMap.Next(node))
    if (node->kym_name == name) return true;
  return false;
}

int32_t CRadKymUserProvider::ReadExtraAttributes(const char* key) {
  SpecialPropertyMap* hashed = specialPropertyMap.Find(kHashedPassword);
  SpecialPropertyMap* encrypted = specialPropertyMap.Find(kEncryptedPassword);
  SpecialPropertyMap* storeHash = specialPropertyMap.Find(kStoreHashOfPassword);
  SpecialPropertyMap* profile = specialPropertyMap.Find(kAuthenticationProfile);
  if (currentSelector == nullptr) return 1;
  const char* database = currentSelector->kym_name.c_str();

  // A record that a read cannot show whole leaves the user out, naming
  // why: shown by a part of it, it would be written back as that part.
  // The causes are put together only for an item left out.
  auto read = [&](const std::string& property, uint16_t& length) {
    switch (ReadBounded(database, key, property.c_str(), static_cast<uint16_t>(kKymMaxValueLength), readArea,
                        length)) {
      case BoundedRead::tooLong:
        LeaveItemOut(std::string(kTooLargeToRead) + ": its " + property + " is longer than a read holds");
        return false;
      case BoundedRead::failed:
        LeaveItemOut("Item could not be read whole: its " + property + " cannot be read");
        return false;
      case BoundedRead::whole:
      case BoundedRead::missing:
        break;
    }
    return true;
  };
  // The one value of a stored record; false, the item left out with the
  // fault, unless the record is that value and nothing else.
  const uint8_t* value = nullptr;
  auto oneValue = [&](const std::string& property, uint16_t length, uint16_t flags, uint16_t& type,
                      uint16_t& valueLength) {
    radStoredLayout::Fault fault = ReadRecord(readArea.data(), length, flags, type, valueLength, value);
    // A password is a whole hash, a whole scrambled secret or the empty
    // record; written back, any other length would be refused or changed.
    if (fault == radStoredLayout::Fault::none && flags == kPasswordFlags) {
      if (type != kHashType && type != kScrambledType)
        fault = radStoredLayout::Fault::unknownTypeCode;
      else if (type == kHashType ? valueLength != radKymValueFormats::kHashSize
                                 : valueLength != 0 && valueLength != PackedAttributeList::kScrambledLength)
        fault = radStoredLayout::Fault::notItsWidth;
    }
    if (fault == radStoredLayout::Fault::none && flags == kProfileFlags && type != kStringType)
      fault = radStoredLayout::Fault::unknownTypeCode;
    if (fault == radStoredLayout::Fault::none) return true;
    LeaveItemOut(radStoredLayout::NotWholeText(property + " (" + std::to_string(length) + " bytes)", fault));
    return false;
  };

  if (hashed != nullptr && encrypted != nullptr && storeHash != nullptr && (hashed->output || encrypted->output)) {
    uint16_t length = 0;
    if (!read(hashed->kym_name, length)) return 1;
    uint16_t type = 0;
    uint16_t valueLength = 0;
    if (length == 0) {
      WriteAttribute(Holder(*hashed), kHashedPassword, "");
      WriteAttribute(Holder(*encrypted), kEncryptedPassword, "");
      WriteAttribute(Holder(*storeHash), kStoreHashOfPassword, kFalse);
    } else if (!oneValue(hashed->kym_name, length, kPasswordFlags, type, valueLength)) {
      return 1;
    } else if (type == kHashType && hashed->output) {
      WriteAttribute(Holder(*hashed), kHashedPassword, radHexText::HexForm(value, valueLength).c_str());
      WriteAttribute(Holder(*storeHash), kStoreHashOfPassword, kTrue);
    } else if (type == kScrambledType && encrypted->output) {
      WriteAttribute(Holder(*encrypted), kEncryptedPassword,
                     radHexText::HexForm(value, PackedAttributeList::CarriedSize(type, valueLength)).c_str());
      WriteAttribute(Holder(*storeHash), kStoreHashOfPassword, kFalse);
    }
  }

  if (profile != nullptr && profile->output) {
    uint16_t length = 0;
    if (!read(profile->kym_name, length)) return 1;
    uint16_t type = 0;
    uint16_t valueLength = 0;
    if (length == 0) {
      WriteAttribute(Holder(*profile), kAuthenticationProfile, "");
    } else if (!oneValue(profile->kym_name, length, kProfileFlags, type, valueLength)) {
      return 1;
    } else if (valueLength != 0) {
      // XML has no form for a NUL, so the bytes after one cannot be shown.
      std::string_view text;
      const radStoredLayout::Fault fault = radStoredLayout::PaddedText(value, valueLength, text);
      if (fault != radStoredLayout::Fault::none) {
        LeaveItemOut(radStoredLayout::NotWholeText(profile->kym_name + " (" + std::to_string(length) + " bytes)", fault));
        return 1;
      }
      WriteAttribute(Holder(*profile), kAuthenticationProfile, std::string(text).c_str());
    }
  }
  return 1;
}
