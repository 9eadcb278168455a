#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavik/osa/Mutex.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::gatrol::model {
class Expression;
class User;
}  // namespace tavik::gatrol::model

namespace tavik::gatrol::server {

// Which request paths need which rights.
//
// Path rules come from the settings group "Applications/gatrol/Rules" (key: an
// absolute request path), pattern rules from ".../Rules/Dynamic" (key: a shell
// wildcard pattern where "*" and "?" also match "/"); each value is a
// permission rule. Every ancestor directory of a rule path, down to the one
// with a single name, gets the "or" of the rules below it and its own, so a
// user may reach a directory whenever some rule below it allows it.
//
// The rule of a path: its exact path rule, else the byte-wise smallest pattern
// that matches it, else none (unprotected, reachable by everyone).
//
// Thread-safe: SetRules builds new maps outside the lock and swaps them in;
// queries evaluate under the lock; replaced rules are deleted after the swap,
// outside the lock.
class RuleManager {
 public:
  static constexpr const char* kRulesGroup = "Applications/gatrol/Rules";
  static constexpr const char* kDynamicGroup = "Applications/gatrol/Rules/Dynamic";

  RuleManager();
  virtual ~RuleManager();
  RuleManager(const RuleManager&) = delete;
  RuleManager& operator=(const RuleManager&) = delete;

  // Replaces the path rules when `ini` holds kRulesGroup, then the pattern
  // rules when it holds kDynamicGroup. A rule that does not parse throws the
  // parser's tavik::osa::Exception and discards the map being built: an
  // error in the Rules group leaves both maps, one in the Dynamic group
  // keeps the path rules just swapped in.
  void SetRules(const tavik::core::IniFile& ini);

  // True when a rule applies and is false with no user.
  bool IsProtected(const std::string& path) const;
  // The applying rule for `user` (null: no user); true when none applies.
  bool HasAccess(const std::string& path, const tavik::gatrol::model::User* user) const;
  // Every path rule (explicit and implied, in path order) true for `user`.
  std::vector<std::string> GetAllowedPaths(const tavik::gatrol::model::User* user) const;

 private:
  using RuleMap = std::map<std::string, std::unique_ptr<const tavik::gatrol::model::Expression>>;

  RuleMap ParseRules(const tavik::core::IniFile& ini, const std::string& group) const;
  void CalculateImplicitRules(RuleMap& rules) const;
  // Caller holds the lock.
  const tavik::gatrol::model::Expression* FindRule(const std::string& path) const;

  tavik::core::Logger* logger_;
  RuleMap path_rules_;     // Guarded by mutex_.
  RuleMap pattern_rules_;  // Guarded by mutex_.
  mutable tavik::osa::Mutex mutex_;
};

}  // namespace tavik::gatrol::server
