#include "tavik/gatrol/server/NonceCache.h"

#include <cstdlib>

#include "tavik/osa/ITimeSource.h"

namespace tavik::gatrol::server {

NonceCache::NonceCache(tavik::osa::ITimeSource* time)
    : time_(time),
      lifetime_(tavik::osa::TimeSpan::FromSeconds(kLifetimeSecs)),
      mutex_("NonceCache") {}

NonceCache::~NonceCache() = default;

bool NonceCache::Has(const std::string& nonce) {
  tavik::osa::MutexAutoLock lock(&mutex_);
  CheckExpire();
  if (entries_.count(nonce) != 0) {
    return true;
  }
  CacheEntry entry;
  entry.first_seen = time_->Now();
  entries_.emplace(nonce, entry);
  return false;
}

bool NonceCache::CheckNonceAndCount(const std::string& nonce, const std::string& count) {
  tavik::osa::MutexAutoLock lock(&mutex_);
  CheckExpire();
  auto it = entries_.find(nonce);
  if (it == entries_.end()) {
    return true;
  }
  return CheckCount(it->second, count);
}

std::size_t NonceCache::Size() const {
  tavik::osa::MutexAutoLock lock(&mutex_);
  return entries_.size();
}

bool NonceCache::CheckCount(CacheEntry& entry, const std::string& count) {
  if (count.empty()) {
    return false;
  }
  // As strtoul base 16 reads it: blanks, sign and "0x" accepted, no digits
  // give 0, anything beyond 32 bits (a negated value included) saturates.
  unsigned long long parsed = std::strtoull(count.c_str(), nullptr, 16);
  const std::uint32_t value =
      parsed > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(parsed);
  if (entry.count < value) {
    entry.count = value;
    return false;
  }
  return true;
}

void NonceCache::CheckExpire() {
  const auto now = static_cast<long long>(time_->Now().CombinedMicroseconds());
  const long long lifetime = lifetime_.AsMicroseconds();
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto seen = static_cast<long long>(it->second.first_seen.CombinedMicroseconds());
    if (seen + lifetime < now) {
      it = entries_.erase(it);
      continue;
    }
    if (oldest == entries_.end() || it->second.first_seen < oldest->second.first_seen) {
      oldest = it;
    }
    ++it;
  }
  if (entries_.size() > kMaxEntries && oldest != entries_.end()) {
    entries_.erase(oldest);
  }
}

}  // namespace tavik::gatrol::server
