#include "tavik/gatrol/server/ServerEnv.h"

#include <vector>

#include "LocalMsgBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/cutil/base64.h"
#include "tavik/gatrol/server/ManualTimeSource.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/ITimeSource.h"

namespace tavik::gatrol::server {

namespace {

const tavik::core::IniFile& NoSettings() {
  static const tavik::core::IniFile empty;
  return empty;
}

}  // namespace

ServerEnv::ServerEnv(bool daemonize, const std::string& provisioning_dir)
    : ServerEnv(daemonize, nullptr, provisioning_dir) {}

ServerEnv::ServerEnv(const tavik::core::IniFile& settings, const std::string& provisioning_dir)
    : ServerEnv(false, &settings, provisioning_dir) {}

ServerEnv::ServerEnv(bool daemonize, const tavik::core::IniFile* local,
                     const std::string& provisioning_dir)
    : tavik::osa::Daemon(local == nullptr && daemonize),
      provisioning_dir_(provisioning_dir),
      settings_(local != nullptr ? tavik::settings::TavikSettingsClient::kLocal
                                 : tavik::settings::TavikSettingsClient::kMultiThreaded,
                local != nullptr ? *local : NoSettings()),
      log_manager_(&settings_, kSettingsGroupName),
      time_(local != nullptr
                ? std::unique_ptr<tavik::osa::ITimeSource>(std::make_unique<ManualTimeSource>())
                : std::unique_ptr<tavik::osa::ITimeSource>(
                      std::make_unique<tavik::osa::SystemTimeSource>())),
      sessions_(time_.get(), SessionManager::kDefaultTimeoutSecs),
      rules_(),
      rule_agent_(rules_, settings_),
      ldap_agent_(settings_, this),
      bus_(
          local != nullptr
              ? std::unique_ptr<tavik::msgbus::IMsgBus>(std::make_unique<LocalMsgBus>())
              : std::unique_ptr<tavik::msgbus::IMsgBus>(std::make_unique<tavik::msgbus::MsgBus>())),
      provider_(this) {
  // Calls are dispatched from now on; the service's name is claimed in Run.
  bus_->StartServer();
}

ServerEnv::~ServerEnv() {
  bus_.reset();
  time_.reset();
}

std::string ServerEnv::Base64Encode(const std::string& bytes) {
  if (bytes.empty()) {
    return "";
  }
  const auto n = static_cast<uint32_t>(bytes.size());
  std::string out(base64_encode_len(bytes.data(), n), '\0');
  const uint32_t written =
      base64_encode(bytes.data(), n, out.data(), static_cast<uint32_t>(out.size()));
  out.resize(written);
  return out;
}

std::string ServerEnv::Base64Decode(const std::string& text) {
  if (text.empty()) {
    return "";
  }
  const auto n = static_cast<uint32_t>(text.size());
  std::string out(text.size(), '\0');
  const uint32_t written =
      base64_decode(text.data(), n, out.data(), static_cast<uint32_t>(out.size()));
  out.resize(written);
  return out;
}

}  // namespace tavik::gatrol::server
