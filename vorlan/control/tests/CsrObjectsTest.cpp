// Built with AddressSanitizer and LeakSanitizer: a leak or a double free of
// the request's objects fails the test.
#include "tavik/vorlan/CsrObjects.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

namespace tavik::vorlan {
namespace {

TEST(CsrObjectsTest, FreesABuiltRequestOnceAndLeavesTheSubject) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  ASSERT_NE(key, nullptr);
  X509_NAME* subject = X509_NAME_new();
  ASSERT_EQ(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("camera"), -1, -1, 0),
            1);

  CsrObjects objects;
  objects.request = X509_REQ_new();
  objects.subject = subject;
  ASSERT_EQ(X509_REQ_set_subject_name(objects.request, objects.subject), 1);
  ASSERT_EQ(X509_REQ_set_pubkey(objects.request, key), 1);
  objects.extensions = sk_X509_EXTENSION_new_null();
  for (const auto& [nid, value] : {std::pair{NID_key_usage, "digitalSignature"},
                                   std::pair{NID_subject_alt_name, "DNS:camera.local"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
    ASSERT_NE(extension, nullptr);
    sk_X509_EXTENSION_push(objects.extensions, extension);
  }
  ASSERT_EQ(X509_REQ_add_extensions(objects.request, objects.extensions), 1);
  ASSERT_GT(X509_REQ_sign(objects.request, key, EVP_sha256()), 0);
  const int length = i2d_X509_REQ(objects.request, &objects.encoded);
  ASSERT_GT(length, 0);
  ASSERT_NE(objects.encoded, nullptr);

  FreeCsrObjects(objects);
  EXPECT_EQ(objects.request, nullptr);
  EXPECT_EQ(objects.subject, nullptr);
  EXPECT_EQ(objects.extensions, nullptr);
  EXPECT_EQ(objects.encoded, nullptr);
  FreeCsrObjects(objects);  // nothing left to free

  // The caller's subject is still whole.
  char text[64];
  X509_NAME_oneline(subject, text, sizeof text);
  EXPECT_STREQ(text, "/CN=camera");
  X509_NAME_free(subject);
  EVP_PKEY_free(key);
}

TEST(CsrObjectsTest, PartlyBuiltObjects) {
  CsrObjects only_buffer;
  only_buffer.encoded = static_cast<unsigned char*>(OPENSSL_malloc(16));
  FreeCsrObjects(only_buffer);
  EXPECT_EQ(only_buffer.encoded, nullptr);

  CsrObjects empty_stack;
  empty_stack.extensions = sk_X509_EXTENSION_new_null();
  FreeCsrObjects(empty_stack);
  EXPECT_EQ(empty_stack.extensions, nullptr);

  CsrObjects none;
  FreeCsrObjects(none);
}

}  // namespace
}  // namespace tavik::vorlan
