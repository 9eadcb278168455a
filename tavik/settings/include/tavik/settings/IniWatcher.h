#pragma once

#include <memory>
#include <string>

#include "tavik/core/IniFile.h"

namespace tavik::settings {

class TavikSettingsClient;

// Keeps a caller-owned INI equal to a set of settings groups (names or '*'
// patterns). Change notices arriving on the client's thread are only queued;
// the owner applies them on its own thread with Update (waits for the lock)
// or TryUpdate (never waits). Each notified group is replaced as a whole.
//
// The client and the target are not owned and must outlive the watcher.
// AddPattern belongs before the first Update. Following changes needs a
// client that supports subscriptions.
class IniWatcher {
 public:
  // Throws tavik::osa::Exception "client was NULL" / "targetIni was NULL".
  IniWatcher(TavikSettingsClient* client, core::IniFile* target_ini);
  ~IniWatcher();
  IniWatcher(const IniWatcher&) = delete;
  IniWatcher& operator=(const IniWatcher&) = delete;

  void AddPattern(const std::string& name_or_pattern);
  // The first call loads the groups and subscribes (true); later calls apply
  // the queued changes (true) or find none (false).
  bool Update();
  // As a later Update, but false at once when the lock is busy. Throws
  // "TryUpdate called before Update".
  bool TryUpdate();

  class IniWatcherImpl;

 private:
  std::unique_ptr<IniWatcherImpl> impl_;
};

}  // namespace tavik::settings
