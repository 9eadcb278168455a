#pragma once

#include <openssl/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

typedef struct X509_req_st X509_REQ;

namespace tavik::vorlan {
class VorlanEnv;
class VorlanTime;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// One PKCS#10 attribute of a request: its type as dotted decimal text and the
// DER encoding of its one value.
struct BasicReqAttribute {
  BasicReqAttribute(std::string oid_text, std::string der_value)
      : oid(std::move(oid_text)), value(std::move(der_value)) {}
  std::string oid;
  std::string value;
};

// One X.509 v3 extension of a request or certificate: its identifier (an arc
// directly under "2.5.29."), the bytes placed as the content of extnValue and
// whether it is critical.
struct X509v3ReqAttribute {
  X509v3ReqAttribute(std::string oid_text, std::string der_value, bool is_critical = false)
      : oid(std::move(oid_text)), value(std::move(der_value)), critical(is_critical) {}
  std::string oid;
  std::string value;
  bool critical = false;
};

// The X.509 work of the certificate store and the security operations:
// subject texts to names, PKCS#10 requests, self-signed certificates, key
// states and their ONVIF texts, key values and hexadecimal texts.
//
// Failures throw a plain int holding an errno number: 2 key missing or not
// private; 3 extension outside "2.5.29." or extensions for version 1; 5 an
// OpenSSL call, the host name or the file failed; 6 unsupported signature
// algorithm; 13 algorithm does not fit the key; 14 invalid attribute or
// extension identifier or attribute value; 22 malformed subject or missing
// countryName/commonName; 57 unsupported certificate version. Objects
// returned belong to the caller. No state but the constant algorithm table;
// any thread. Private key material never appears in an error.
class CertificateUtil {
 public:
  enum KeyState { Generating = 0, Ok = 1, Corrupt = 2 };

  // One stored key as the keystore operations report it; ordered by keyId.
  struct KeyAttributes {
    KeyAttributes() = default;
    KeyAttributes(std::string key_id, std::string key_alias, KeyState key_state, bool has_private)
        : keyId(std::move(key_id)),
          alias(std::move(key_alias)),
          state(key_state),
          hasPrivateKey(has_private) {}
    bool operator<(const KeyAttributes& other) const { return keyId < other.keyId; }
    std::string keyId;
    std::string alias;
    KeyState state = Corrupt;
    bool hasPrivateKey = false;
  };

  // "generating", "ok", else "corrupt".
  static std::string KeyStateToOnvif(KeyState state);
  // "generating" and "ok" (case-sensitive); any other text is Corrupt.
  static KeyState OnvifToKeyState(const std::string& text);

  // Copies the RSA modulus (or DSA public value) into `out`, its bit count up
  // to a multiple of 8 into `bits` and whether the private part is present.
  // False, nothing touched, for a null key or number or another key type.
  static bool ExtractValues(EVP_PKEY* key, BIGNUM* out, unsigned& bits, bool& is_private);
  // An RSA key with d or a DSA key with its private value.
  static bool KeyIsPrivate(EVP_PKEY* key);

  // Appends one entry (joining the last relative name when asked), checking
  // the length against OpenSSL's string table: 22 outside it, 5 on failure.
  static void AddRDNToX509Name(X509_NAME* name, int nid, const std::string& value,
                               bool join_previous);
  // "#" followed by pairs of hexadecimal digits becomes those bytes (true);
  // other texts stay (false); a bad "#" text throws 22.
  static bool DecodeHexString(std::string& text);
  // Parses "/C=US/CN=cam" (slash form) or "CN=cam, C=US" (comma form); an
  // empty text gives an empty name. Throws 22 or 5.
  static X509_NAME* CreateX509NameFromSubject(const std::string& subject);

  // Upper-case hexadecimal, "00" in front unless it begins with 0 to 7;
  // "(nil)" for null.
  static std::string ToHexString(const BIGNUM* number);
  // The value's bytes as an unsigned 32-bit number, lower-case, without
  // leading zero bytes, "00" in front when it begins with 8 to f; 0 is "00".
  static std::string ToHexString(long value);

  // Signature algorithm NID to whether it needs an RSA key.
  static std::map<int, bool> GetSupportedDigestAlgorithms();

  // A signed request over `key`. An empty `subject` is filled in place with
  // the default subject (the camera's host name from the networking
  // provider as commonName). `signature_nid` 0 asks for the key's default,
  // which is written back.
  static X509_REQ* CreateCSR(VorlanEnv* env, EVP_PKEY* key, X509_NAME* subject, int& signature_nid,
                             const std::vector<BasicReqAttribute>& attributes,
                             const std::vector<X509v3ReqAttribute>& extensions);
  // Writes the unencrypted private key block and a self-signed certificate
  // to `path` (replaced atomically, mode 0600 when new). The serial number
  // is read from the 8 characters starting two after the last "/".
  static void SelfSign(VorlanEnv* env, const std::string& path, EVP_PKEY* key, unsigned version,
                       X509_NAME* subject, const VorlanTime& not_before,
                       const VorlanTime& not_after, int signature_nid,
                       const std::vector<X509v3ReqAttribute>& extensions);

  // The locality of the default subject.
  static constexpr const char* kDefaultLocality = "Fresno";
};

}  // namespace tavik::vorlan::imp
