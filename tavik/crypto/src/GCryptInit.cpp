#include "tavik/crypto/GCryptInit.h"

#include <gcrypt.h>

namespace tavik::crypto {

// libgcrypt 1.6 and later bring their own thread support, so no thread
// callbacks are installed here.
void GCryptInit::InitializeGcrypt(bool disable_secure_memory) {
  gcry_check_version("1.2.3");
  if (disable_secure_memory) {
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  }
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
}

}  // namespace tavik::crypto
