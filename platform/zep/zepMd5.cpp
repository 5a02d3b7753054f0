// The runtime's MD5 digest.
#include <openssl/evp.h>

#include <cstring>

#include "zep/zepRuntime.h"

void md5_calc(uint8_t* digest, const void* data, uint32_t length) {
  unsigned int size = 0;
  if (EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr) != 1) {
    // MD5 over memory cannot fail short of a broken crypto library; leave a
    // defined digest rather than stack garbage.
    std::memset(digest, 0, 16);
  }
}
