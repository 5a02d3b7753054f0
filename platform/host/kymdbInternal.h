// Shared inside the host stand-in: the test switches that every jixlib_
// function consults, and helpers that the setup code borrows.
#ifndef RADKYM_PLATFORM_HOST_KYMDBINTERNAL_H
#define RADKYM_PLATFORM_HOST_KYMDBINTERNAL_H

#include "host/jixlibTesting.h"

#include <cstdint>
#include <string>
#include <vector>

// Counts the call and answers true when the test switches want it to fail.
bool jixhostEnterCall(jixhostCall call);
// True when the test switches want a change call to answer OK and change
// nothing (counted by jixhostEnterCall already).
bool jixhostDropsCall(jixhostCall call);

void jixhostRecordNotification(jixhostCacheNotification notification);
// False when jixhostKeepCacheNotifications switched the record off.
bool jixhostKeepsCacheNotifications();
void jixhostRecordClientSearch(jixhostClientSearch search);

// Puts every master-dictionary attribute back in use (part of the reset).
void jixhostResetAttributeUse();

// One statement of a seed file, applied by kymdbApplySeed.
struct kymdbSeedStatement {
    bool isProperty = false;
    std::string database;
    std::string item;
    std::string property;
    std::string value;
};

// The records that every new database starts with (see kymdbFixedRecords.cpp).
const std::vector<kymdbSeedStatement>& kymdbFixedRecords();

// Applies the statements in one transaction: all or nothing.
bool kymdbApplySeed(const std::vector<kymdbSeedStatement>& statements, std::string* error);

// The readers behind the jixlib_ converters, without the test switches.
bool jixhostParseIPv4(const char* text, uint32_t* address);
bool jixhostParseHex(const char* text, std::vector<uint8_t>* bytes);

#endif
