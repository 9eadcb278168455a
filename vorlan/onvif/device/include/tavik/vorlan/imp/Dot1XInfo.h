#pragma once

#include <map>
#include <set>
#include <string>

namespace tavik::core {
class Logger;
}
namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::vorlan::imp {

// The IEEE 802.1X configuration of the wired interface: in memory, keyed by
// token, and in the settings group "Networking/eth0/dot1x" (one
// configuration at most), with the time of each change under "when" of
// "Networking/eth0/dot1x/changed". The network side applies it from there.
//
// Refusals are thrown as a plain int: 2 unknown token, 17 token conflict,
// 22 a configuration that does not fit its EAP method, 28 maximum reached,
// 95 unsupported EAP method or inner authentication. Settings failures pass
// through as they are.
//
// One owner (the certificate store); no lock. Passwords are kept and stored
// as given, never logged.
class Dot1XInfo {
 public:
  static constexpr const char* kGroup = "Networking/eth0/dot1x";
  static constexpr const char* kChangedGroup = "Networking/eth0/dot1x/changed";

  struct Configuration {
    std::string protocol;  // "EAP-MD5", "EAP-TLS", "EAP-TTLS", "EAP-PEAP", "EAP-FAST"
    std::string inner_authentication;
    std::string user_name;
    std::string password;
    std::string anonymous_id;
    std::string path_id;  // certification path of the certificate store
    std::string client_cert_file;
    std::string ca_cert_file;

    void clear() { *this = Configuration(); }
  };

  // The client is not owned and must outlive the store.
  explicit Dot1XInfo(settings::TavikSettingsClient* settings_client);
  ~Dot1XInfo();
  Dot1XInfo(const Dot1XInfo&) = delete;
  Dot1XInfo& operator=(const Dot1XInfo&) = delete;

  // The stored configurations by token (the first of a token wins); the
  // store itself is not changed.
  std::map<std::string, Configuration> GetInitialSettings() const;
  // Checks and enters a configuration (modify: an existing token; else a
  // new one) and writes the keys that changed, with the change time, in one
  // merge; nothing when nothing changed.
  void CreateOrModifyConfiguration(const std::string& token, const Configuration& configuration,
                                   bool modify);
  // Empties the settings group (when stored) and forgets the token; 2 for an
  // unknown token.
  void DeleteConfiguration(const std::string& token);
  // 2 for an unknown token.
  void GetConfiguration(const std::string& token, Configuration& configuration) const;
  std::set<std::string> GetIds() const;
  bool UsesPath(const std::string& path_id) const;

 private:
  void CheckConfiguration(const Configuration& configuration) const;

  settings::TavikSettingsClient* settings_client_;
  core::Logger* logger_;
  std::set<std::string> allowed_inner_authentications_;
  std::map<std::string, Configuration> configurations_;
};

}  // namespace tavik::vorlan::imp
