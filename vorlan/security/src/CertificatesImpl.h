#pragma once

#include <openssl/types.h>
#include <sys/types.h>

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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
namespace tavik::osa {
class Thread;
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
class CertificatesImp::Impl {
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

  // Members and empty tables; reads the store directory and the HTTPS path
  // from the settings group "Networking/Certificates". Creates no file.
  explicit Impl(VorlanEnv* env);
  virtual ~Impl();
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
  bool _running = false;                 // _keyLock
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

 private:
  void BuildCapabilities();
  void ReadStoreSettings();
};

}  // namespace tavik::vorlan::imp
