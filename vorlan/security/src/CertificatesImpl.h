#pragma once

#include <openssl/types.h>
#include <sys/types.h>

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tavik/osa/Thread.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/CertificateInfo.h"
#include "tavik/vorlan/imp/CertificatesImp.h"
#include "tavik/vorlan/imp/Dot1XInfo.h"
#include "tavik/vorlan/imp/KeyInfo.h"
#include "tavik/vorlan/imp/PathInfo.h"

struct soap;
struct tas__Capabilities;

namespace tavik::core {
class Logger;
}
namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::vorlan::imp {

// A lock of the store that knows its holder and traces, at TRACE level,
// every take and release as "<function>:<line> requesting|acquired|releasing
// <name>". Recursive: the holder may take it again and releases it as often.
// lock()/unlock() (untraced) make it usable with a condition.
class StoreLock {
 public:
  StoreLock(const char* name, core::Logger* logger) : name_(name), logger_(logger) {}
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  void Lock(const char* function, int line);
  void Release(const char* function, int line);
  // Whether the calling thread holds the lock.
  bool HeldByCaller() const { return owner_.load() == std::this_thread::get_id(); }
  // Logs "<function>:<line> caller not holding <name>" and aborts the
  // process when the calling thread does not hold the lock.
  void RequireHeld(const char* function, int line) const;
  const char* Name() const { return name_; }

  void lock();
  void unlock();

 private:
  const char* name_;
  core::Logger* logger_;
  friend class StoreCondition;
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;  // Written by the holder only.
};

// Holds a StoreLock for a scope.
class StoreGuard {
 public:
  StoreGuard(StoreLock& lock, const char* function, int line)
      : lock_(lock), function_(function), line_(line) {
    lock_.Lock(function_, line_);
  }
  ~StoreGuard() { lock_.Release(function_, line_); }
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;

 private:
  StoreLock& lock_;
  const char* function_;
  int line_;
};

// A condition used with one StoreLock; waits and signals are traced as
// "releasing <lock> and waiting for <condition>", "received <condition> and
// acquired <lock>" and "signaling <condition>".
class StoreCondition {
 public:
  StoreCondition(const char* name, core::Logger* logger) : name_(name), logger_(logger) {}
  StoreCondition(const StoreCondition&) = delete;
  StoreCondition& operator=(const StoreCondition&) = delete;

  // The caller holds `lock` (however often); it holds it as often again on
  // return.
  void Wait(StoreLock& lock, const char* function, int line);
  void Signal(const char* function, int line);

 private:
  const char* name_;
  core::Logger* logger_;
  std::condition_variable_any condition_;
};

// The state of the certificate store: its tables of keys, certificates and
// paths, the store directory, the path assigned to HTTPS, the 802.1X
// configurations, the key generation state and the capabilities record.
//
// Locks, always taken in the order _pathLock, _certLock, _keyLock;
// _resourceLock alone. The store's failures are thrown as a plain int
// holding an errno number (2 missing, 5 I/O, 7/28 full, 16 busy, 17 taken or
// not conformant, 22 invalid, 25 no private key, 129 key rejected). Private
// keys and passwords never reach a log line or an error.
//
// Keys are generated one at a time by the worker thread "KeyGeneration"
// (Run), which starts the key generator program for the front entry of the
// queue, polls it every 500 ms, cancels it on a removal marker and, when it
// ends, loads the key file and announces "tns1:Advancedsecurity/Keystore/
// KeyStatus".
class CertificatesImp::Impl : public osa::Runnable {
 public:
  // One pending key generation; length and seconds both 0 mark a removal.
  struct KeyGen {
    std::string keyId;
    bool isRsa = true;
    unsigned length = 0;
    int seconds = 0;
  };

  static constexpr const char* kStoreGroup = "Networking/Certificates";
  static constexpr const char* kKeysBase = "Networking/Keys";
  static constexpr const char* kCertificatesBase = "Networking/Certificates";
  static constexpr const char* kPathsBase = "Networking/Paths";
  static constexpr const char* kDefaultDirectory = "/var/ssl/vorlan";
  static constexpr unsigned kMaximumKeys = 64;
  static constexpr unsigned kMaximumCertificates = 16;
  static constexpr unsigned kMaximumPaths = 16;

  static constexpr const char* kKeyStatusTopic = "tns1:Advancedsecurity/Keystore/KeyStatus";
  static constexpr const char* kKeyGenerator = "vorlan-keygen";
  static constexpr unsigned kWorkerStack = 256 * 1024;
  static constexpr unsigned kPollMilliseconds = 500;

  // Members and empty tables; reads the store directory and the HTTPS path
  // from the settings group "Networking/Certificates", registers the key
  // status topic and starts the worker. Creates no file. `key_generator`
  // names the key generator program; empty: "vorlan-keygen" beside the
  // running program.
  explicit Impl(VorlanEnv* env, const std::string& key_generator = std::string());
  // Stops the worker (a running generation is killed and leaves no file)
  // and joins it.
  ~Impl() override;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The key of the first PEM private key block of the file: traditional or
  // PKCS#8 DER, or encrypted PKCS#8 under `password`; RSA or DSA only. The
  // caller frees it. Throws 2 (unreadable file), 22 (no block, undecodable,
  // other key type), 5 (no memory BIO) or 129 (wrong password).
  static EVP_PKEY* GetKeyDataFromFile(const std::string& file_name, const std::string& password);
  // Steps of the above on the block's DER bytes.
  static EVP_PKEY* DecodePrivateKey(const std::string& der, const std::string& password);
  // The directory, "/", the id and ".pem" (kind 'c'), ".key" ('k') or
  // ".crt" (any other). An id that would leave the directory (a "/" or a
  // zero byte in it, "." or "..") throws 22.
  std::string ToFileName(const std::string& id, char kind) const;
  // The key group's "Generating" set to "false".
  void WriteKeyToTavikSettings(const std::string& key_id);
  // The key group merged with "Generating" "true", "Name" (when not empty),
  // "Length" and "IsRSA".
  void WriteKeyToTavikSettings(const std::string& key_id, bool is_rsa, const std::string& alias,
                               unsigned length);
  // A new id: "_" and 16 random bytes as lower-case hexadecimal digits in
  // the groups 8-4-4-4-12. Uniqueness is the caller's to check.
  static std::string MakeId();
  // A conformant copy of the id (see the store's identifiers).
  static std::string ToConformantId(const std::string& id);
  static bool IsConformantId(const std::string& id);

  // "<base>#<id>".
  static std::string KeyGroup(const std::string& id) { return std::string(kKeysBase) + "#" + id; }
  static std::string CertificateGroup(const std::string& id) {
    return std::string(kCertificatesBase) + "#" + id;
  }
  static std::string PathGroup(const std::string& id) { return std::string(kPathsBase) + "#" + id; }

  const tas__Capabilities* Capabilities() const { return _capabilities; }

  // ---------------------------------------------------------------- worker
  // The key generation worker; returns when _running turns false.
  void Run() override;
  // Clears _running without the lock or a signal: noticed at the next pass.
  void Stop() override { _running = false; }
  void SendKeyEvent(const std::string& key_id, CertificateUtil::KeyState state) const;
  // 5 x floor(0.5 + 2.22e-12 x length^3.7), at least 5.
  static int EstimateSeconds(unsigned length);

  // ------------------------------------------------------------------ keys
  int CreateKey(const std::string& alias, bool is_rsa, unsigned length, bool wait, std::string& id);
  // Takes _keyLock; 22 for an empty id.
  void DeleteKey(const std::string& id);
  // The caller holds _keyLock.
  void DeleteKey(std::map<std::string, boost::shared_ptr<KeyInfo>>::iterator position);
  void DeleteKeyNoThrow(const std::string& id);
  std::set<CertificateUtil::KeyAttributes> GetKeys();
  std::string GetKeyAlias(const std::string& id);
  CertificateUtil::KeyState KeyStatus(const std::string& id);
  bool HasPrivateKey(const std::string& id);
  std::string GetKeyId(const std::string& certificate_id);
  unsigned GetKeyLength(const std::string& certificate_id);
  bool IsValidForTls(const std::string& certificate_id);
  // The record of the key, an existing one of equal modulus or a new one
  // (file and settings written). The caller must not hold _keyLock.
  boost::shared_ptr<KeyInfo> MatchKey(EVP_PKEY* key);

  // ---------------------------------------------- requests, certificates
  std::string CreateRequest(const std::string& key_id, X509_NAME* subject, int signature_nid,
                            const std::vector<BasicReqAttribute>& attributes,
                            const std::vector<X509v3ReqAttribute>& extensions);
  // `delete_key_on_failure`: the key was made for this certificate and goes
  // when the certificate cannot be made.
  std::string CreateCertificate(const std::string& certificate_id, const std::string& key_id,
                                const std::string& alias, unsigned version, X509_NAME* subject,
                                const VorlanTime& valid_from, const VorlanTime& valid_until,
                                int signature_nid,
                                const std::vector<X509v3ReqAttribute>& extensions,
                                bool delete_key_on_failure);
  bool AddCertificate(const std::string& id, const std::string& file_name, const std::string& alias,
                      bool enabled);
  void AddKeyToCertificate(const std::string& key_id, const std::string& certificate_file);
  void DeleteCertificate(const std::string& id);
  bool HasCertificateId(const std::string& id) const;
  std::set<std::string> GetCertificateIds();
  std::string GetCertificateId(const std::string& file_name);
  std::string GetCertificateAlias(const std::string& id);
  std::string GetFileName(const std::string& id);
  bool IsEnabled(const std::string& id);
  void SetEnabled(const std::string& id, bool enabled);
  bool IsCertificateReferenced(const std::string& id);
  std::string GetCertificateAuthorityId(const std::string& id);
  // The certificate's issuer; the caller holds _certLock.
  std::string DoGetCertificateAuthorityId(const std::string& id);
  // The record of a certificate for the attribute getters: 2 missing, 5 an
  // empty record. The caller holds _certLock ("GetIterator").
  const CertificateInfo& GetCertificate(const std::string& id);

  // ------------------------------------------------------ paths, 802.1X
  std::string AddPath(const std::string& alias, const std::vector<std::string>& ids, bool reuse,
                      bool verify);
  void DeletePath(const std::string& id);
  std::vector<std::string> GetPath(const std::string& id);
  std::string GetPathAlias(const std::string& id);
  std::set<std::string> GetPathIds();
  std::vector<std::string> FindPathIdsFor(const std::string& certificate_id);
  bool IsPathReferenced(const std::string& id) const;
  void CreateOrModifyDot1XConfiguration(const std::string& token, const std::string& protocol,
                                        const std::string& inner_authentication,
                                        const std::string& user_name, const std::string& password,
                                        const std::string& anonymous_id, const std::string& path_id,
                                        bool modify);

  // ------------------------------------------- upload, start-up, HTTPS
  // Stores an uploaded DER certificate under `id` (a generated one when
  // empty), with its DER private key when not empty (an encrypted PKCS#8
  // key under `password`). Throws 7 (16 certificates), 17 (id not
  // conformant or taken), 22, 28 (64 keys), 129 (wrong password, a key not
  // private or not the certificate's, or `private_key_required` without a
  // private key in the store) or 5. A failure leaves no certificate, file
  // or group of the call and no key record made for the uploaded key.
  // Called without any store lock.
  std::string LoadCertificate(const std::string& id, const std::string& alias,
                              const std::string& certificate, const std::string& private_key,
                              const std::string& password, bool private_key_required);
  // Rebuilds the tables from the settings groups and files, drops what is
  // inconsistent, compares the HTTPS path with the network daemon's HTTPS
  // configuration and applies it again (SetTls), adopts private keys of the
  // directory and queues interrupted generations. Throws the settings
  // client's failures.
  void Init();
  // Assigns a path (or none: HTTPS off, HTTP on) to the front web server
  // through the network daemon; true when the daemon took it. "TLSPath"
  // is written every time.
  bool SetTls(const std::string& path_id);
  // Whether a stored path fits the configured certificate and authority
  // files; `user` names the configuration in the log. The caller holds
  // _pathLock.
  bool CheckPath(const char* user, const std::string& path_id, const std::string& certificate_file,
                 const std::string& authority_file);
  // The HTTPS path, or one made for the first enabled certificate with a
  // private key (and its issuer); empty when there is none.
  std::string GetLegacyPathId();
  // Gives private keys found in the store directory to records: a record of
  // equal modulus without private part, or a new one.
  void FindAllUnmappedKeys();
  // Empties the key and certificate tables and runs Init again (the paths
  // stay).
  void Reinitialize();

  // Makes `id` (a generated one when empty) unused by a file and the table
  // of the kind ('c', 'k', else path); false for a caller's id in use. The
  // caller holds the kind's lock.
  bool UniqueUuid(std::string& id, char kind);

  VorlanEnv* _env;
  settings::TavikSettingsClient* _settings;
  core::Logger* _logger;
  BIGNUM* _scratchModulus = nullptr;  // owned; guarded by _keyLock
  BIO* _memBio = nullptr;             // owned; guarded by _resourceLock
  std::string _certsDirectory;        // written by Init only
  std::map<std::string, boost::shared_ptr<CertificateInfo>> _certificates;  // _certLock
  std::map<std::string, boost::shared_ptr<KeyInfo>> _keys;                  // _keyLock
  std::map<std::string, PathInfo> _paths;                                   // _pathLock
  std::string _tlsPathId;                                                   // empty: HTTPS off
  Dot1XInfo _dot1X;
  osa::Thread* _keyGenThread = nullptr;  // owned
  std::atomic<bool> _running{false};     // _keyLock
  pid_t _keyGenPid = 0;                  // _keyLock
  StoreLock _resourceLock;
  StoreLock _keyLock;
  StoreLock _certLock;
  StoreLock _pathLock;
  StoreCondition _waitForQueue;     // with _keyLock
  StoreCondition _waitForKeyGen;    // with _keyLock
  VorlanTime _keyGenDue;            // _keyLock
  std::deque<KeyGen> _keyGenQueue;  // _keyLock
  struct soap* _soap = nullptr;     // owned; holds _capabilities
  tas__Capabilities* _capabilities = nullptr;

  std::string _keyGenerator;  // the key generator program
  int _keyGenPidFd = -1;      // the running child's pidfd; _keyLock
  bool _workerEnded = false;  // Run has returned (after a Stop); _keyLock

 private:
  void BuildCapabilities();
  void ReadStoreSettings();
  void RegisterKeyStatusTopic();
  void ReleaseResources();
  static std::string BesideThisProgram(const char* name);
  // Starts the key generator for the entry; the child's pid (its pidfd in
  // _keyGenPidFd), or -1.
  pid_t SpawnKeyGenerator(const KeyGen& entry);
  // Waits for the running child after a SIGKILL and forgets it.
  void KillKeyGenerator();
  // The key file and the generator's work file.
  void RemoveKeyFiles(const std::string& key_id);
  // One pass while a child runs; `current` is its key id.
  void PollKeyGenerator(std::string& current);
  // The outcome of a child that ended.
  void FinishKeyGeneration(const std::string& current);
};

}  // namespace tavik::vorlan::imp
