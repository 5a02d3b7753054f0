/* The host's catalogues of NAS products (makes and models) and address-pool
 * suffixes, walked with a cursor: each enumeration function takes the record
 * it returned last, or null to begin, and returns the next record, or null
 * after the last. Records belong to the host and are read in place. */
#ifndef RADKYM_PLATFORM_HOST_JIXLIBCATALOG_H
#define RADKYM_PLATFORM_HOST_JIXLIBCATALOG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define JIXLIB_PRODUCT_NAME_SIZE 204
#define JIXLIB_POOL_SUFFIX_NAME_SIZE 64

/* One NAS product. */
typedef struct PRODUCT_S {
    uint32_t reserved1;                   /*   0 */
    char name[JIXLIB_PRODUCT_NAME_SIZE];  /*   4: make and model, NUL-terminated */
    uint32_t helpId;                      /* 208: help identifier */
} PRODUCT_S;

/* One address-pool suffix. */
typedef struct ADDR_POOL_SUFFIX_S {
    char name[JIXLIB_POOL_SUFFIX_NAME_SIZE]; /* 0: suffix name, NUL-terminated */
} ADDR_POOL_SUFFIX_S;

#if defined(__cplusplus) && defined(__i386__)
static_assert(offsetof(PRODUCT_S, name) == 4, "PRODUCT_S layout");
static_assert(offsetof(PRODUCT_S, helpId) == 208, "PRODUCT_S layout");
static_assert(offsetof(ADDR_POOL_SUFFIX_S, name) == 0, "ADDR_POOL_SUFFIX_S layout");
#endif

/* The product after `previous` (null: the first), or null after the last. */
PRODUCT_S* jixlib_prodGetNextProduct(PRODUCT_S* previous);

/* The suffix after `previous` (null: the first), or null after the last.
 * `reserved` is always 0. */
ADDR_POOL_SUFFIX_S* jixlib_poolGetNextSuffix(int32_t reserved, ADDR_POOL_SUFFIX_S* previous);

#ifdef __cplusplus
}
#endif

#endif
