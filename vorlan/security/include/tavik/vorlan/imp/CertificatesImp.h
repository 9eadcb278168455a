#pragma once

#include <openssl/types.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/imp/CertificateUtil.h"

struct tas__Capabilities;

namespace tavik::core {
class Logger;
}

namespace tavik::vorlan {
class VorlanEnv;
class VorlanTime;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// The certificate store of the web service: key pairs, certificates and
// certification paths kept as PEM files in one directory (by default
// "/var/ssl/vorlan") and as settings groups. Registered with the service
// registry; all state lives in the Impl.
class CertificatesImp : public IVorlanService {
 public:
  class Impl;

  // `key_generator` names the key generator program; empty: the one beside
  // the running program.
  explicit CertificatesImp(VorlanEnv* env, const std::string& key_generator = std::string());
  ~CertificatesImp() override;
  CertificatesImp(const CertificatesImp&) = delete;
  CertificatesImp& operator=(const CertificatesImp&) = delete;

  // The environment's store, created on first use. Throws the
  // environment's exceptions.
  static CertificatesImp* Get();

  Impl& GetImpl() { return *impl_; }

  // The advanced security capabilities, built with the store; lives as long
  // as it.
  const tas__Capabilities* GetCapabilities() const;

  // Every failure is thrown as a plain int holding an errno number (see
  // each operation). Thread-safe: each operation takes the store's locks it
  // needs, in the order paths, certificates, keys.

  // ------------------------------------------------------------------ keys
  // Queues a key pair (RSA 32 to 16384 bits, DSA 512 to 1024 in steps of
  // 64) and returns the estimated seconds until it is ready (0 after
  // waiting for it). 28 when 64 keys exist, 22 for a length not allowed.
  int CreateKey(const std::string& alias, bool is_rsa, unsigned length, bool wait, std::string& id);
  // 22 empty or missing, 16 a certificate holds the key. A generation still
  // queued is dropped, a running one cancelled.
  void DeleteKey(const std::string& id);
  std::set<CertificateUtil::KeyAttributes> GetKeys();
  std::string GetKeyAlias(const std::string& id);              // 22 missing
  CertificateUtil::KeyState KeyStatus(const std::string& id);  // 22 missing
  bool HasPrivateKey(const std::string& id);                   // 22 missing
  std::string GetKeyId(const std::string& certificate_id);     // 2 missing
  unsigned GetKeyLength(const std::string& certificate_id);    // 2 missing
  bool IsValidForTls(const std::string& certificate_id);

  // -------------------------------------------------- requests, certificates
  // The DER bytes of a signed PKCS#10 request: 2 missing key, 1 key not Ok,
  // the codes of CertificateUtil::CreateCSR.
  std::string CreateRequest(const std::string& key_id, X509_NAME* subject, int signature_nid,
                            const std::vector<BasicReqAttribute>& attributes,
                            const std::vector<X509v3ReqAttribute>& extensions);
  std::string CreateRequest(const std::string& key_id, X509_NAME* subject);
  // A self-signed certificate over a stored key; its generated id. 28 when
  // 16 exist, 14 for a key without key object; a failure leaves the key.
  std::string CreateCertificate(const std::string& key_id, const std::string& alias,
                                unsigned version, X509_NAME* subject, const VorlanTime& valid_from,
                                const VorlanTime& valid_until, int signature_nid,
                                const std::vector<X509v3ReqAttribute>& extensions);
  // A version 1 certificate under the caller's id (or a generated one when
  // empty) over a key made for it: 17 for an id not conformant or taken;
  // any failure after the id check deletes the key unless a certificate
  // holds it.
  std::string CreateCertificate(const std::string& certificate_id, const std::string& key_id,
                                X509_NAME* subject, const VorlanTime& valid_from,
                                const VorlanTime& valid_until);
  // 2 missing, 16 a path holds it.
  void DeleteCertificate(const std::string& id);
  bool HasCertificateId(const std::string& id) const;
  std::set<std::string> GetCertificateIds();
  std::string GetCertificateId(const std::string& file_name);
  std::string GetCertificateAlias(const std::string& id);  // 22 missing
  std::string GetFileName(const std::string& id);          // 2 missing
  bool IsEnabled(const std::string& id);
  void SetEnabled(const std::string& id, bool enabled);
  bool IsCertificateReferenced(const std::string& id);
  // Its own id when self-issued, else the first stored issuer or empty.
  std::string GetCertificateAuthorityId(const std::string& id);  // 22 missing
  // Attribute getters: 2 missing.
  std::string GetVersion(const std::string& id);
  std::string GetSerialNumber(const std::string& id);
  std::string GetSignatureAlgorithm(const std::string& id);
  std::string GetIssuer(const std::string& id);
  std::string GetSubject(const std::string& id);
  VorlanTime GetValidFrom(const std::string& id);
  VorlanTime GetValidUntil(const std::string& id);
  bool IsCertificateAuthority(const std::string& id);
  std::string GetUsage(const std::string& id);
  bool IsUsageCritical(const std::string& id);
  std::string GetExtendedUsage(const std::string& id);
  bool IsExtendedUsageCritical(const std::string& id);
  std::string GetData(const std::string& id);

  // ------------------------------------------------------ paths, 802.1X
  // A path of the certificates in order, each checked against the next
  // one's key: 7 when 16 exist, 2 empty list or missing certificate, 22 a
  // broken chain, 5 a file that cannot be read or written.
  std::string AddPath(const std::string& alias, const std::vector<std::string>& ids, bool reuse);
  void DeletePath(const std::string& id);                   // 16 in use, 2 missing
  std::vector<std::string> GetPath(const std::string& id);  // 2 missing
  std::string GetPathAlias(const std::string& id);          // 2 missing
  std::set<std::string> GetPathIds();
  std::vector<std::string> FindPathIdsFor(const std::string& certificate_id);
  bool IsPathReferenced(const std::string& id) const;
  std::string GetTlsPathId() const;
  std::set<std::string> GetDot1XIds() const;
  void GetDot1XConfiguration(const std::string& token, std::string& protocol,
                             std::string& inner_authentication, std::string& user_name,
                             std::string& password, std::string& anonymous_id,
                             std::string& path_id) const;
  void DeleteDot1XConfiguration(const std::string& token);
  void CreateOrModifyDot1XConfiguration(const std::string& token, const std::string& protocol,
                                        const std::string& inner_authentication,
                                        const std::string& user_name, const std::string& password,
                                        const std::string& anonymous_id, const std::string& path_id,
                                        bool modify);

  // ------------------------------------------- upload, HTTPS, reload
  // An uploaded DER certificate, with its DER private key when not empty:
  // its id. See Impl::LoadCertificate for the refusals.
  std::string LoadCertificate(const std::string& id, const std::string& alias,
                              const std::string& certificate, const std::string& private_key,
                              const std::string& password, bool private_key_required);
  // The path of the front web server's HTTPS (empty: HTTPS off, HTTP on);
  // true when the network daemon took it.
  bool SetTls(const std::string& path_id);
  // The HTTPS path, or one made for the first enabled certificate with a
  // private key; empty when none. Not assigned: pass it to SetTls.
  std::string GetLegacyPathId();
  // Reloads the keys and certificates from the settings and files.
  void __Reinitialize();

 private:
  core::Logger* logger_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::vorlan::imp
