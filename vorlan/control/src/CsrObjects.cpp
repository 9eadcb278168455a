#include "tavik/vorlan/CsrObjects.h"

#include <openssl/crypto.h>

namespace tavik::vorlan {

void FreeCsrObjects(CsrObjects& objects) noexcept {
  if (objects.encoded != nullptr) {
    OPENSSL_free(objects.encoded);
    objects.encoded = nullptr;
  }
  if (objects.extensions != nullptr) {
    sk_X509_EXTENSION_pop_free(objects.extensions, X509_EXTENSION_free);
    objects.extensions = nullptr;
  }
  objects.subject = nullptr;
  if (objects.request != nullptr) {
    X509_REQ_free(objects.request);
    objects.request = nullptr;
  }
}

}  // namespace tavik::vorlan
