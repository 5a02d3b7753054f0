// A property that a provider hook adds to the item under assembly.
#ifndef KYM_RADKYMSCRATCHPROPERTY_H
#define KYM_RADKYMSCRATCHPROPERTY_H

#include <cstdint>

// Stores the bytes as the property of the scratch item in the database and
// tells the host's cache. A value the host cannot hold (longer than 65535
// bytes) throws zepRangeException before anything is stored; any other
// refusal throws zepRunTimeException. Either fails the item's write, so a
// property the host did not take is never reported as stored.
void radKymStoreScratchProperty(const char* database, const char* property, const void* value, uint32_t length);

#endif
