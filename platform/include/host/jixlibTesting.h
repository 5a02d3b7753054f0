// Test-only controls of the host stand-in's jixlib_ functions: make a call
// fail, count calls, and read what the host was told (cache notifications,
// client searches). Never used by the library.
#ifndef RADKYM_PLATFORM_HOST_JIXLIBTESTING_H
#define RADKYM_PLATFORM_HOST_JIXLIBTESTING_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class jixhostCall : int {
    kymAdd,
    kymDelete,
    kymRename,
    kymExists,
    kymGetPropertyRaw,
    kymSetPropertyRaw,
    kymEnumerate,
    kymEnumerateBlob,
    kymFreeBuffer,            // counted only; it cannot fail
    dbBlobGetData,
    dbCacheProcessChangedItem,
    dbFindIPAddressConflict,  // fails by answering a conflict
    dbFindRangeOverlap,       // fails by answering an overlap
    dictFindDict,
    dict2GetAttrByName,
    dict2GetValueByNamNum,
    dict2GetValueByNamNam,
    dict2GetNumValuesByNam,
    dict2GetAllValuesByNam,
    dictMasterMaskUsedAttr,   // fails by answering "not in use"
    dictMasterMaskGetVersion, // counted only; it cannot fail
    IPAddrToString,           // fails by writing the empty text
    IPStringToAddr,
    IPv6AddrToString,
    IPv6StringToAddr,
    IPv6PrefixToString,
    IPv6StringToPrefix,
    IPv6InterfaceToHexString,
    IPv6StringToInterface,
    radAttributeToIPv6Prefix,
    radIPv6PrefixToAttribute,
    radAttributeToIPv6Interface,
    radIPv6InterfaceToAttribute,
    attribValidateAndConvertHexString,
    attribValidateAndConvertHexNumber,
    ConvertDateTimeStringToLong,
    GetProductName,           // fails by answering null
    logGetInitLog,
    GetBranding,              // counted only; it cannot fail
    get_gszPrivateDir,        // fails by answering null
    gethostname,              // fails with -1 and EFAULT
    GetConfigId,              // the "ConfigId" component; fails with E_FAIL
    radProviderUpdate,        // fails by answering non-zero
    currentSessionsDelete,    // fails by answering -1 and deleting nothing
    count_
};

// From the call after the next `skip` ones, `times` calls (-1: all) of
// `call` fail the way a refusing host answers: kym functions with
// JIXLIB_KYM_FAILED and no change, lookups with null or 0, converters with
// their failure result and untouched outputs.
void jixhostFailCall(jixhostCall call, uint32_t skip = 0, int32_t times = -1);

// From the call after the next `skip` ones, `times` calls (-1: all) of
// `call` among kymAdd, kymDelete, kymRename and kymSetPropertyRaw answer
// JIXLIB_KYM_OK and change nothing, as a host that loses a write would.
// jixhostResetTesting clears it.
void jixhostDropCall(jixhostCall call, uint32_t skip = 0, int32_t times = -1);

// The next jixhostCommitChanges fails as a commit that the database refuses
// would: the request's changes are dropped and it answers false.
void jixhostFailNextCommit();

// Runs `action` once, just before the call after the next `skip` ones of
// `call` is carried out (and before a planned failure of it), so that a test
// can change the world in the middle of a request. jixhostResetTesting
// clears it.
void jixhostBeforeCall(jixhostCall call, std::function<void()> action, uint32_t skip = 0);

// Stores the property as another writer of the database could, without the
// checks of jixlib_kymSetPropertyRaw (an empty property name included),
// creating the item when it is missing. False, with the reason, without a
// database.
bool jixhostStoreUnchecked(const char* database, const char* item, const std::string& property,
                           const std::string& value, std::string* error = nullptr);

// The same under an item name taken as the bytes given, NULs included, as
// another writer of the database can store it.
bool jixhostStoreUnderName(const char* database, const std::string& item, const std::string& property,
                           const std::string& value, std::string* error = nullptr);

// Clears the failure switches, the call counts, the recorded notifications
// and searches, puts every master-dictionary attribute back in use, and
// restores the default host state, statistics and sessions.
void jixhostResetTesting();

// Calls made since the last reset, failed ones included.
uint32_t jixhostCallCount(jixhostCall call);

// One jixlib_dbCacheProcessChangedItem call, as the host received it.
struct jixhostCacheNotification {
    int32_t operation = 0;
    std::string database;
    std::string item;
    bool hasProperty = false;
    std::string property;
    const void* value = nullptr; // the caller's pointer, for identity checks
    std::string newName;         // the value as text, for a rename
};

// The notifications received since the last reset, in order.
std::vector<jixhostCacheNotification> jixhostCacheNotifications();

// Whether notifications are kept for jixhostCacheNotifications (the default,
// for tests). A host that never reads them (radkym-host) switches keeping
// off, so a bulk update does not hold a record of every change it made.
void jixhostKeepCacheNotifications(bool keep);

// One client search, as the host received it.
struct jixhostClientSearch {
    bool overlap = false; // false: address conflict, true: range overlap
    uint32_t address = 0;
    int32_t count = 0;    // range overlap only
    bool hasExceptItem = false;
    std::string exceptItem;
};

std::vector<jixhostClientSearch> jixhostClientSearches();

// The length that jixlib_logGetInitLog reports instead of the bytes it wrote
// (the text written is unchanged), so that callers can meet a host that
// reports more than their buffer holds, or 0; -1 reports the truth again.
// jixhostResetHostState (host/hostState.h) clears it too.
void jixhostSetInitLogReportedSize(int32_t size);

// While set, jixlib_kymEnumerate answers every call with the first batch and
// asks for more, as a host that never moves on would. jixhostResetTesting
// clears it.
void jixhostSetEnumerateStuck(bool stuck);

// While set, jixlib_kymEnumerate hands out each chunk's keys in reverse byte
// order, as a host that keeps its keys in an order of its own might; the next
// call still continues after the key given. jixhostResetTesting clears it.
void jixhostSetEnumerateReversed(bool reversed);

// Holds the open database to at most `pages` pages from now on, as a disk
// that has no more room would (0 lifts the limit); a limit below the
// database's size holds it at its size. For the connection only: opening a
// database again lifts it. False, with the reason, without a database.
bool jixhostLimitDatabasePages(uint32_t pages, std::string* error = nullptr);

// Marks the master dictionary's attribute at `position` in use or not; each
// change raises the mask version by one.
void jixhostSetAttributeInUse(uint32_t position, bool inUse);

// Sets the mask version that jixlib_dictMasterMaskGetVersion answers, as a
// server that has changed its mask that often since it started.
void jixhostSetMaskVersion(uint32_t version);

#endif
