// Test and setup controls of the host stand-in's catalogues (NAS products and
// address-pool suffixes). Never used by the library.
#ifndef RADKYM_PLATFORM_HOST_CATALOGTESTING_H
#define RADKYM_PLATFORM_HOST_CATALOGTESTING_H

#include <cstdint>
#include <string>
#include <vector>

struct jixhostProduct {
    std::string name;  // cut to fit the record
    uint32_t helpId = 0;
};

// Replaces the catalogues. Records handed out before stay valid for the life
// of the process, so a caller in the middle of a walk never reads freed
// memory; its next call simply ends the walk.
void jixhostSetProducts(const std::vector<jixhostProduct>& products);
void jixhostSetPoolSuffixes(const std::vector<std::string>& suffixes);

// Calls of jixlib_prodGetNextProduct and jixlib_poolGetNextSuffix since the
// last reset.
uint32_t jixhostProductCalls();
uint32_t jixhostPoolSuffixCalls();

// Empties both catalogues and clears the counts.
void jixhostResetCatalog();

// Frees the catalogues replaced so far, which are kept for records handed
// out before. Only for a caller that knows no such record is still in use,
// as a fuzz target between two inputs.
void jixhostReleaseReplacedCatalogs();

#endif
