#include "tavik/crypto/CryptoException.h"

#include <gcrypt.h>

namespace tavik::crypto {

GCryptException::GCryptException(unsigned int error)
    : CryptoException(gcry_strerror(error)), source_(gcry_strsource(error)) {}

}  // namespace tavik::crypto
