#include "tavik/gatrol/server/RuleConfigurationAgent.h"

#include <exception>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/gatrol/server/RuleManager.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::gatrol::server {

RuleConfigurationAgent::RuleConfigurationAgent(RuleManager& rules,
                                               tavik::settings::TavikSettingsClient& settings)
    : rules_(rules),
      settings_(settings),
      logger_(tavik::core::Logger::GetLogger("RuleConfigurationAgent")) {
  const tavik::settings::GroupNameCollection groups{std::string(kRuleGroupName) + "*"};
  tavik::core::IniFile ini;
  settings_.GetSettings(groups, ini);
  rules_.SetRules(ini);
  settings_.Subscribe(this, groups);
}

RuleConfigurationAgent::~RuleConfigurationAgent() {
  settings_.UnSubscribe(this);
}

void RuleConfigurationAgent::OnChange(const std::set<std::string>& groups,
                                      const tavik::core::IniFile& content) {
  logger_->Debug("rule groups changed (%zu)", groups.size());
  // A rule that does not parse leaves the rules in force. Caught here (with
  // the line the remote settings client would log) because a client that
  // notifies from inside the writer's call would hand it to the writer.
  try {
    rules_.SetRules(content);
  } catch (const std::exception& e) {
    logger_->Error("Caught %s", e.what());
  }
}

}  // namespace tavik::gatrol::server
