// One stored item as test text: every property's name and bytes, read
// through the host's blob view, so that a comparison sees what no mapping
// shows.
#ifndef TESTS_TESTSUPPORT_TESTSTOREDITEM_H
#define TESTS_TESTSUPPORT_TESTSTOREDITEM_H

#include <cstdint>
#include <string>

#include "host/jixlib.h"

namespace testSupport {

// " name=bytes" for each property in the blob's order and a line end; "
// unreadable" and a line end when the host gives no blob.
inline std::string StoredItemText(const char* database, const std::string& key) {
  void* blob = nullptr;
  uint16_t size = 0;
  if (jixlib_kymEnumerateBlob(database, key.c_str(), &blob, &size) != JIXLIB_KYM_OK) return " unreadable\n";
  std::string all;
  uint16_t cursor = 0;
  const char* name = nullptr;
  uint8_t flags = 0;
  const uint8_t* data = nullptr;
  uint16_t length = 0;
  while (jixlib_dbBlobGetData(&name, &flags, &data, &length, blob, &cursor) == JIXLIB_KYM_OK)
    all += std::string(" ") + name + "=" + std::string(reinterpret_cast<const char*>(data), length);
  jixlib_kymFreeBuffer(blob);
  return all + "\n";
}

}  // namespace testSupport

#endif
