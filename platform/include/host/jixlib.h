/* The host process's exported functions that radKym calls: configuration
 * database, dictionaries and value conversions. */
#ifndef RADKYM_PLATFORM_HOST_JIXLIB_H
#define RADKYM_PLATFORM_HOST_JIXLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Configuration database
 *
 * The database holds named databases (tables) of items; an item holds named
 * properties, each a string of at most 65535 raw bytes. Database, item and
 * property names are NUL-terminated byte strings compared byte by byte; item
 * and property names are never empty. Every jixlib_kym function answers a
 * 16-bit status, JIXLIB_KYM_OK (0) for success.
 * ---------------------------------------------------------------------- */

#define JIXLIB_KYM_OK ((uint16_t)0)
#define JIXLIB_KYM_NOT_FOUND ((uint16_t)1)        /* no such item or property */
#define JIXLIB_KYM_EXISTS ((uint16_t)2)           /* an item of that name exists already */
#define JIXLIB_KYM_INVALID_ARGUMENT ((uint16_t)3) /* null or empty name, null buffer, ... */
#define JIXLIB_KYM_BUFFER_TOO_SMALL ((uint16_t)4) /* not even one key fits the chunk */
#define JIXLIB_KYM_TOO_LARGE ((uint16_t)5)        /* the blob would exceed 65535 bytes */
#define JIXLIB_KYM_NO_DATABASE ((uint16_t)6)      /* no database has been opened */
#define JIXLIB_KYM_FAILED ((uint16_t)7)           /* the store failed */
#define JIXLIB_KYM_END ((uint16_t)8)              /* jixlib_dbBlobGetData: no entry left */

/* Change kinds of jixlib_dbCacheProcessChangedItem. */
#define JIXLIB_KYM_CHANGE_SET ((int32_t)0)
#define JIXLIB_KYM_CHANGE_ADD ((int32_t)1)
#define JIXLIB_KYM_CHANGE_DELETE ((int32_t)2)
#define JIXLIB_KYM_CHANGE_RENAME ((int32_t)3)

/* Creates an empty item. `property` and `value` must be null.
 * JIXLIB_KYM_EXISTS when the item is there already (it is left unchanged). */
uint16_t jixlib_kymAdd(const char* database, const char* item, const char* property, const void* value);

/* Deletes an item with all its properties. `property` and `value` must be
 * null. JIXLIB_KYM_NOT_FOUND when there is no such item. */
uint16_t jixlib_kymDelete(const char* database, const char* item, const char* property, const void* value);

/* Renames an item to the NUL-terminated name in `newName`; an item that
 * already has that name is replaced, properties and all. `property` must be
 * null. */
uint16_t jixlib_kymRename(const char* database, const char* item, const char* property, const void* newName);

/* Existence test. `reserved` must be null. With a null `property`,
 * `*exists` becomes 1 when the item is there, else 0; with a property, 1
 * when the item holds that property (even an empty one). The status is
 * JIXLIB_KYM_OK whenever the question could be answered. */
uint16_t jixlib_kymExists(const char* database, const char* item, const char* property, void* reserved,
                          uint16_t* exists);

/* Reads a property. `*length` holds the buffer's capacity on entry and the
 * number of bytes copied on return: a value longer than the buffer is read
 * as its first `*length` bytes. JIXLIB_KYM_NOT_FOUND (and `*length` 0) when
 * the item or the property is missing. */
uint16_t jixlib_kymGetPropertyRaw(const char* database, const char* item, const char* property, void* buffer,
                                  uint16_t* length);

/* Replaces (or creates) a property of an existing item.
 * JIXLIB_KYM_NOT_FOUND when there is no such item. */
uint16_t jixlib_kymSetPropertyRaw(const char* database, const char* item, const char* property, const void* value,
                                  uint16_t length);

/* Lists the item names of a database in byte order, one chunk per call.
 * The chunk is NUL-terminated names followed by one empty name (a final NUL);
 * an empty chunk is that NUL alone. `startAfter` null begins with the first
 * name; otherwise the chunk holds the names after it in byte order, whether
 * or not an item of that name still exists. `*length` holds the buffer's
 * capacity on entry and the bytes written on return. `*more` is 1 on return
 * when names remain after the chunk, else 0; its value on entry is not used.
 * `reserved1` and `reserved2` must be null. JIXLIB_KYM_BUFFER_TOO_SMALL when
 * the next name does not fit the buffer at all. */
uint16_t jixlib_kymEnumerate(const char* database, const char* reserved1, const char* reserved2,
                             const char* startAfter, char* buffer, uint16_t* length, uint16_t* more);

/* The blob view of an item: every property of the item in one buffer
 * allocated by the host, walked with jixlib_dbBlobGetData and released with
 * jixlib_kymFreeBuffer. `*length` receives the blob's byte count.
 * JIXLIB_KYM_TOO_LARGE when the item's properties do not fit 65535 bytes. */
uint16_t jixlib_kymEnumerateBlob(const char* database, const char* item, void** blob, uint16_t* length);

/* Releases a buffer that the host handed out (a blob). Null is allowed. */
void jixlib_kymFreeBuffer(void* buffer);

/* Steps through the entries of a blob in byte order of their names.
 * `*cursor` starts at 0 and is advanced past the entry given. The name and
 * data pointers point into the blob. `*flags` is the entry's flag byte (0 for
 * a property). Answers JIXLIB_KYM_OK with an entry, JIXLIB_KYM_END after the
 * last one, JIXLIB_KYM_INVALID_ARGUMENT for a cursor or blob that is not
 * one of the host's. */
uint16_t jixlib_dbBlobGetData(const char** name, uint8_t* flags, const uint8_t** data, uint16_t* dataLength,
                              const void* blob, uint16_t* cursor);

/* Tells the host's configuration cache that an item changed; `operation`
 * is one of JIXLIB_KYM_CHANGE_*. For a rename `value` is the new name. */
uint16_t jixlib_dbCacheProcessChangedItem(const char* database, const char* item, const char* property,
                                          const void* value, int32_t operation);

/* Searches of the RADIUS clients (the database and properties that the host
 * keeps its clients in). Addresses are IPv4 numbers whose most significant
 * byte is the first number of the dotted text. `exceptItem` (null for none)
 * names a client that is left out of the search. Non-zero answers mean a
 * conflict; the host also answers non-zero when it cannot search. */

/* Non-zero when another client has exactly this address (never for 0). */
int32_t jixlib_dbFindIPAddressConflict(int32_t address, const char* exceptItem);

/* Non-zero when the block of `count` addresses from `start` overlaps the
 * block of another client (its address and its range, at least one
 * address; clients without an IPv4 address have no block). */
int32_t jixlib_dbFindRangeOverlap(int32_t start, int32_t count, const char* exceptItem);

/* ------------------------------------------------------------------------
 * Dictionaries
 *
 * Records belong to the host: they stay valid for the life of the process
 * and are only read by callers. Byte offsets are those of the 32-bit build.
 * ---------------------------------------------------------------------- */

/* Value type codes of DICT_ATTR_S::type. */
#define JIXLIB_DICT_TYPE_STRING ((uint16_t)0)
#define JIXLIB_DICT_TYPE_INT4 ((uint16_t)1)
#define JIXLIB_DICT_TYPE_IPADDRESS ((uint16_t)2)
#define JIXLIB_DICT_TYPE_HEXADECIMAL ((uint16_t)10)
#define JIXLIB_DICT_TYPE_HEX4 ((uint16_t)13)
#define JIXLIB_DICT_TYPE_INT1 ((uint16_t)14)
#define JIXLIB_DICT_TYPE_STRINGNZ ((uint16_t)16)
#define JIXLIB_DICT_TYPE_CONSTANT ((uint16_t)17)
#define JIXLIB_DICT_TYPE_IPADDRESSPOOL ((uint16_t)18)
#define JIXLIB_DICT_TYPE_TIME ((uint16_t)19)
#define JIXLIB_DICT_TYPE_IPXADDRESSPOOL ((uint16_t)20)
#define JIXLIB_DICT_TYPE_IPV6ADDRESS ((uint16_t)21)
#define JIXLIB_DICT_TYPE_IPV6PREFIX ((uint16_t)22)
#define JIXLIB_DICT_TYPE_IPV6INTERFACE ((uint16_t)23)

/* Bits of DICT_ATTR_S::usage. */
#define JIXLIB_DICT_USAGE_CHECK ((uint32_t)0x01)
#define JIXLIB_DICT_USAGE_MULTI_CHECK ((uint32_t)0x02)
#define JIXLIB_DICT_USAGE_REPLY ((uint32_t)0x04)
#define JIXLIB_DICT_USAGE_MULTI_REPLY ((uint32_t)0x08)
#define JIXLIB_DICT_USAGE_ORDERABLE ((uint32_t)0x10)
#define JIXLIB_DICT_USAGE_TUNNEL ((uint32_t)0x40)
#define JIXLIB_DICT_USAGE_MULTI_TUNNEL ((uint32_t)0x80)

#define JIXLIB_DICT_NAME_SIZE 64

typedef struct DICT_ATTR_S {
    char name[JIXLIB_DICT_NAME_SIZE]; /*   0: attribute name */
    int32_t listed;                   /*  64: 0 keeps the attribute out of every list */
    uint16_t type;                    /*  68: JIXLIB_DICT_TYPE_* */
    uint16_t reserved1;               /*  70 */
    uint32_t usage;                   /*  72: JIXLIB_DICT_USAGE_* */
    uint32_t number;                  /*  76: RADIUS attribute number */
    uint8_t reserved2[40];            /*  80 */
    int32_t constant;                 /* 120: negative for a constant attribute */
    uint8_t reserved3[8];             /* 124 */
    struct DICT_ATTR_S* next;         /* 132: next attribute, null after the last */
} DICT_ATTR_S;

typedef struct DICT_VALUE_S {
    char attributeName[JIXLIB_DICT_NAME_SIZE]; /*   0 */
    char name[JIXLIB_DICT_NAME_SIZE];          /*  64: value name */
    uint32_t number;                           /* 128: value number */
} DICT_VALUE_S;

typedef struct DICT_S {
    char fileName[88];           /*  0: the name the dictionary is found by */
    DICT_ATTR_S* firstAttribute; /* 88: null for an empty dictionary */
    uint32_t attributeCount;
} DICT_S;

#if defined(__cplusplus) && defined(__i386__)
static_assert(offsetof(DICT_ATTR_S, listed) == 64, "DICT_ATTR_S layout");
static_assert(offsetof(DICT_ATTR_S, type) == 68, "DICT_ATTR_S layout");
static_assert(offsetof(DICT_ATTR_S, usage) == 72, "DICT_ATTR_S layout");
static_assert(offsetof(DICT_ATTR_S, constant) == 120, "DICT_ATTR_S layout");
static_assert(offsetof(DICT_ATTR_S, next) == 132, "DICT_ATTR_S layout");
static_assert(offsetof(DICT_VALUE_S, name) == 64, "DICT_VALUE_S layout");
static_assert(offsetof(DICT_VALUE_S, number) == 128, "DICT_VALUE_S layout");
static_assert(offsetof(DICT_S, firstAttribute) == 88, "DICT_S layout");
#endif

/* The loaded dictionary of that file name ("dictiona.dcm" is the master
 * dictionary), or null. */
DICT_S* jixlib_dictFindDict(const char* fileName);

/* The attribute of that exact name, or null. */
DICT_ATTR_S* jixlib_dict2GetAttrByName(DICT_S* dictionary, const char* name);

/* The named value of the attribute with that number, or null. */
DICT_VALUE_S* jixlib_dict2GetValueByNamNum(DICT_S* dictionary, DICT_ATTR_S* attribute, uint32_t number);

/* The named value of the attribute with that exact name, or null. */
DICT_VALUE_S* jixlib_dict2GetValueByNamNam(DICT_S* dictionary, DICT_ATTR_S* attribute, const char* name);

/* The number of named values of the attribute (0 for an unknown one). */
int32_t jixlib_dict2GetNumValuesByNam(DICT_S* dictionary, DICT_ATTR_S* attribute);

/* Fills `values` with up to `count` named values of the attribute in the
 * dictionary's order; answers how many were written. */
int32_t jixlib_dict2GetAllValuesByNam(DICT_S* dictionary, DICT_ATTR_S* attribute, DICT_VALUE_S** values,
                                      int32_t count);

/* Non-zero when the master dictionary's attribute at that position of its
 * attribute list (0 for the first) is in use. */
int32_t jixlib_dictMasterMaskUsedAttr(uint32_t position);

/* The version of the usage mask; it rises whenever the mask changes. */
uint32_t jixlib_dictMasterMaskGetVersion(void);

/* ------------------------------------------------------------------------
 * Conversions
 *
 * IPv4 addresses are 32-bit numbers whose most significant byte is the first
 * number of the dotted text. IPv6 addresses are 16 bytes in network order.
 * Every reader accepts what its writer writes and gives back the same value;
 * a text it refuses leaves its outputs untouched.
 * ---------------------------------------------------------------------- */

#define JIXLIB_IP_TEXT_SIZE 16          /* "255.255.255.255" and its NUL */
#define JIXLIB_IPV6_TEXT_SIZE 46        /* the longest address text and its NUL */
#define JIXLIB_IPV6_PREFIX_TEXT_SIZE 50 /* an address, "/128" and the NUL */
#define JIXLIB_IPV6_INTERFACE_TEXT_SIZE 40
#define JIXLIB_IPV6_PREFIX_ATTRIBUTE_SIZE 18
#define JIXLIB_IPV6_INTERFACE_ATTRIBUTE_SIZE 8

/* Writes the dotted text ("10.0.0.1") into `text` (at least
 * JIXLIB_IP_TEXT_SIZE bytes); answers `text`. */
char* jixlib_IPAddrToString(char* text, uint32_t address);

/* Reads four decimal numbers 0 to 255 separated by dots, nothing else (no
 * blanks, no leading zeros). 0 on success. */
int32_t jixlib_IPStringToAddr(const char* text, uint32_t* address);

/* Writes the address in the compressed form of RFC 5952 into `text` (at
 * least JIXLIB_IPV6_TEXT_SIZE bytes). Non-zero on success. */
int32_t jixlib_IPv6AddrToString(char* text, const uint8_t address[16]);

/* Reads an IPv6 address text. Non-zero on success. */
int32_t jixlib_IPv6StringToAddr(uint8_t address[16], const char* text);

/* Writes "address/length" into `text` (at least
 * JIXLIB_IPV6_PREFIX_TEXT_SIZE bytes). Refuses a length above 128 or an
 * address with bits set beyond the length. Non-zero on success. */
int32_t jixlib_IPv6PrefixToString(char* text, const uint8_t address[16], uint32_t prefixLength);

/* Reads "address/length"; the same refusals. Non-zero on success. */
int32_t jixlib_IPv6StringToPrefix(uint8_t address[16], uint32_t* prefixLength, const char* text);

/* Writes the interface identifier, the last `length` bits of the address
 * (a multiple of 16 from 16 to 128), as groups of four lower-case hex digits
 * joined by colons ("0000:0000:0000:0001" for 64 bits) into `text` (at least
 * JIXLIB_IPV6_INTERFACE_TEXT_SIZE bytes). Non-zero on success. */
int32_t jixlib_IPv6InterfaceToHexString(char* text, const uint8_t address[16], uint32_t length);

/* Reads `bits` / 16 colon-separated groups of one to four hex digits into
 * the last `bits` / 8 bytes of the address (the other bytes are left as the
 * caller set them) and sets `*length` to `bits`. Non-zero on success. */
int32_t jixlib_IPv6StringToInterface(uint8_t address[16], uint32_t* length, const char* text, uint32_t bits);

/* RADIUS attribute forms. The prefix attribute is a reserved byte, the
 * prefix length and up to 16 prefix bytes; the interface attribute is the
 * 8 bytes of a 64-bit interface identifier. The readers answer non-zero on
 * success; the writers answer the bytes written (always the full 18 or 8),
 * 0 when they refuse. */
int32_t jixlib_radAttributeToIPv6Prefix(const uint8_t* attribute, uint16_t attributeLength, uint8_t address[16],
                                        uint32_t* prefixLength);
int32_t jixlib_radIPv6PrefixToAttribute(uint8_t attribute[18], const uint8_t address[16], uint32_t prefixLength);
int32_t jixlib_radAttributeToIPv6Interface(const uint8_t* attribute, uint16_t attributeLength, uint8_t address[16],
                                           uint32_t* length);
int32_t jixlib_radIPv6InterfaceToAttribute(uint8_t attribute[8], const uint8_t address[16], uint32_t length);

/* Decodes hexadecimal text, two digits a byte in either case; blanks, tabs,
 * carriage returns and line feeds may stand between bytes (the grouped form
 * "0a0b0c0d 0e0f"), never inside one. `*length` holds the buffer's capacity
 * on entry and the decoded count on return; a text without digits decodes
 * to 0 bytes. 0 on success; a refused or too long text writes nothing. */
int32_t jixlib_attribValidateAndConvertHexString(uint8_t* buffer, uint16_t* length, const char* text);

/* Reads one to eight hexadecimal digits, optionally after "0x" or "0X".
 * 0 on success. */
int32_t jixlib_attribValidateAndConvertHexNumber(uint32_t* value, const char* text);

/* Reads a local time written as "YYYY/MM/DD hh:mm:ss" into seconds since
 * 1970-01-01 00:00:00 UTC; refuses dates that do not exist and times outside
 * the unsigned 32-bit range. 0 on success. */
int32_t jixlib_ConvertDateTimeStringToLong(const char* text, uint32_t* value);

/* ------------------------------------------------------------------------
 * Running server
 *
 * What the server reports about itself. The texts belong to the host and
 * stay valid for the life of the process.
 * ---------------------------------------------------------------------- */

/* The product name of the running server, or null when the host has none. */
const char* jixlib_GetProductName(void);

/* Copies the start-up log into `buffer`. `*size` holds the buffer's capacity
 * on entry and the number of bytes written, without a terminator, on return;
 * a log longer than the buffer is cut, and a NUL follows the text only when
 * there is room for it. 0 on success. */
uint16_t jixlib_logGetInitLog(char* buffer, uint16_t* size);

/* The brand code of the running server. */
uint32_t jixlib_GetBranding(void);

/* The server's private directory, ending with a separator, or null when the
 * host has none. */
const char* jixlib_get_gszPrivateDir(void);

#ifdef __cplusplus
}
#endif

#endif
