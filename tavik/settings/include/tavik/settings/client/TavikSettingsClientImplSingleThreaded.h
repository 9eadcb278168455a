#pragma once

#include <memory>

#include "tavik/osa/Mutex.h"
#include "tavik/settings/client/RemoteCommand.h"
#include "tavik/settings/client/TavikSettingsClientImpl.h"
#include "tavik/settings/client/TavikSettingsConnection.h"

namespace tavik::settings::client {

// A settings client that performs each operation as one whole exchange on
// the caller's thread: up to 5 tries, each connecting (up to 5 attempts)
// when needed and sending the whole request again. Cannot subscribe.
//
// Thread-safe: one mutex covers connect, request and reply, so exchanges
// never interleave. Owns the connection. After 5 failed tries an operation
// throws tavik::osa::Exception "Failed to connect to tavik-settings-server".
class TavikSettingsClientImplSingleThreaded : public TavikSettingsClientImpl {
 public:
  explicit TavikSettingsClientImplSingleThreaded(
      std::unique_ptr<TavikSettingsConnection> connection);
  ~TavikSettingsClientImplSingleThreaded() override;

  void GetSettings(const GroupNameCollection& groups, core::IniFile& out) const override;
  void MergeSettings(const core::IniFile& ini, unsigned flags) override;
  bool TestAndMerge(const core::IniFile& test, const core::IniFile& merge) override;
  // Throws "TavikSettingsClient::Subscribe not supported in single threaded mode".
  void Subscribe(IChangeCallback* callback, const GroupNameCollection& groups) override;
  void OverwriteSettings(const GroupNameCollection& groups, const core::IniFile& ini) override;
  void RestoreToDefaults(const GroupNameCollection& groups) override;

 private:
  void RunCommand(const char* name, RemoteCommand& command) const;

  core::Logger* _pClientLogger;
  mutable osa::Mutex _mutex;
  std::unique_ptr<TavikSettingsConnection> _pConnection;
};

}  // namespace tavik::settings::client
