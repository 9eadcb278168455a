#include "tavik/vorlan/imp/CertificateUtil.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "StoreFiles.h"
#include "json/reader.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan::imp {
namespace {

constexpr const char* kExtensionPrefix = "2.5.29.";

struct Free {
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
  void operator()(X509_REQ* p) const { X509_REQ_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
  void operator()(ASN1_TYPE* p) const { ASN1_TYPE_free(p); }
  void operator()(ASN1_STRING* p) const { ASN1_STRING_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(STACK_OF(X509_EXTENSION) * p) const {
    sk_X509_EXTENSION_pop_free(p, X509_EXTENSION_free);
  }
  void operator()(BIO* p) const { BIO_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

bool IsRsa(EVP_PKEY* key) {
  return EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
}
bool IsDsa(EVP_PKEY* key) {
  return EVP_PKEY_get_base_id(key) == EVP_PKEY_DSA;
}

// Whether the key holds the BIGNUM parameter `name` (freed again).
bool HasParameter(EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &value) != 1)
    return false;
  BN_clear_free(value);
  return true;
}

// The number of backslashes directly before position `i`.
std::size_t BackslashesBefore(const std::string& text, std::size_t i) {
  std::size_t n = 0;
  while (i > n && text[i - 1 - n] == '\\')
    ++n;
  return n;
}

bool Escaped(const std::string& text, std::size_t i) {
  return BackslashesBefore(text, i) % 2 == 1;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Cleans a type or value text of a subject component (see the grammar in
// CreateX509NameFromSubject).
std::string Clean(std::string text, bool comma_form) {
  if (comma_form) {
    const std::size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
    while (!text.empty() && text.back() == ' ' && !Escaped(text, text.size() - 1))
      text.pop_back();
    if (CertificateUtil::DecodeHexString(text))
      return text;
    const bool ends_quoted =
        text.size() >= 2 && text.back() == '"' && !Escaped(text, text.size() - 1);
    const bool begins_quoted = !text.empty() && text.front() == '"';
    if (ends_quoted != begins_quoted)
      throw 22;
    if (begins_quoted)
      text = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '"' && !Escaped(text, i))
        throw 22;
    }
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size())
      throw 22;
    const int high = comma_form ? HexDigit(text[i]) : -1;
    if (high < 0) {
      out += text[i];
      continue;
    }
    const int low = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    if (low < 0)
      throw 22;
    out += static_cast<char>(high * 16 + low);
    ++i;
  }
  return out;
}

const std::map<int, bool>& DigestTable() {
  static std::once_flag once;
  static std::map<int, bool> table;
  std::call_once(once, [] {
    table = {{NID_sha1WithRSAEncryption, true},   {NID_sha224WithRSAEncryption, true},
             {NID_sha256WithRSAEncryption, true}, {NID_sha384WithRSAEncryption, true},
             {NID_sha512WithRSAEncryption, true}, {NID_md2WithRSAEncryption, true},
             {NID_md5WithRSAEncryption, true},    {NID_dsaWithSHA1, false}};
  });
  return table;
}

// Strict dotted decimal: two or more arcs of digits, the first 0 to 2.
// OpenSSL's own reading lets empty arcs through ("1..2", "2.5.29.").
Owned<ASN1_OBJECT> ParseOid(const std::string& text) {
  std::size_t arcs = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::size_t end = dot == std::string::npos ? text.size() : dot;
    if (end == start || text.find_first_not_of("0123456789", start) < end)
      return nullptr;
    ++arcs;
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  if (arcs < 2 || text[0] > '2' || (text[1] != '.'))
    return nullptr;
  return Owned<ASN1_OBJECT>(OBJ_txt2obj(text.c_str(), 1));
}

// The message digest of a signature algorithm; 5 when this OpenSSL has none
// (md2). The algorithm's own digest is taken by number: OpenSSL 3 no longer
// finds every signature algorithm's short name as a digest name.
const EVP_MD* DigestOf(int signature_nid) {
  int digest_nid = NID_undef;
  int key_nid = NID_undef;
  if (OBJ_find_sigid_algs(signature_nid, &digest_nid, &key_nid) != 1)
    throw 5;
  const EVP_MD* md = EVP_get_digestbynid(digest_nid);
  if (md == nullptr)
    throw 5;
  return md;
}

// The checks and construction of one extension, shared by requests and
// certificates.
Owned<X509_EXTENSION> MakeExtension(const X509v3ReqAttribute& extension) {
  const std::string& oid = extension.oid;
  if (oid.empty() || oid.find_first_not_of("0123456789.") != std::string::npos || oid[0] == '.')
    throw 14;
  const std::size_t prefix = std::strlen(kExtensionPrefix);
  if (oid.compare(0, prefix, kExtensionPrefix) != 0 || oid.find('.', prefix) != std::string::npos)
    throw 3;
  Owned<ASN1_OBJECT> object = ParseOid(oid);
  if (!object)
    throw 14;
  Owned<ASN1_STRING> content(ASN1_OCTET_STRING_new());
  if (!content || ASN1_OCTET_STRING_set(
                      content.get(), reinterpret_cast<const unsigned char*>(extension.value.data()),
                      static_cast<int>(extension.value.size())) != 1)
    throw 5;
  Owned<X509_EXTENSION> made(X509_EXTENSION_create_by_OBJ(
      nullptr, object.get(), extension.critical ? 1 : 0, content.get()));
  if (!made)
    throw 5;
  return made;
}

std::string HostName(VorlanEnv* env) {
  if (env == nullptr)
    throw 5;
  auto& networking = env->SummonImpAs<ProviderImp<interfaces::INetworkingV2Provider>>();
  const std::string answer = networking.GetProvider()->Get("{\"settings\":[\"[Hostname]Name\"]}");
  std::istringstream in(answer);
  json::Object object;
  json::Reader::Read(object, in);
  return static_cast<const json::String&>(std::as_const(object)["[Hostname]Name"]).Value();
}

void AddDefaultSubject(VorlanEnv* env, X509_NAME* subject) {
  const std::string host = HostName(env);
  if (host.empty())
    throw 5;
  CertificateUtil::AddRDNToX509Name(subject, NID_countryName, "US", false);
  CertificateUtil::AddRDNToX509Name(subject, NID_stateOrProvinceName, "California", false);
  CertificateUtil::AddRDNToX509Name(subject, NID_localityName, CertificateUtil::kDefaultLocality,
                                    false);
  CertificateUtil::AddRDNToX509Name(subject, NID_organizationName, "Ostrevin Electric", false);
  CertificateUtil::AddRDNToX509Name(subject, NID_commonName, host, false);
}

// Adds one basic attribute with exactly the given value.
void AddAttribute(X509_REQ* request, const BasicReqAttribute& attribute) {
  const auto* p = reinterpret_cast<const unsigned char*>(attribute.value.data());
  const long size = static_cast<long>(attribute.value.size());
  Owned<ASN1_TYPE> value(d2i_ASN1_TYPE(nullptr, &p, size));
  // Trailing bytes would not be carried: the value is not one ASN.1 value.
  if (!value || p != reinterpret_cast<const unsigned char*>(attribute.value.data()) + size)
    throw 14;
  Owned<ASN1_OBJECT> object = ParseOid(attribute.oid);
  if (!object)
    throw 14;
  const int type = ASN1_TYPE_get(value.get());
  // A BOOLEAN has no string content to carry; NULL and OBJECT IDENTIFIER
  // values are refused as well.
  if (type == V_ASN1_NULL || type == V_ASN1_OBJECT || type == V_ASN1_BOOLEAN || type == 0)
    throw 14;
  // Length -1: the decoded value is copied as it is (sign of an INTEGER,
  // whole encoding of a SEQUENCE or SET).
  if (X509_REQ_add1_attr_by_OBJ(request, object.get(), type,
                                reinterpret_cast<const unsigned char*>(value->value.ptr), -1) != 1)
    throw 5;
}

}  // namespace

std::string CertificateUtil::KeyStateToOnvif(KeyState state) {
  switch (state) {
    case Generating:
      return "generating";
    case Ok:
      return "ok";
    default:
      return "corrupt";
  }
}

CertificateUtil::KeyState CertificateUtil::OnvifToKeyState(const std::string& text) {
  if (text == "generating")
    return Generating;
  if (text == "ok")
    return Ok;
  return Corrupt;
}

bool CertificateUtil::ExtractValues(EVP_PKEY* key, BIGNUM* out, unsigned& bits, bool& is_private) {
  if (key == nullptr || out == nullptr)
    return false;
  const char* public_name = nullptr;
  const char* private_name = nullptr;
  if (IsRsa(key)) {
    public_name = OSSL_PKEY_PARAM_RSA_N;
    private_name = OSSL_PKEY_PARAM_RSA_D;
  } else if (IsDsa(key)) {
    public_name = OSSL_PKEY_PARAM_PUB_KEY;
    private_name = OSSL_PKEY_PARAM_PRIV_KEY;
  } else {
    return false;
  }
  BIGNUM* value = nullptr;
  if (EVP_PKEY_get_bn_param(key, public_name, &value) != 1)
    return false;
  Owned<BIGNUM> owned(value);
  if (BN_copy(out, value) == nullptr)
    return false;
  is_private = HasParameter(key, private_name);
  bits = (static_cast<unsigned>(BN_num_bits(out)) + 7) / 8 * 8;
  return true;
}

bool CertificateUtil::KeyIsPrivate(EVP_PKEY* key) {
  if (key == nullptr)
    return false;
  if (IsRsa(key))
    return HasParameter(key, OSSL_PKEY_PARAM_RSA_D);
  if (IsDsa(key))
    return HasParameter(key, OSSL_PKEY_PARAM_PRIV_KEY);
  return false;
}

void CertificateUtil::AddRDNToX509Name(X509_NAME* name, int nid, const std::string& value,
                                       bool join_previous) {
  const ASN1_STRING_TABLE* entry = ASN1_STRING_TABLE_get(nid);
  const long length = static_cast<long>(value.size());
  if (entry != nullptr && entry->maxsize > 0 &&
      (length < entry->minsize || length > entry->maxsize))
    throw 22;
  const int type =
      entry == nullptr || (entry->mask & B_ASN1_UTF8STRING) != 0 ? MBSTRING_UTF8 : MBSTRING_ASC;
  if (name == nullptr || X509_NAME_add_entry_by_NID(
                             name, nid, type, reinterpret_cast<const unsigned char*>(value.data()),
                             static_cast<int>(value.size()), -1, join_previous ? -1 : 0) != 1)
    throw 5;
}

bool CertificateUtil::DecodeHexString(std::string& text) {
  if (text.empty() || text[0] != '#')
    return false;
  if ((text.size() - 1) % 2 != 0)
    throw 22;
  std::string bytes;
  bytes.reserve((text.size() - 1) / 2);
  for (std::size_t i = 1; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0)
      throw 22;
    bytes += static_cast<char>(high * 16 + low);
  }
  text = std::move(bytes);
  return true;
}

X509_NAME* CertificateUtil::CreateX509NameFromSubject(const std::string& subject) {
  Owned<X509_NAME> name(X509_NAME_new());
  if (!name)
    throw 5;
  const bool comma_form = subject.empty() || subject[0] != '/';
  const char* separators = comma_form ? ",;+" : "/+";
  std::size_t start = comma_form ? 0 : 1;
  bool join = false;
  while (start < subject.size()) {
    std::size_t equals = std::string::npos;
    bool quoted = false;
    std::size_t end = start;
    std::size_t backslashes = 0;  // the run directly before `end`
    for (; end < subject.size(); ++end) {
      const char c = subject[end];
      const bool escaped = backslashes % 2 == 1;
      backslashes = c == '\\' ? backslashes + 1 : 0;
      if (escaped || c == '\\')
        continue;
      if (comma_form && c == '"') {
        quoted = !quoted;
        continue;
      }
      if (quoted)
        continue;
      if (std::strchr(separators, c) != nullptr && c != '\0')
        break;
      if (c == '=' && equals == std::string::npos)
        equals = end;
    }
    if (quoted)
      throw 22;
    if (equals == std::string::npos)
      throw 22;
    const char separator = end < subject.size() ? subject[end] : '\0';
    std::string type = Clean(subject.substr(start, equals - start), comma_form);
    const std::string value = Clean(subject.substr(equals + 1, end - equals - 1), comma_form);
    start = end + 1;
    if (value.empty()) {
      join = false;
      continue;
    }
    if (comma_form && (type.compare(0, 4, "oid.") == 0 || type.compare(0, 4, "OID.") == 0))
      type.erase(0, 4);
    // OpenSSL reads the type as a C text: a zero byte would cut it short.
    if (type.find('\0') != std::string::npos)
      throw 22;
    const int nid = OBJ_txt2nid(type.c_str());
    if (nid == NID_undef)
      throw 22;
    AddRDNToX509Name(name.get(), nid, value, join);
    join = separator == '+';
  }
  return name.release();
}

std::string CertificateUtil::ToHexString(const BIGNUM* number) {
  if (number == nullptr)
    return "(nil)";
  char* hex = BN_bn2hex(number);
  if (hex == nullptr)
    return "(nil)";
  std::string text(hex);
  OPENSSL_free(hex);
  if (text.empty() || text[0] < '0' || text[0] > '7')
    text.insert(0, "00");
  return text;
}

std::string CertificateUtil::ToHexString(long value) {
  const auto number = static_cast<std::uint32_t>(value);
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  bool leading = true;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned byte = (number >> shift) & 0xff;
    if (leading && byte == 0)
      continue;
    leading = false;
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  if (text.empty() || text[0] > '7')
    text.insert(0, "00");
  return text;
}

std::map<int, bool> CertificateUtil::GetSupportedDigestAlgorithms() {
  return DigestTable();
}

X509_REQ* CertificateUtil::CreateCSR(VorlanEnv* env, EVP_PKEY* key, X509_NAME* subject,
                                     int& signature_nid,
                                     const std::vector<BasicReqAttribute>& attributes,
                                     const std::vector<X509v3ReqAttribute>& extensions) {
  if (subject == nullptr)
    throw 22;
  if (X509_NAME_entry_count(subject) == 0)
    AddDefaultSubject(env, subject);
  Owned<X509_REQ> request(X509_REQ_new());
  Owned<STACK_OF(X509_EXTENSION)> extension_list(sk_X509_EXTENSION_new_null());
  if (!request || !extension_list)
    throw 5;
  if (!KeyIsPrivate(key))
    throw 2;
  const bool rsa = IsRsa(key);
  if (signature_nid == 0) {
    signature_nid = rsa ? NID_sha1WithRSAEncryption : NID_dsaWithSHA1;
  } else {
    const auto& table = DigestTable();
    const auto row = table.find(signature_nid);
    if (row == table.end())
      throw 6;
    if (row->second != rsa)
      throw 13;
  }
  for (const auto& attribute : attributes)
    AddAttribute(request.get(), attribute);
  for (const auto& extension : extensions) {
    Owned<X509_EXTENSION> made = MakeExtension(extension);
    if (sk_X509_EXTENSION_push(extension_list.get(), made.get()) <= 0)
      throw 5;
    made.release();
  }
  const EVP_MD* md = DigestOf(signature_nid);
  if (X509_NAME_get_index_by_NID(subject, NID_countryName, -1) < 0 ||
      X509_NAME_get_index_by_NID(subject, NID_commonName, -1) < 0)
    throw 22;
  if (X509_REQ_set_subject_name(request.get(), subject) != 1 ||
      X509_REQ_set_version(request.get(), 0) != 1 || X509_REQ_set_pubkey(request.get(), key) != 1)
    throw 5;
  if (sk_X509_EXTENSION_num(extension_list.get()) > 0 &&
      X509_REQ_add_extensions(request.get(), extension_list.get()) != 1)
    throw 5;
  if (X509_REQ_sign(request.get(), key, md) <= 0)
    throw 5;
  return request.release();
}

void CertificateUtil::SelfSign(VorlanEnv* env, const std::string& path, EVP_PKEY* key,
                               unsigned version, X509_NAME* subject, const VorlanTime& not_before,
                               const VorlanTime& not_after, int signature_nid,
                               const std::vector<X509v3ReqAttribute>& extensions) {
  Owned<X509_REQ> request(CreateCSR(env, key, subject, signature_nid, {}, {}));
  Owned<X509> certificate(X509_new());
  Owned<BIGNUM> serial(BN_new());
  if (!certificate || !serial)
    throw 5;
  Owned<ASN1_STRING> from(not_before.ToAsn1(false));
  Owned<ASN1_STRING> until(not_after.ToAsn1(false));
  if (!from || !until)
    throw 5;
  if (version == 1) {
    if (!extensions.empty())
      throw 3;
  } else if (version == 3) {
    for (const auto& extension : extensions) {
      Owned<X509_EXTENSION> made = MakeExtension(extension);
      if (X509_add_ext(certificate.get(), made.get(), -1) != 1)
        throw 5;
    }
  } else {
    throw 57;
  }
  X509_NAME* name = X509_REQ_get_subject_name(request.get());
  if (X509_set_subject_name(certificate.get(), name) != 1 ||
      X509_set_issuer_name(certificate.get(), name) != 1)
    throw 5;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.size() < slash + 2 + 8)
    throw 5;
  const std::string serial_text = path.substr(slash + 2, 8);
  BIGNUM* parsed = serial.get();
  // A sign would make a negative serial number, which X.509 does not allow.
  if (HexDigit(serial_text[0]) < 0 || BN_hex2bn(&parsed, serial_text.c_str()) == 0)
    throw 5;
  Owned<ASN1_STRING> serial_number(BN_to_ASN1_INTEGER(serial.get(), nullptr));
  if (!serial_number || X509_set_serialNumber(certificate.get(), serial_number.get()) != 1 ||
      X509_set1_notBefore(certificate.get(), from.get()) != 1 ||
      X509_set1_notAfter(certificate.get(), until.get()) != 1 ||
      X509_set_version(certificate.get(), static_cast<long>(version) - 1) != 1 ||
      X509_set_pubkey(certificate.get(), key) != 1)
    throw 5;
  if (X509_sign(certificate.get(), key, DigestOf(signature_nid)) <= 0)
    throw 5;
  Owned<BIO> out(BIO_new(BIO_s_mem()));
  if (!out ||
      PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(out.get(), certificate.get()) != 1)
    throw 5;
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  std::string pem(data, static_cast<std::size_t>(size));
  OPENSSL_cleanse(data, static_cast<std::size_t>(size));
  const bool written = WriteStoreFile(path, pem);
  OPENSSL_cleanse(pem.data(), pem.size());
  if (!written)
    throw 5;
}

}  // namespace tavik::vorlan::imp
