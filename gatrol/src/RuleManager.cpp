#include "tavik/gatrol/server/RuleManager.h"

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/gatrol/model/Expression.h"
#include "tavik/gatrol/model/PermissionParser.h"

namespace tavik::gatrol::server {

using tavik::gatrol::model::BinaryExpression;
using tavik::gatrol::model::Expression;
using tavik::gatrol::model::Operator;
using tavik::gatrol::model::PermissionParser;
using tavik::gatrol::model::User;

RuleManager::RuleManager()
    : logger_(tavik::core::Logger::GetLogger("RuleManager")), mutex_("RuleManager") {}

RuleManager::~RuleManager() = default;

RuleManager::RuleMap RuleManager::ParseRules(const tavik::core::IniFile& ini,
                                             const std::string& group) const {
  RuleMap rules;
  for (const auto& [key, text] : ini[group]) {
    logger_->Debug("parsing rule %s = %s", key.c_str(), text.c_str());
    PermissionParser parser(text);
    rules[key].reset(parser.Parse());
  }
  return rules;
}

void RuleManager::CalculateImplicitRules(RuleMap& rules) const {
  std::map<std::string, std::unique_ptr<Expression>> implied;
  for (const auto& [path, rule] : rules) {
    // Split keeping empty pieces: "/a/b/c" is "", "a", "b", "c".
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = path.find('/', start);
      pieces.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
      if (slash == std::string::npos) {
        break;
      }
      start = slash + 1;
    }
    // Ancestors deepest first, down to the one with a single name after the
    // leading "/" (two pieces).
    std::string ancestor;
    for (std::size_t count = pieces.size() - 1; count >= 2; --count) {
      ancestor = pieces[0];
      for (std::size_t i = 1; i < count; ++i) {
        ancestor += "/";
        ancestor += pieces[i];
      }
      logger_->Debug("adding rule for %s (implied from %s)", ancestor.c_str(), path.c_str());
      std::unique_ptr<Expression> copy(rule->Clone());
      std::unique_ptr<Expression>& slot = implied[ancestor];
      std::unique_ptr<Expression> before = std::move(slot);
      if (!before) {
        if (auto own = rules.find(ancestor); own != rules.end()) {
          before.reset(own->second->Clone());
        }
      }
      if (before) {
        auto op = std::make_unique<Operator>(Operator::kOr);
        auto combined = std::make_unique<BinaryExpression>(before.get(), op.get(), copy.get());
        before.release();
        op.release();
        copy.release();
        slot = std::move(combined);
      } else {
        slot = std::move(copy);
      }
    }
  }
  for (auto& [path, rule] : implied) {
    rules[path] = std::move(rule);
  }
}

void RuleManager::SetRules(const tavik::core::IniFile& ini) {
  if (ini.HasGroup(kRulesGroup)) {
    RuleMap rules = ParseRules(ini, kRulesGroup);
    CalculateImplicitRules(rules);
    {
      tavik::osa::MutexAutoLock lock(&mutex_);
      path_rules_.swap(rules);
    }
    // `rules` now holds the replaced expressions, deleted here outside the lock.
  }
  if (ini.HasGroup(kDynamicGroup)) {
    RuleMap rules = ParseRules(ini, kDynamicGroup);
    {
      tavik::osa::MutexAutoLock lock(&mutex_);
      pattern_rules_.swap(rules);
    }
  }
}

const Expression* RuleManager::FindRule(const std::string& path) const {
  if (auto it = path_rules_.find(path); it != path_rules_.end()) {
    return it->second.get();
  }
  for (const auto& [pattern, rule] : pattern_rules_) {
    if (tavik::core::StringUtil::MatchesPattern(pattern, path)) {
      return rule.get();
    }
  }
  return nullptr;
}

bool RuleManager::IsProtected(const std::string& path) const {
  tavik::osa::MutexAutoLock lock(&mutex_);
  const Expression* rule = FindRule(path);
  return rule != nullptr && !rule->Evaluate(nullptr);
}

bool RuleManager::HasAccess(const std::string& path, const User* user) const {
  tavik::osa::MutexAutoLock lock(&mutex_);
  const Expression* rule = FindRule(path);
  return rule == nullptr || rule->Evaluate(user);
}

std::vector<std::string> RuleManager::GetAllowedPaths(const User* user) const {
  std::vector<std::string> paths;
  tavik::osa::MutexAutoLock lock(&mutex_);
  for (const auto& [path, rule] : path_rules_) {
    if (rule->Evaluate(user)) {
      paths.push_back(path);
    }
  }
  return paths;
}

}  // namespace tavik::gatrol::server
