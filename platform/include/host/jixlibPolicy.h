/* The host process's exported functions for its policy files and its
 * authentication methods: INI files read section by section, and the lists
 * of authentication methods with the calls that make the server apply a
 * changed order or changed EAP options. */
#ifndef RADKYM_PLATFORM_HOST_JIXLIBPOLICY_H
#define RADKYM_PLATFORM_HOST_JIXLIBPOLICY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * INI files
 *
 * A file is lines of text; "[name]" starts a section, "key=value" is an
 * entry of the section above it (blanks around the key and the value are
 * dropped), lines starting with ";" or "#" and blank lines are ignored.
 * Section names are compared without regard to case; when a file repeats a
 * section, the first one counts. A file that cannot be read has no sections.
 * ---------------------------------------------------------------------- */

/* An open section of a file, walked with jixlib_radGetNextProfileEntry. */
typedef struct jixlibIniHandle jixlibIniHandle;

/* Opens the section for reading its entries. A missing file or section
 * gives a handle whose first read reports the end; null only when no memory
 * is left. */
jixlibIniHandle* jixlib_radOpenIniFile(const char* path, const char* section);

/* Copies the next entry's key and value, NUL-terminated and cut to fit the
 * buffers, and answers 0; answers 1 at the end (and for a null handle or
 * buffer). */
int32_t jixlib_radGetNextProfileEntry(jixlibIniHandle* handle, char* key, char* value, uint32_t keySize,
                                      uint32_t valueSize);

/* Releases the handle. Null is allowed. */
void jixlib_radCloseIniFile(jixlibIniHandle* handle);

/* Writes the file's section names in file order, each NUL-terminated, and
 * one more NUL after the last. Answers the bytes used, the final NUL
 * included. When the names do not all fit, as many whole names as fit are
 * written, still followed by the final NUL, and `*truncated` becomes 1;
 * otherwise 0. A buffer of size 0 gets nothing. */
uint32_t jixlib_radGetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* path,
                                                 int32_t* truncated);

/* The same for the entries of one section, each written as its line of the
 * file without surrounding blanks. */
uint32_t jixlib_radGetPrivateProfileSection(const char* section, char* buffer, uint32_t size, const char* path,
                                            int32_t* truncated);

/* ------------------------------------------------------------------------
 * Authentication methods
 *
 * The server tries its active methods in order; the other methods it knows
 * are inactive. A list is the names, each NUL-terminated, and one more NUL.
 * ---------------------------------------------------------------------- */

/* The active (non-zero) or inactive list. With a null buffer, `*size`
 * becomes the bytes that the list needs. With a buffer, the list is written
 * when it fits `*size` bytes and `*size` becomes the bytes written; a list
 * that does not fit writes nothing, sets `*size` to the bytes needed and
 * answers 1. 0 on success. */
int32_t jixlib_jixGetAuthList(char* buffer, uint16_t* size, int32_t active);

/* Rebuilds the lists from the stored order ("Auth-Order-List" of the item
 * "Auth-Info-New" in the database "Policy"): the names stored there that
 * the server knows become the active list in that order, every other known
 * method is inactive. A stored order that cannot be read leaves the lists as
 * they were. */
void jixlib_jixReloadAuthList(void);

/* Makes the server apply the EAP options file of its private directory. */
void jixlib_updateEap(void);

/* Makes the server reload one configuration file of the named part (for
 * instance "eapMethod" and the path of an EAP method's file). 0 when the
 * server took the request, non-zero when it refused it. */
int32_t jixlib_radProviderUpdate(const char* name, const char* path);

#ifdef __cplusplus
}
#endif

#endif
