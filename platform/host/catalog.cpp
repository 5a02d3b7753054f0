// The host's catalogues of NAS products and address-pool suffixes.
#include "host/catalogTesting.h"
#include "host/jixlibCatalog.h"

#include <cstring>
#include <functional>
#include <memory>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One snapshot of both lists; each setter makes a new snapshot and carries the other list over
// from the current one.
struct Catalog {
    std::vector<PRODUCT_S> products;
    std::vector<ADDR_POOL_SUFFIX_S> suffixes;
};

// Guards every global below; each entry point holds it for its whole body, so calls and counts
// never interleave.
std::mutex gMutex;
// Every catalogue ever set, so that records handed out stay valid.
std::vector<std::unique_ptr<Catalog>> gCatalogs;
// Null until a list is first set and again after jixhostResetCatalog; both host calls then answer
// null. The snapshots in gCatalogs stay alive meanwhile.
Catalog* gCurrent = nullptr;
// Counts every call, including those that answer null; only jixhostResetCatalog zeroes them.
uint32_t gProductCalls = 0;
uint32_t gSuffixCalls = 0;

template <size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    // Cuts to N - 1 bytes so that the NUL fits: with N = 8 and "abcdefghij", seven bytes are
    // copied and the NUL goes at index 7.
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// A new current catalogue holding a copy of the other list of the old one.
Catalog* replaceCatalog()
{
    auto next = std::make_unique<Catalog>();
    if (gCurrent) {
        next->products = gCurrent->products;
        next->suffixes = gCurrent->suffixes;
    }
    gCurrent = next.get();
    gCatalogs.push_back(std::move(next));
    return gCurrent;
}

// The element after `previous` in `records`; null when `previous` is the
// last or does not belong to them (a record of a replaced catalogue).
template <class T>
T* nextOf(std::vector<T>& records, T* previous)
{
    if (records.empty())
        return nullptr;
    if (!previous)
        return &records.front();
    // std::less orders any two pointers, even into unrelated vectors, where the built-in < gives
    // no defined answer, so this range test is well defined.
    std::less<const T*> before;
    if (before(previous, records.data()) || !before(previous, records.data() + records.size()))
        return nullptr;
    // For a record at index 2 of 3, index becomes 3 and the walk ends with null.
    const size_t index = static_cast<size_t>(previous - records.data()) + 1;
    return index < records.size() ? &records[index] : nullptr;
}

} // namespace

// The suffixes of the previous snapshot are carried into the new one. Records taken from the old
// snapshot still point at live storage, but nextOf answers null for them.
void jixhostSetProducts(const std::vector<jixhostProduct>& products)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Catalog* catalog = replaceCatalog();
    catalog->products.assign(products.size(), PRODUCT_S{});
    for (size_t i = 0; i < products.size(); ++i) {
        copyText(catalog->products[i].name, products[i].name);
        catalog->products[i].helpId = products[i].helpId;
    }
}

void jixhostSetPoolSuffixes(const std::vector<std::string>& suffixes)
{
    std::lock_guard<std::mutex> lock(gMutex);
    Catalog* catalog = replaceCatalog();
    catalog->suffixes.assign(suffixes.size(), ADDR_POOL_SUFFIX_S{});
    for (size_t i = 0; i < suffixes.size(); ++i)
        copyText(catalog->suffixes[i].name, suffixes[i]);
}

uint32_t jixhostProductCalls()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gProductCalls;
}

uint32_t jixhostPoolSuffixCalls()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gSuffixCalls;
}

// Records handed out from the freed snapshots no longer point at live storage, so callers must not
// pass them back after this.
void jixhostReleaseReplacedCatalogs()
{
    std::lock_guard<std::mutex> lock(gMutex);
    for (std::unique_ptr<Catalog>& catalog : gCatalogs) {
        if (catalog.get() != gCurrent)
            catalog.reset();
    }
    gCatalogs.erase(std::remove(gCatalogs.begin(), gCatalogs.end(), nullptr), gCatalogs.end());
}

// gCatalogs is kept, so records already handed out still point at live storage.
void jixhostResetCatalog()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gCurrent = nullptr;
    gProductCalls = 0;
    gSuffixCalls = 0;
}

extern "C" {

PRODUCT_S* jixlib_prodGetNextProduct(PRODUCT_S* previous)
{
    std::lock_guard<std::mutex> lock(gMutex);
    ++gProductCalls;
    return gCurrent ? nextOf(gCurrent->products, previous) : nullptr;
}

// The first argument is ignored. A null previous yields the first suffix.
ADDR_POOL_SUFFIX_S* jixlib_poolGetNextSuffix(int32_t /*reserved*/, ADDR_POOL_SUFFIX_S* previous)
{
    std::lock_guard<std::mutex> lock(gMutex);
    ++gSuffixCalls;
    return gCurrent ? nextOf(gCurrent->suffixes, previous) : nullptr;
}

} // extern "C"
