#pragma once

#include <openssl/x509.h>

namespace tavik::vorlan {

// The OpenSSL objects of a certificate signing request under construction,
// owned by the routine that builds the request (except `subject`).
struct CsrObjects {
  X509_REQ* request = nullptr;                      // owned
  X509_NAME* subject = nullptr;                     // the caller's: never freed here
  STACK_OF(X509_EXTENSION) * extensions = nullptr;  // owned, with its extensions
  unsigned char* encoded = nullptr;                 // owned, from OpenSSL's allocator
};

// Frees the encoded buffer, the extensions with their stack and the request,
// forgets the subject, and leaves every member null; an empty member is
// skipped, so a second call frees nothing. Never fails.
void FreeCsrObjects(CsrObjects& objects) noexcept;

}  // namespace tavik::vorlan
