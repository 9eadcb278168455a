#pragma once

#include <set>
#include <string>

#include "tavik/settings/IChangeCallback.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::gatrol::server {

class RuleManager;

// Feeds the rule groups of the settings into the rule manager and keeps them
// current: at construction it fetches every group matching
// "Applications/gatrol/Rules*" and subscribes to them; each change hands the
// changed groups' content to the rule manager, which replaces only the rule
// groups present in it. OnChange runs on the settings client's notification
// thread. The manager and the client must outlive the agent.
class RuleConfigurationAgent : public tavik::settings::IChangeCallback {
 public:
  static constexpr const char* kRuleGroupName = "Applications/gatrol/Rules";
  static constexpr const char* kDynamicRuleGroupName = "Applications/gatrol/Rules/Dynamic";

  // Throws the rule manager's parse error when the stored rules do not parse.
  RuleConfigurationAgent(RuleManager& rules, tavik::settings::TavikSettingsClient& settings);
  // Leaves the subscription first.
  ~RuleConfigurationAgent() override;

  void OnChange(const std::set<std::string>& groups, const tavik::core::IniFile& content) override;

 private:
  RuleManager& rules_;
  tavik::settings::TavikSettingsClient& settings_;
  tavik::core::Logger* logger_;
};

}  // namespace tavik::gatrol::server
