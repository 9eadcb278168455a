#pragma once

#include <map>

#include "tavik/osa/Mutex.h"
#include "tavik/osa/TimeSpan.h"
#include "tavik/osa/TimeStruct.h"

namespace tavik::gatrol::client {

// The key of a cache entry: a pointer to a command (not owned here) ordered
// by the command's own operator<.
template <class T>
class KeyPtrWrapper {
 public:
  explicit KeyPtrWrapper(T* command) : command_(command) {}
  virtual ~KeyPtrWrapper() = default;
  KeyPtrWrapper(const KeyPtrWrapper&) = default;
  KeyPtrWrapper& operator=(const KeyPtrWrapper&) = default;
  bool operator<(const KeyPtrWrapper& other) const { return *command_ < *other.command_; }
  T* GetKeyPtr() const { return command_; }

 private:
  T* command_;
};

// Answers of one command type kept for a lifetime after the service gave
// them (wall clock): an entry is valid while its time + lifetime is strictly
// later than now. A hit never extends an entry, so a session that was logged
// out or has expired is asked about again within one lifetime however often
// it is checked. The cache owns its commands and deletes them when their
// entries go. No size bound: expired entries leave on Prune or Purge.
//
// Thread-safe: one lock, taken without a time limit, serialises every
// operation. T needs operator< and CopyAnswer(const T&).
template <class T>
class Cache {
 public:
  explicit Cache(const tavik::osa::TimeSpan& lifetime) : lifetime_(lifetime) {}
  virtual ~Cache() { Purge(); }
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The cached command equal to `command` when its entry is valid, else
  // null. The pointer stays the cache's and
  // may go with the next Purge: prefer FindAndCopy.
  T* FindAndUpdate(T* command) {
    tavik::osa::MutexAutoLock lock(&mutex_);
    auto it = FindValid(command);
    return it == entries_.end() ? nullptr : it->first.GetKeyPtr();
  }

  // On a valid entry equal to `command`, copies its answer into `command`
  // under the lock (so a purge on another thread cannot pull it away); true
  // on a hit.
  bool FindAndCopy(T& command) {
    tavik::osa::MutexAutoLock lock(&mutex_);
    auto it = FindValid(&command);
    if (it == entries_.end()) {
      return false;
    }
    command.CopyAnswer(*it->first.GetKeyPtr());
    return true;
  }

  // Takes `command`, a fresh answer of the service, dated now. An entry of
  // the same key gives way to it (its answer may be older).
  void Add(T* command) {
    const tavik::osa::TimeStruct now(true);
    T* replaced = nullptr;
    {
      tavik::osa::MutexAutoLock lock(&mutex_);
      auto it = entries_.find(KeyPtrWrapper<T>(command));
      if (it != entries_.end()) {
        replaced = it->first.GetKeyPtr();
        entries_.erase(it);
      }
      entries_.emplace(KeyPtrWrapper<T>(command), now);
    }
    delete replaced;
  }

  void Prune() { TrimCache(false); }
  void Purge() { TrimCache(true); }

  // Removes every entry (purge) or every entry no longer valid.
  void TrimCache(bool purge) {
    const tavik::osa::TimeStruct now(true);
    std::map<KeyPtrWrapper<T>, tavik::osa::TimeStruct> removed;
    {
      tavik::osa::MutexAutoLock lock(&mutex_);
      for (auto it = entries_.begin(); it != entries_.end();) {
        if (purge || !IsCacheValid(now, it->second)) {
          removed.insert(*it);
          it = entries_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& entry : removed) {
      delete entry.first.GetKeyPtr();
    }
  }

  bool IsCacheValid(const tavik::osa::TimeStruct& now,
                    const tavik::osa::TimeStruct& answered) const {
    const tavik::osa::TimeStruct expires = answered + lifetime_;
    return expires.GetSeconds() > now.GetSeconds() ||
           (expires.GetSeconds() == now.GetSeconds() &&
            expires.GetMicroseconds() > now.GetMicroseconds());
  }

  std::size_t Size() const {
    tavik::osa::MutexAutoLock lock(&mutex_);
    return entries_.size();
  }

 private:
  using Entries = std::map<KeyPtrWrapper<T>, tavik::osa::TimeStruct>;

  // Caller holds the lock.
  typename Entries::iterator FindValid(T* command) {
    const tavik::osa::TimeStruct now(true);
    auto it = entries_.find(KeyPtrWrapper<T>(command));
    if (it == entries_.end() || !IsCacheValid(now, it->second)) {
      return entries_.end();
    }
    return it;
  }

  tavik::osa::TimeSpan lifetime_;
  mutable tavik::osa::Mutex mutex_;
  Entries entries_;  // Guarded by mutex_.
};

}  // namespace tavik::gatrol::client
