// Property tests of the stored layouts of every item collection:
//  - read, then write back, changes nothing: random stored bytes of every
//    stored property of each mapping (random lengths, counts, terminators,
//    trailing bytes, reserved bytes, type codes and flags), then a single
//    read written back with mode=replace, a listing written back with
//    mode=replace_all, and an export imported with replace_all. Afterwards
//    every stored value of the item is the same bytes or the canonical form
//    of the same value, or the item was left out of the read with its
//    cause;
//  - what is accepted can be shown and exported: random items written
//    through the providers read back whole and export.
// Seeded; RADKYM_PROPERTY_ROUNDS makes a run longer, RADKYM_PROPERTY_SEED
// picks another seed. The certificate collections keep files beside the
// database and are left to their own tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/hostFixture.h"
#include "host/hostSetup.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "host/jixlib.h"
#include "host/startedHost.h"
#include "importexport/CRadImportExportHandler.h"
#include "kym/CRadKymAddressPoolProvider.h"
#include "kym/CRadKymAdministratorProvider.h"
#include "kym/CRadKymNasDeviceProvider.h"
#include "kym/CRadKymNasGroupProvider.h"
#include "kym/CRadKymProfileProvider.h"
#include "kym/CRadKymProxyProvider.h"
#include "kym/CRadKymQXLManagedProvider.h"
#include "kym/CRadKymQXLServerProvider.h"
#include "kym/CRadKymTunnelProvider.h"
#include "kym/CRadKymUserProvider.h"
#include "welt/weltObject.h"
#include "zep/zepPlatformText.h"
#include "testSupport/propertyRounds.h"

namespace {

// --- A seeded source of cases ------------------------------------------------

class Cases {
 public:
  // Seeding the state alone fixes the whole sequence of cases, so the seed and round in a trace
  // are enough to replay a failing case.
  explicit Cases(uint64_t seed) : state(seed) {}
  // Advances the state by a fixed odd step, mixes the result with xor-shifts and multiplies, and
  // returns bits 16 to 47 of the mixed value.
  uint32_t Next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
  }
  // Takes the remainder, so results are slightly uneven when n does not divide 2^32. Below(0)
  // returns 0 without calling Next, so it leaves the sequence where it was.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
  // True about once in n calls. OneIn(0) and OneIn(1) are always true.
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  // Keeps the low 8 bits of one Next call.
  uint8_t Byte() { return static_cast<uint8_t>(Next()); }
  // Draws one Next call per byte, so a longer count moves the sequence further along.
  std::string Bytes(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(Byte()));
    return bytes;
  }
  // A text without NULs: printable, markup characters, controls, 8-bit.
  std::string Text(size_t most) {
    // Excluding the array's own terminator keeps NUL out of every text. The 8-bit bytes are picked
    // one at a time, so a text can hold broken multi-byte sequences.
    static const char kPick[] = "ab&<>\"' \t\r\n\x01\x7f\xc3\xa9\xe2\x98\xba\xff#x;";
    std::string text;
    // The length runs from 0 to most inclusive, so empty texts occur.
    const size_t size = Below(static_cast<uint32_t>(most) + 1);
    for (size_t i = 0; i < size; ++i) text.push_back(kPick[Below(sizeof kPick - 1)]);
    return text;
  }

 private:
  uint64_t state;
};

// An unset or empty variable gives the fallback. Text that is not a number gives 0 through
// strtoul, and larger values are cut to 32 bits.
uint32_t EnvNumber(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// Low byte first: Le16(0x0102) is the two bytes 0x02, 0x01.
std::string Le16(uint16_t value) { return std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)}; }
// Writes the low half first, so Le32(0x00010002) is 02 00 01 00.
std::string Le32(uint32_t value) { return Le16(static_cast<uint16_t>(value)) + Le16(static_cast<uint16_t>(value >> 16)); }
// Reads at and at + 1 without a bounds check, so callers check the size first.
uint16_t Get16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}
// Reads four bytes starting at at, low half first.
uint32_t Get32(const std::string& bytes, size_t at) {
  return Get16(bytes, at) | static_cast<uint32_t>(Get16(bytes, at + 2)) << 16;
}

// --- The stored layouts and their canonical forms ----------------------------

enum class Layout {
  // Each layout names one way a property's bytes are stored. Canonical and MakeValue both switch
  // over every member.
  text, number32, number16, address4, address16, hash, scrambled,
  calledStations, ranges, password, profile, inclusion, accounting, attributeList,
};

// A dictionary attribute that the user lists hold, with its type code.
struct ListAttribute {
  const char* name;
  // The dictionary type code that a list entry of this attribute must carry.
  uint16_t type;
  // Whether the attribute may appear as a check entry (kind 0x10 in the entry flags).
  bool check;
  // Whether the attribute may appear as a reply entry (kind 0x20).
  bool reply;
};

// In the first test each name here is also stored as a user property of the attributeList layout.
const ListAttribute kListAttributes[] = {
    {"Reply-Message", JIXLIB_DICT_TYPE_STRING, false, true},
    {"Callback-Number", JIXLIB_DICT_TYPE_STRING, true, true},
    {"Service-Type", JIXLIB_DICT_TYPE_INT4, true, true},
    {"Session-Timeout", JIXLIB_DICT_TYPE_INT4, false, true},
    {"Framed-IPv6-Prefix", JIXLIB_DICT_TYPE_IPV6PREFIX, false, true},
    {"Login-IPv6-Host", JIXLIB_DICT_TYPE_IPV6ADDRESS, false, true},
    {"Class", JIXLIB_DICT_TYPE_HEXADECIMAL, false, true},
};

// Linear search by name. It returns nullptr for ordinary property names, and only the
// attributeList layout dereferences the result.
const ListAttribute* FindListAttribute(const std::string& name) {
  for (const ListAttribute& attribute : kListAttributes)
    if (name == attribute.name) return &attribute;
  return nullptr;
}

// The bytes a write stores for a text up to its first NUL, when nothing but
// NULs follows that NUL; nullopt when bytes follow it.
std::optional<std::string> PaddedText(const std::string& bytes) {
  // Examples: "ab" gives "ab", "ab\0\0" gives "ab", "ab\0c" gives nullopt, and the empty string
  // gives itself.
  const size_t nul = bytes.find('\0');
  if (nul == std::string::npos) return bytes;
  if (bytes.find_first_not_of('\0', nul) != std::string::npos) return std::nullopt;
  return bytes.substr(0, nul);
}

// The canonical bytes of one list value (type, bytes) of kind 0x10 or 0x20,
// or nullopt when the value is not wholly one.
std::optional<std::string> CanonicalListValue(const ListAttribute& attribute, uint16_t type, uint16_t flags,
                                              const std::string& bytes) {
  // Bits 0x30 hold the kind. Both bits set or neither is no list value.
  const uint16_t kind = flags & 0x30;
  if (kind != 0x10 && kind != 0x20) return std::nullopt;
  // Each kind allows one option bit: 0x04 with a check entry, 0x08 with a reply entry.
  const uint16_t option = kind == 0x10 ? 0x04 : 0x08;
  // Apart from the kind and its option, only bit 0x01 may be set, and it must be set. The stored
  // type must match the dictionary type. For Reply-Message, flags 0x21 pass and 0x25 fail.
  if ((flags & ~(0x01 | kind | option)) != 0 || (flags & 0x01) == 0 || type != attribute.type) return std::nullopt;
  // The kind must be one that the attribute allows.
  if ((kind == 0x10 && !attribute.check) || (kind == 0x20 && !attribute.reply)) return std::nullopt;
  // A reply entry with its option bit must carry no bytes, and its canonical value is then empty.
  if (kind == 0x20 && (flags & 0x08) != 0) return bytes.empty() ? std::optional<std::string>("") : std::nullopt;
  // Without that option an empty value is kept as empty.
  if (bytes.empty()) return std::string();
  switch (type) {
    case JIXLIB_DICT_TYPE_STRING: {
      // A string is its padded text plus one NUL: "ab\0\0\0" and "ab" both become "ab\0".
      const std::optional<std::string> text = PaddedText(bytes);
      if (!text) return std::nullopt;
      return *text + '\0';
    }
    // An int4 must be exactly 4 bytes, and an IPv6 address exactly 16.
    case JIXLIB_DICT_TYPE_INT4: return bytes.size() == 4 ? std::optional<std::string>(bytes) : std::nullopt;
    case JIXLIB_DICT_TYPE_IPV6ADDRESS: return bytes.size() == 16 ? std::optional<std::string>(bytes) : std::nullopt;
    case JIXLIB_DICT_TYPE_HEXADECIMAL: return bytes;
    case JIXLIB_DICT_TYPE_IPV6PREFIX: {
      // The reserved byte, the prefix length and up to 16 prefix bytes
      // without bits past the prefix: stored again as all 16.
      if (bytes.size() < 2 || bytes.size() > 18 || bytes[0] != 0) return std::nullopt;
      const uint32_t length = static_cast<uint8_t>(bytes[1]);
      // The carried bytes must cover the prefix length: a length of 64 needs at least 8 bytes
      // after the header.
      if (length > 128 || (bytes.size() - 2) * 8 < length) return std::nullopt;
      std::string prefix = bytes.substr(2);
      // Short prefixes are padded with zeros to 16 bytes, so the canonical value is always 18
      // bytes long.
      prefix.resize(16, '\0');
      // Every bit from the prefix length up to bit 127 must be clear. For length 64 that is all of
      // bytes 8 to 15 of the prefix.
      for (uint32_t bit = length; bit < 128; ++bit)
        if ((static_cast<uint8_t>(prefix[bit / 8]) >> (7 - bit % 8)) & 1) return std::nullopt;
      return bytes.substr(0, 2) + prefix;
    }
    default: return std::nullopt;
  }
}

// The canonical form of an attribute list, or nullopt.
std::optional<std::string> CanonicalList(const ListAttribute& attribute, const std::string& bytes) {
  // A 16-bit count followed by a 16-bit reserved field that must be zero. Five bytes is the least
  // that can hold the header and any entry data.
  if (bytes.size() < 5 || Get16(bytes, 2) != 0) return std::nullopt;
  const uint16_t count = Get16(bytes, 0);
  std::string canonical = bytes.substr(0, 4);
  size_t at = 4;
  // Each entry is type, length and flags, 16 bits each, followed by the value bytes.
  for (uint16_t i = 0; i < count; ++i) {
    if (bytes.size() - at < 6) return std::nullopt;
    const uint16_t type = Get16(bytes, at), length = Get16(bytes, at + 2), flags = Get16(bytes, at + 4);
    // An entry of type 6 with length 128 carries 132 value bytes. Every other entry carries
    // exactly its length field.
    const size_t carried = type == 6 && length == 128 ? 132 : length;
    // The earlier check of 6 header bytes keeps this subtraction from wrapping.
    if (bytes.size() - at - 6 < carried) return std::nullopt;
    const std::optional<std::string> value = CanonicalListValue(attribute, type, flags, bytes.substr(at + 6, carried));
    if (!value) return std::nullopt;
    // Keeps type and flags but rewrites the length to the canonical value's size. A string entry
    // of length 5 holding "ab\0\0\0" becomes length 3.
    canonical += Le16(type) + Le16(static_cast<uint16_t>(value->size())) + Le16(flags) + *value;
    at += 6 + carried;
  }
  // Bytes after the last entry, or a count of zero, are not wholly a list.
  if (at != bytes.size() || count == 0) return std::nullopt;
  return canonical;
}

// What a write stores for the value that a whole read shows of these bytes:
// nullopt when the bytes are not wholly a value of the layout, an empty
// optional text when the canonical form is no property at all (kNone).
const std::string kNone = std::string("\0none\0", 6);

// Returns the bytes that writing back the read value would store. MakeValue's results map to
// themselves, and the damaged forms MakeStored makes map to another form or to nullopt.
std::optional<std::string> Canonical(Layout layout, const std::string& bytes, const ListAttribute* attribute) {
  // A value of no bytes reads as a missing one: the empty text, no list,
  // the empty password, flags of 0. A number, an address or a secret is
  // never stored empty, and is not wholly a value of its width.
  if (bytes.empty()) {
    switch (layout) {
      // An empty list of called stations is just its final NUL.
      case Layout::calledStations: return std::string(1, '\0');
      // No bytes is zero ranges, and that is stored unchanged.
      case Layout::ranges: return bytes;
      // An empty password becomes the 10-byte header of type 6 and length 0, the same form the
      // password case below accepts as exact(10).
      case Layout::password: return Le16(1) + Le16(0) + Le16(6) + Le16(0) + Le16(0x11);
      // Missing inclusion reads as not included, which is 0.
      case Layout::inclusion: return Le32(0);
      case Layout::text:
      case Layout::profile:
      case Layout::accounting: return kNone;
      case Layout::number32:
      case Layout::number16:
      case Layout::address4:
      case Layout::address16:
      case Layout::hash:
      case Layout::scrambled:
      case Layout::attributeList: return std::nullopt;
    }
  }
  // Keeps the bytes unchanged when they are exactly the given width, and gives nullopt otherwise.
  auto exact = [&](size_t width) { return bytes.size() == width ? std::optional<std::string>(bytes) : std::nullopt; };
  switch (layout) {
    case Layout::text: {
      const std::optional<std::string> text = PaddedText(bytes);
      if (!text) return std::nullopt;
      // A text that pads down to nothing, such as "\0\0", is stored as no property at all.
      return text->empty() ? kNone : *text;
    }
    case Layout::number32:
    case Layout::address4: return exact(4);
    case Layout::number16: return exact(2);
    case Layout::address16: return exact(16);
    case Layout::hash: return exact(16);
    case Layout::scrambled: return exact(132);
    // NUL-terminated entries ended by one empty entry. "a\0b\0\0" is kept, "a\0b\0" gains the
    // final NUL, "a\0\0x" and "a" give nullopt.
    case Layout::calledStations: {
      std::string canonical;
      size_t at = 0;
      while (at < bytes.size()) {
        const size_t nul = bytes.find('\0', at);
        if (nul == std::string::npos) return std::nullopt;
        // An empty entry ends the list only when it is the very last byte.
        if (nul == at) return at + 1 == bytes.size() ? std::optional<std::string>(canonical + '\0') : std::nullopt;
        canonical += bytes.substr(at, nul + 1 - at);
        at = nul + 1;
      }
      return canonical + '\0';
    }
    // Each range takes 8 bytes, so any multiple of 8 is kept unchanged.
    case Layout::ranges: return bytes.size() % 8 == 0 ? std::optional<std::string>(bytes) : std::nullopt;
    case Layout::password: {
      // The header is five 16-bit fields: 1, 0, a type, a length and 0x11.
      if (bytes.size() < 10 || Get16(bytes, 0) != 1 || Get16(bytes, 2) != 0 || Get16(bytes, 8) != 0x11)
        return std::nullopt;
      const uint16_t type = Get16(bytes, 4), length = Get16(bytes, 6);
      // The total is 10 header bytes plus the carried bytes: 10 + 16 = 26, and 10 + 132 = 142 for
      // type 6 of length 128, as in the lists.
      if (type == 5 && length == 16) return exact(26);
      if (type == 6 && length == 128) return exact(142);
      if (type == 6 && length == 0) return exact(10);
      return std::nullopt;
    }
    case Layout::profile: {
      // Fields 1, 0, 0, a text length and 0x01, and the total size must be 10 plus that length.
      if (bytes.size() < 10 || Get16(bytes, 0) != 1 || Get16(bytes, 2) != 0 || Get16(bytes, 4) != 0 ||
          Get16(bytes, 8) != 0x01 || bytes.size() != 10u + Get16(bytes, 6))
        return std::nullopt;
      const std::optional<std::string> text = PaddedText(bytes.substr(10));
      if (!text) return std::nullopt;
      if (text->empty()) return kNone;
      // Rebuilds the header with a length counting one terminating NUL. A text stored as "p\0\0"
      // (length 3) becomes "p\0" with length 2.
      return Le16(1) + Le16(0) + Le16(0) + Le16(static_cast<uint16_t>(text->size() + 1)) + Le16(1) + *text + '\0';
    }
    // Exactly 4 bytes holding 0 or 1.
    case Layout::inclusion: return bytes.size() == 4 && Get32(bytes, 0) <= 1 ? std::optional<std::string>(bytes) : std::nullopt;
    case Layout::accounting:
      // Only the two low bits may be set, so the value runs from 0 to 3.
      if (bytes.size() != 4 || Get32(bytes, 0) > 3) return std::nullopt;
      // Neither bit is no state a write stores.
      return Get32(bytes, 0) == 0 ? kNone : bytes;
    case Layout::attributeList: return CanonicalList(*attribute, bytes);
  }
  // Reached only for a value outside the enum.
  return std::nullopt;
}

// A canonical value of the layout.
std::string MakeValue(Layout layout, Cases& cases, const ListAttribute* attribute) {
  switch (layout) {
    case Layout::text: return "t" + cases.Text(12);
    case Layout::number32:
    case Layout::address4: return cases.Bytes(4);
    case Layout::number16: return cases.Bytes(2);
    case Layout::address16: return cases.Bytes(16);
    case Layout::hash: return cases.Bytes(16);
    case Layout::scrambled: return cases.Bytes(132);
    case Layout::calledStations: {
      std::string list;
      // Zero to three entries, each starting with "i" so none is empty. With no entries the result
      // is the single terminating NUL.
      for (uint32_t n = cases.Below(4); n > 0; --n) list += "i" + cases.Text(6) + '\0';
      return list + '\0';
    }
    // Zero to three ranges. Zero gives no bytes, which Canonical keeps as empty.
    case Layout::ranges: return cases.Bytes(8 * cases.Below(4));
    case Layout::password:
      // Either form of password, each with the header that Canonical requires for its carried
      // size.
      if (cases.OneIn(2)) return Le16(1) + Le16(0) + Le16(5) + Le16(16) + Le16(0x11) + cases.Bytes(16);
      return Le16(1) + Le16(0) + Le16(6) + Le16(128) + Le16(0x11) + cases.Bytes(132);
    case Layout::profile: {
      const std::string text = "p" + cases.Text(10) + '\0';
      // The length field counts the text's own NUL.
      return Le16(1) + Le16(0) + Le16(0) + Le16(static_cast<uint16_t>(text.size())) + Le16(1) + text;
    }
    case Layout::inclusion: return Le32(cases.Below(2));
    // Always 1 to 3, since 0 is stored as no property at all.
    case Layout::accounting: return Le32(1 + cases.Below(3));
    case Layout::attributeList: {
      // One to three entries, so the list is never empty, matching CanonicalList's refusal of a
      // zero count.
      const uint16_t count = static_cast<uint16_t>(1 + cases.Below(3));
      std::string list = Le16(count) + Le16(0);
      for (uint16_t i = 0; i < count; ++i) {
        // Check-only attributes always get 0x10 and reply-only ones 0x20. For attributes that
        // allow both, a coin decides, and only then is a case drawn.
        const uint16_t kind = attribute->check && (!attribute->reply || cases.OneIn(2)) ? 0x10 : 0x20;
        std::string value;
        switch (attribute->type) {
          case JIXLIB_DICT_TYPE_STRING: value = "v" + cases.Text(8) + '\0'; break;
          case JIXLIB_DICT_TYPE_INT4: value = Le32(cases.Below(5)); break;
          case JIXLIB_DICT_TYPE_IPV6ADDRESS: value = cases.Bytes(16); break;
          case JIXLIB_DICT_TYPE_HEXADECIMAL: value = cases.Bytes(1 + cases.Below(6)); break;
          case JIXLIB_DICT_TYPE_IPV6PREFIX:
            // A 64-bit prefix: the reserved byte, length 0x40, 8 random bytes, then 8 zero bytes
            // so that no bit past the prefix is set.
            value = std::string("\0\x40", 2) + cases.Bytes(8) + std::string(8, '\0');
            break;
        }
        // Flags are 0x01 with the kind and no option bit, which CanonicalListValue accepts.
        list += Le16(attribute->type) + Le16(static_cast<uint16_t>(value.size())) + Le16(0x01 | kind) + value;
      }
      return list;
    }
  }
  // Reached only for a value outside the enum.
  return std::string();
}

// The stored bytes of one case: a canonical value, one of its other forms,
// or one damaged in one of the ways stored bytes are.
std::string MakeStored(Layout layout, Cases& cases, const ListAttribute* attribute) {
  // Starts from a canonical value. Below(10) picks the case: 0 and 1 keep it, 8 empties it, 9
  // falls to the default, and the others damage it.
  std::string bytes = MakeValue(layout, cases, attribute);
  switch (cases.Below(10)) {
    case 8: return std::string();                                    // no bytes at all
    case 0:
    case 1: return bytes;
    case 2: return bytes + cases.Bytes(1 + cases.Below(3));        // bytes after the end
    case 3: return bytes + std::string(1 + cases.Below(2), '\0');  // NULs after the end
    case 4:                                                          // cut short
      // Cuts to a length from 0 up to one less than the full size, so the value always ends up
      // shorter.
      return bytes.empty() ? bytes : bytes.substr(0, cases.Below(static_cast<uint32_t>(bytes.size())));
    case 5:                                                          // one byte changed
      if (!bytes.empty()) bytes[cases.Below(static_cast<uint32_t>(bytes.size()))] = static_cast<char>(cases.Byte());
      return bytes;
    case 6:                                                          // a header field: a count, a reserved byte,
      // Touches only the first 10 bytes, where the headers lie, and only when there are that many.
      // Two times in three the new value is small (below 0x40), otherwise any byte.
      if (bytes.size() >= 10) bytes[cases.Below(10)] = static_cast<char>(cases.Below(3) == 0 ? cases.Byte() : cases.Below(0x40));
      return bytes;                                                  // a type code, a length or flags
    case 7:                                                          // a NUL in the middle
      if (!bytes.empty()) bytes[cases.Below(static_cast<uint32_t>(bytes.size()))] = '\0';
      return bytes;
    default:                                                         // random bytes
      // One to 24 bytes with no link to the layout.
      return cases.Bytes(1 + cases.Below(24));
  }
}

// --- The collections -----------------------------------------------------------

struct StoredProperty {
  // The property name as passed to jixlib_kymSetPropertyRaw and as keyed in StoredItem.
  const char* property;
  Layout layout;
};

struct Collection {
  const char* mapping;  // its name under host.xml's mappings, and its prefix
  // Makes the provider component that host.Start loads for this mapping.
  weltPtr<IUnknown> (*create)();
  // The database name used for the item's raw stores and reads.
  const char* database;
  // Each stored property the first test fills, with its layout.
  std::vector<StoredProperty> properties;
  // The attribute lists of the item's blob (users).
  bool lists = false;
};

// Makes a weltObject around T and hands it out as IUnknown through its IZepInit interface, the
// form host.Start takes.
template <class T>
weltPtr<IUnknown> Create() {
  weltPtr<weltObject<T>> object;
  zepCreateInstance(&object);
  return weltPtr<IUnknown>(static_cast<IZepInit*>(object));
}

// Only users sets lists, so only user items gain the list attributes in the first test.
const Collection kCollections[] = {
    {"profiles", &Create<CRadKymProfileProvider>, "Profiles", {{"Description", Layout::text}}},
    {"users", &Create<CRadKymUserProvider>, "Users",
     {{"Description", Layout::text}, {"--Password", Layout::password}, {"--Profile", Layout::profile}}, true},
    {"clients", &Create<CRadKymNasDeviceProvider>, "Clients",
     {{"IP-Address", Layout::address4}, {"IPv6-Address", Layout::address16}, {"Range", Layout::number32},
      {"Shared-Secret", Layout::scrambled}, {"Make-Model", Layout::text}, {"Client-Group", Layout::text},
      {"Description", Layout::text}}},
    {"proxies", &Create<CRadKymProxyProvider>, "Proxies",
     {{"IP-Address", Layout::address4}, {"Auth-Port", Layout::number16}, {"Acct-Port", Layout::number16},
      {"Timeout", Layout::number32}, {"Shared-Secret", Layout::scrambled}, {"Description", Layout::text},
      {"Auth-Method-List", Layout::inclusion}, {"Accounting", Layout::accounting}}},
    {"tunnels", &Create<CRadKymTunnelProvider>, "Tunnels",
     {{"Tunnel-Type", Layout::number32}, {"Tunnel-Medium-Type", Layout::number32}, {"Server-Endpoint", Layout::text},
      {"Tunnel-Password", Layout::scrambled}, {"Called-Station-Ids", Layout::calledStations}}},
    {"addressPools", &Create<CRadKymAddressPoolProvider>, "IP-Addr-Pool",
     {{"Description", Layout::text}, {"Ranges", Layout::ranges}}},
    {"administrators", &Create<CRadKymAdministratorProvider>, "Administrators",
     {{"Password", Layout::hash}, {"Access-Level", Layout::text}, {"Description", Layout::text}}},
    {"clientGroups", &Create<CRadKymNasGroupProvider>, "Client-Groups",
     {{"Description", Layout::text}, {"Max-Sessions", Layout::number32}}},
    {"managingServer", &Create<CRadKymQXLServerProvider>, "QXL-Server", {{"Address", Layout::address4}}},
    {"managedServers", &Create<CRadKymQXLManagedProvider>, "QXL-Managed",
     {{"Address", Layout::address4}, {"Location", Layout::text}}},
};

// Reads the whole file as binary. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every stored property of one item: name to bytes.
using Stored = std::map<std::string, std::string>;

// Returns an empty map when the blob cannot be read, so every property then compares as kNone. If
// a name appears twice, the later value wins.
Stored StoredItem(const char* database, const char* item) {
  Stored stored;
  void* blob = nullptr;
  uint16_t size = 0;
  if (jixlib_kymEnumerateBlob(database, item, &blob, &size) != JIXLIB_KYM_OK) return stored;
  const char* name = nullptr;
  uint8_t flags = 0;
  const uint8_t* data = nullptr;
  uint16_t length = 0;
  uint16_t cursor = 0;
  // The cursor moves through the blob until the call stops returning OK. Entry flags are read but
  // not used.
  while (jixlib_dbBlobGetData(&name, &flags, &data, &length, blob, &cursor) == JIXLIB_KYM_OK)
    stored[name] = std::string(reinterpret_cast<const char*>(data), length);
  // The blob is freed only after every entry has been copied into strings.
  jixlib_kymFreeBuffer(blob);
  return stored;
}

class StoredLayoutsPropertyTest : public HostDatabaseTest {
 protected:
  // The dictionary is loaded before the configuration is set and any component starts. Import and
  // export live at /ie/, and each collection at /<mapping>/ with its database path under the
  // configuration's mappings.
  void SetUp() override {
    HostDatabaseTest::SetUp();
    std::string error;
    ASSERT_TRUE(jixhostLoadDictionary(sourcePath("platform/host/data/dictionary.txt").c_str(),
                                      jixhostMasterDictionaryName, &error))
        << error;
    host.Server()->SetConfigurationTree(StartedHostParse(ReadFile(sourcePath("platform/host/data/host.xml"))));
    weltPtr<weltObject<CRadImportExportHandler>> handler;
    zepCreateInstance(&handler);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(handler),
                               "<component><init resource_provider_uri='/ie/'/></component>"));
    for (const Collection& collection : kCollections) {
      const std::string mapping = collection.mapping;
      ASSERT_EQ(S_OK, host.Start(collection.create(), "<component><init resource_provider_uri='/" + mapping +
                                                          "/' database_path='/radkymHost/mappings/" + mapping +
                                                          "'/></component>"))
          << mapping;
    }
  }
  // Stops the host's components before the base fixture tears down.
  void TearDown() override {
    host.StopAll();
    HostDatabaseTest::TearDown();
  }

  // Deleting first, with its result ignored, makes the item hold exactly the given properties and
  // nothing from an earlier case. A failed ASSERT here ends only this call, while its failure
  // still counts for the test.
  static void Store(const char* database, const char* item, const Stored& stored) {
    jixlib_kymDelete(database, item, nullptr, nullptr);
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(database, item, nullptr, nullptr));
    for (const auto& [name, bytes] : stored)
      ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymSetPropertyRaw(database, item, name.c_str(), bytes.data(),
                                                        static_cast<uint16_t>(bytes.size())));
  }

  // Exports the whole collection through /ie/. failed is set when the body holds an error element,
  // and the body is returned either way so it can serve as the cause.
  std::string Export(const std::string& prefix, bool& failed) {
    weltPtr<jixhostPostResponse> response;
    response.Attach(jixhostPostResponse::Create());
    const jixhostOutcome outcome = jixhostPost(host.Server(), zepTextFromUtf8("/ie/?export_uri=" + prefix +
                                                                              "&export_mode=all"),
                                               "", response, jixhostPostDelivery::pieces);
    failed = outcome.body.find("<error") != std::string::npos;
    return outcome.body;
  }

  // Started in SetUp and stopped in TearDown.
  StartedHost host;
};

// Which road a case takes.
enum class Road { single, listing, exported };
// Gives the text naming each road that goes into a case's trace.
const char* RoadName(Road road) {
  return road == Road::single ? "a single read, mode=replace"
                              : road == Road::listing ? "a listing, mode=replace_all" : "an export, replace_all";
}

}  // namespace

TEST_F(StoredLayoutsPropertyTest, ReadThenWriteBackChangesNothing) {
  // RADKYM_PROPERTY_SEED replaces the default seed, so one reported seed replays a whole run.
  const uint32_t seed = EnvNumber("RADKYM_PROPERTY_SEED", 20261216);
  const uint32_t rounds = static_cast<uint32_t>(testSupport::PropertyRounds(6));
  Cases cases(seed);
  std::vector<std::string> found;
  for (uint32_t round = 0; round < rounds; ++round) {
    for (const Collection& collection : kCollections) {
      // Every stored property of the mapping, and with lists each list
      // attribute, once a round, in a whole item of canonical values.
      std::vector<std::pair<std::string, Layout>> properties;
      // With lists, each list attribute is tested as its own property of the attributeList layout.
      for (const StoredProperty& property : collection.properties) properties.push_back({property.property, property.layout});
      if (collection.lists)
        for (const ListAttribute& attribute : kListAttributes) properties.push_back({attribute.name, Layout::attributeList});
      for (const auto& [property, layout] : properties) {
        // Each case takes one road at random.
        const Road road = static_cast<Road>(cases.Below(3));
        Stored before;
        for (const auto& [other, otherLayout] : properties) {
          // List attributes other than the one under test are left out, so a user item holds at
          // most one list, and none when an ordinary property is under test.
          if (otherLayout == Layout::attributeList && other != property) continue;
          before[other] = MakeValue(otherLayout, cases, FindListAttribute(other));
        }
        // Only the property under test gets bytes that may be damaged, so any change found
        // elsewhere is caused by it.
        before[property] = MakeStored(layout, cases, FindListAttribute(property));
        const std::string prefix = std::string("/") + collection.mapping + "/";
        const std::string trace = prefix + " " + property + " (" + RoadName(road) + ", seed " +
                                  std::to_string(seed) + ", round " + std::to_string(round) + "): " +
                                  ::testing::PrintToString(before[property]);
        SCOPED_TRACE(trace);
        // Each case rewrites the item named p from scratch.
        Store(collection.database, "p", before);

        // The read, and the write of what it showed on the road's way back.
        bool shown = false;
        std::string cause;
        if (road == Road::exported) {
          bool failed = false;
          const std::string exported = Export(prefix, failed);
          shown = !failed;
          // The whole export body serves as the cause when the item is left out.
          cause = exported;
          if (shown) {
            // A refused import leaves the collection as it was, which the
            // comparison below accepts.
            host.Put("/ie/?import_uri=" + prefix + "&import_mode=replace_all", exported);
          }
        } else {
          // A single read addresses item p by path, while a listing reads the whole collection.
          const jixhostOutcome read = host.Get(road == Road::single ? prefix + "[@id='p']" : prefix);
          // An item counts as shown when the body holds its id attribute.
          shown = read.body.find(" id=\"p\"") != std::string::npos;
          cause = read.readFailures;
          if (shown) {
            const std::string url = road == Road::single ? prefix + "?mode=replace&child=[@id='p']"
                                                         : prefix + "?mode=replace_all";
            // The read body is written back unchanged, so any change in the stored bytes comes
            // from the read and write of the providers.
            host.Put(url, read.body);
          }
        }
        if (!shown) {
          // Left out, with its cause named in the answer.
          const bool named = cause.find("id='p' Comment='") != std::string::npos ||
                             cause.find("id=&apos;p&apos; Comment=&apos;") != std::string::npos;
          if (!named) found.push_back(trace + ": left out without its cause: " + cause);
          // A value in its canonical form is always shown.
          std::optional<std::string> canonical =
              Canonical(layout, before[property], FindListAttribute(property));
          // Leaving out bytes already in their canonical form is a failure, since a write stores
          // exactly that form.
          if (canonical && *canonical == before[property])
            found.push_back(trace + ": a canonical value was left out: " + cause);
          // A left-out case is not compared, because its stored bytes were not written back.
          continue;
        }
        // Shown, bytes that are no value of their layout would be written
        // back as another value, or refused although the read offered them.
        if (!Canonical(layout, before[property], FindListAttribute(property)))
          found.push_back(trace + ": shown though not wholly a value of its layout");
        const Stored after = StoredItem(collection.database, "p");
        for (const auto& [name, bytes] : before) {
          // Every name in before comes from properties, so the fallback to text is never reached.
          const Layout its = name == property ? layout : [&] {
            for (const auto& [other, otherLayout] : properties)
              if (other == name) return otherLayout;
            return Layout::text;
          }();
          const std::optional<std::string> canonical = Canonical(its, bytes, FindListAttribute(name));
          const auto now = after.find(name);
          // A property missing after the write compares as kNone, which equals the canonical form
          // of an empty text, profile or accounting value.
          const std::string stored = now == after.end() ? kNone : now->second;
          // Passes when the bytes are unchanged or are the canonical form of the same value.
          if (stored == bytes || (canonical && stored == *canonical)) continue;
          found.push_back(trace + ": " + name + " was " + ::testing::PrintToString(bytes) + ", is " +
                          ::testing::PrintToString(stored));
        }
      }
    }
  }
  std::string lines;
  for (const std::string& line : found) lines += line + "\n";
  // All failures are gathered and reported at once, so one run shows every failing case.
  EXPECT_TRUE(found.empty()) << found.size() << " case(s):\n" << lines;
}

namespace {

// XML attribute text of the characters given.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char ch : text) {
    switch (ch) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      case '\t': escaped += "&#9;"; break;
      case '\n': escaped += "&#10;"; break;
      case '\r': escaped += "&#13;"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) break;
        escaped += ch;
    }
  }
  return escaped;
}

// Two lowercase digits per byte. With blanks, a space comes before every fourth byte after the
// first, so 8 bytes give "xxxxxxxx xxxxxxxx".
std::string HexText(Cases& cases, size_t bytes, bool blanks) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes; ++i) {
    if (blanks && i != 0 && i % 4 == 0) text += ' ';
    const uint8_t byte = cases.Byte();
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// A text that some attribute takes and others refuse.
std::string AnyText(Cases& cases) {
  // Entries here pass through Escaped like every other value, so an entity written in them reaches
  // the item as literal text.
  static const char* const kTexts[] = {
      "", "0", "1", "2", "3", "7", "65535", "70000", "4294967295", "4294967296", "-1", " 5", "5 ", "abc",
      "true", "false", "yes", "192.0.2.1", "10.1.2", "0.0.0.0", "223.255.254.0", "fe80::1", "2001:db8::/64",
      "2001:db8::1/64", "1234:5678:9abc:def0", "00112233", "zz", "&amp;#x00;", "a&amp;#x00;b", "&#x41;", "x\xc3\xa9"};
  // A choice among seven: 16-byte hex, 132-byte hex, a random text, a long text, or one of the
  // fixed texts for the three remaining cases.
  switch (cases.Below(7)) {
    case 6: return std::string(500 + cases.Below(20), 'w');  // about the longest text a read holds
    case 0: return HexText(cases, 16, cases.OneIn(2));
    case 1: return HexText(cases, 132, cases.OneIn(2));
    case 2: return cases.Text(20);
    default: return kTexts[cases.Below(sizeof kTexts / sizeof kTexts[0])];
  }
}

struct WrittenCollection {
  // The mapping under the host, used as the URL prefix.
  const char* mapping;
  // The element name of one item in an add request.
  const char* inner;
  // Attributes the item may carry. Each is included two times in three, with a random value.
  std::vector<const char*> attributes;
  // Child elements that the collection takes: "lists", "stations", "ranges".
  const char* children;
};

// The same collections as kCollections, described by what a write request takes rather than by
// what is stored.
const WrittenCollection kWritten[] = {
    {"profiles", "profile", {"description"}, ""},
    {"users", "user",
     {"description", "cleartextPassword", "hashedPassword", "encryptedPassword", "storeHashOfPassword",
      "authenticationProfile"},
     "lists"},
    {"clients", "client",
     {"ipAddress", "ipV6Address", "range", "sharedSecret", "newSharedSecret", "makeModel", "clientGroup",
      "description"},
     ""},
    {"proxies", "proxy",
     {"ipAddress", "authenticationPort", "accountingPort", "timeout", "sharedSecret", "newSharedSecret",
      "description", "includeInAuthenticationMethodsList", "forwardAccountingRequests",
      "recordAccountingRequestsLocally"},
     ""},
    {"tunnels", "tunnel", {"tunnelType", "mediumType", "serverEndpoint", "password", "newPassword"}, "stations"},
    {"addressPools", "addressPool", {"description"}, "ranges"},
    {"administrators", "administrator", {"password", "newPassword", "accessLevel", "description"}, ""},
    {"clientGroups", "clientGroup", {"description", "maxSessions"}, ""},
    {"managingServer", "server", {"address"}, ""},
    {"managedServers", "managed", {"address", "location"}, ""},
};

// Zero to two attribute elements. Each pairs a random list attribute with a random type name not
// tied to its dictionary type, and one in four adds default for check lists or echo for reply
// lists.
std::string ListValues(Cases& cases, bool check) {
  static const char* const kTypes[] = {"string", "int4", "hexadecimal", "ipV6Prefix", "ipV6Address"};
  std::string values;
  for (uint32_t n = cases.Below(3); n > 0; --n) {
    const ListAttribute& attribute = kListAttributes[cases.Below(sizeof kListAttributes / sizeof kListAttributes[0])];
    values += std::string("<attribute name='") + attribute.name + "' type='" + kTypes[cases.Below(5)] +
              "' order='" + std::to_string(cases.Below(3)) + "' value='" + Escaped(AnyText(cases)) + "'" +
              (cases.OneIn(4) ? (check ? " default='true'" : " echo='true'") : "") + "/>";
  }
  return values;
}

}  // namespace

// Runs four times the rounds of the first test.
TEST_F(StoredLayoutsPropertyTest, WhatIsAcceptedCanBeShownAndExported) {
  const uint32_t seed = EnvNumber("RADKYM_PROPERTY_SEED", 20261216);
  const uint32_t rounds = static_cast<uint32_t>(testSupport::PropertyRounds(6)) * 4;
  Cases cases(seed);
  std::vector<std::string> found;
  uint32_t accepted = 0;
  for (uint32_t round = 0; round < rounds; ++round) {
    for (const WrittenCollection& collection : kWritten) {
      const std::string prefix = std::string("/") + collection.mapping + "/";
      std::string item = std::string("<") + collection.inner + " id='q'";
      // An address pool gets one of two type values at random.
      if (std::string(collection.mapping) == "addressPools") item += cases.OneIn(2) ? " type='ip'" : " type='ipx'";
      for (const char* attribute : collection.attributes)
        if (!cases.OneIn(3)) item += std::string(" ") + attribute + "='" + Escaped(AnyText(cases)) + "'";
      item += ">";
      const std::string children = collection.children;
      if (children == "lists") {
        item += "<checkItems>" + ListValues(cases, true) + "</checkItems><replyItems>" + ListValues(cases, false) +
                "</replyItems>";
      } else if (children == "stations") {
        item += "<calledStationIDs>";
        for (uint32_t n = cases.Below(3); n > 0; --n) item += "<calledStationID value='" + Escaped(AnyText(cases)) + "'/>";
        item += "</calledStationIDs>";
      } else if (children == "ranges") {
        item += "<addressRanges>";
        for (uint32_t n = cases.Below(3); n > 0; --n)
          item += "<addressRange startingAddress='" + Escaped(AnyText(cases)) + "' numberOfAddresses='" +
                  Escaped(AnyText(cases)) + "'/>";
        item += "</addressRanges>";
      }
      item += std::string("</") + collection.inner + ">";
      SCOPED_TRACE(prefix + " seed " + std::to_string(seed) + ", round " + std::to_string(round) + ": " + item);

      // Deleting first, with its result ignored, lets the add start without an earlier item q.
      host.Put(prefix + "?mode=delete&child=[@id='q']", "");
      const jixhostOutcome written = host.Put(prefix + "?mode=add", item);
      // Refused adds are skipped, because the test asks only that what was accepted reads and
      // exports.
      if (written.status != 200) continue;
      ++accepted;
      const jixhostOutcome read = host.Get(prefix + "[@id='q']");
      // An accepted item must come back in a single read with no read failures.
      if (read.body.find(" id=\"q\"") == std::string::npos || !read.readFailures.empty())
        found.push_back(item + ": accepted, read " + read.body + read.readFailures);
      bool failed = false;
      // Exports the whole collection after each accepted add.
      const std::string exported = Export(prefix, failed);
      if (failed) found.push_back(item + ": accepted, exported " + exported);
    }
  }
  // At least one add must be accepted, so the test cannot pass without checking anything.
  EXPECT_NE(0u, accepted);
  std::string lines;
  for (const std::string& line : found) lines += line + "\n";
  EXPECT_TRUE(found.empty()) << found.size() << " case(s):\n" << lines;
}
