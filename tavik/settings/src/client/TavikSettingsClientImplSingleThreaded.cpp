#include "tavik/settings/client/TavikSettingsClientImplSingleThreaded.h"

#include <sstream>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"

namespace tavik::settings::client {
namespace {

constexpr int kTries = 5;
constexpr int kConnectAttempts = 5;

}  // namespace

TavikSettingsClientImplSingleThreaded::TavikSettingsClientImplSingleThreaded(
    std::unique_ptr<TavikSettingsConnection> connection)
    : _pClientLogger(core::Logger::GetLogger("TavikSettingsClient")),
      _mutex("TavikSettingsClient"),
      _pConnection(std::move(connection)) {}

TavikSettingsClientImplSingleThreaded::~TavikSettingsClientImplSingleThreaded() = default;

void TavikSettingsClientImplSingleThreaded::RunCommand(const char*, RemoteCommand& command) const {
  osa::MutexAutoLock lock(&_mutex);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    try {
      _pConnection->EnsureConnection(kConnectAttempts);
      std::istream* in = _pConnection->GetInput();
      std::ostream* out = _pConnection->GetOutput();
      if (out == nullptr) {
        continue;
      }
      command.SendRequest(*out);
      if (in == nullptr || in->fail() || out->fail()) {
        continue;
      }
      if (command.GetResponseWord().empty()) {
        return;
      }
      // Pushed notices and stray lines are skipped until the reply's word.
      std::string line;
      bool found = false;
      while (std::getline(*in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == command.GetResponseWord()) {
          found = true;
          break;
        }
      }
      if (!found) {
        continue;
      }
      command.HandleResponse(*in);
      return;
    } catch (const osa::Exception& e) {
      _pClientLogger->Error("%s", e.what());
    }
  }
  throw osa::Exception(std::string("Failed to connect to tavik-settings-server"));
}

void TavikSettingsClientImplSingleThreaded::GetSettings(const GroupNameCollection& groups,
                                                        core::IniFile& out) const {
  GetSettingsCommand command(&groups, &out);
  RunCommand("GetSettings", command);
}

void TavikSettingsClientImplSingleThreaded::MergeSettings(const core::IniFile& ini,
                                                          unsigned flags) {
  MergeCommand command(&ini, flags);
  RunCommand("MergeSettings", command);
}

bool TavikSettingsClientImplSingleThreaded::TestAndMerge(const core::IniFile& test,
                                                         const core::IniFile& merge) {
  TestAndMergeCommand command(&test, &merge);
  RunCommand("TestAndMerge", command);
  return command.GetResult();
}

void TavikSettingsClientImplSingleThreaded::Subscribe(IChangeCallback*,
                                                      const GroupNameCollection&) {
  throw osa::Exception(
      std::string("TavikSettingsClient::Subscribe not supported in single threaded mode"));
}

void TavikSettingsClientImplSingleThreaded::OverwriteSettings(const GroupNameCollection& groups,
                                                              const core::IniFile& ini) {
  OverwriteCommand command(&groups, &ini);
  RunCommand("OverwriteSettings", command);
}

void TavikSettingsClientImplSingleThreaded::RestoreToDefaults(const GroupNameCollection& groups) {
  RestoreToDefaultsCommand command(&groups);
  RunCommand("RestoreToDefaults", command);
}

}  // namespace tavik::settings::client
