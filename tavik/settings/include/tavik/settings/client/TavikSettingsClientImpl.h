#pragma once

#include "tavik/core/IniFile.h"
#include "tavik/settings/GroupNameCollection.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/common/CallbackDispatcher.h"

namespace tavik::core {
class Logger;
}

namespace tavik::settings::client {

// What a settings client does, whatever carries it: the single-threaded and
// multi-threaded remote clients and the local-file client. The dispatcher
// holds this client's subscriptions.
class TavikSettingsClientImpl {
 public:
  TavikSettingsClientImpl();
  virtual ~TavikSettingsClientImpl();
  TavikSettingsClientImpl(const TavikSettingsClientImpl&) = delete;
  TavikSettingsClientImpl& operator=(const TavikSettingsClientImpl&) = delete;

  virtual void GetSettings(const GroupNameCollection& groups, core::IniFile& out) const = 0;
  virtual void MergeSettings(const core::IniFile& ini, unsigned flags) = 0;
  virtual bool TestAndMerge(const core::IniFile& test, const core::IniFile& merge) = 0;
  virtual void Subscribe(IChangeCallback* callback, const GroupNameCollection& groups) = 0;
  virtual void OverwriteSettings(const GroupNameCollection& groups, const core::IniFile& ini) = 0;
  virtual void RestoreToDefaults(const GroupNameCollection& groups) = 0;

  // Drops every subscription of the callback in this client.
  void UnSubscribe(IChangeCallback* callback) { _dispatcher.RemoveCallback(callback); }

 protected:
  core::Logger* _pLogger;
  common::CallbackDispatcher _dispatcher;
};

}  // namespace tavik::settings::client
