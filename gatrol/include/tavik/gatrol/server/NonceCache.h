#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tavik/osa/Mutex.h"
#include "tavik/osa/TimeSpan.h"
#include "tavik/osa/TimeStruct.h"

namespace tavik::osa {
class ITimeSource;
}

namespace tavik::gatrol::server {

// The digest nonces the service issued or saw, so that an HTTP digest answer
// is accepted only for a known, fresh nonce with a growing count, and a
// WS-Security nonce only once.
//
// A nonce stays known for 300 seconds after it entered (known at +300 s, gone
// one microsecond later). Every operation first drops expired nonces and,
// when more than 1024 remain, the one that entered first. Only Has enters
// nonces. Thread-safe (lock "NonceCache").
class NonceCache {
 public:
  static constexpr int kLifetimeSecs = 300;
  static constexpr std::size_t kMaxEntries = 1024;

  struct CacheEntry {
    tavik::osa::TimeStruct first_seen;
    std::uint32_t count = 0;  // highest digest nonce count accepted so far
  };

  // `time` (not owned) must outlive the cache.
  explicit NonceCache(tavik::osa::ITimeSource* time);
  virtual ~NonceCache();
  NonceCache(const NonceCache&) = delete;
  NonceCache& operator=(const NonceCache&) = delete;

  // True when the nonce is known; an unknown one is entered (count 0) and the
  // answer is false.
  bool Has(const std::string& nonce);
  // True when the nonce must be refused: unknown, or `count` (hexadecimal
  // text as strtoul base 16 reads it) does not exceed the highest count
  // accepted so far. An empty count is accepted and changes nothing.
  bool CheckNonceAndCount(const std::string& nonce, const std::string& count);

  std::size_t Size() const;

 private:
  // Caller holds the lock.
  void CheckExpire();
  static bool CheckCount(CacheEntry& entry, const std::string& count);

  tavik::osa::ITimeSource* time_;
  tavik::osa::TimeSpan lifetime_;
  std::map<std::string, CacheEntry> entries_;  // Guarded by mutex_.
  mutable tavik::osa::Mutex mutex_;
};

}  // namespace tavik::gatrol::server
