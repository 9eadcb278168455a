#include "tavik/gatrol/server/RuleManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/gatrol/model/Permissions.h"
#include "tavik/gatrol/model/User.h"
#include "tavik/osa/Exception.h"

namespace tavik::gatrol::server {
namespace {

using model::Group;
using model::User;

constexpr const char* kRules = RuleManager::kRulesGroup;
constexpr const char* kDynamic = RuleManager::kDynamicGroup;

tavik::core::IniFile Ini(const std::vector<std::pair<std::string, std::string>>& rules,
                         const std::vector<std::pair<std::string, std::string>>& patterns,
                         bool with_rules = true, bool with_patterns = true) {
  tavik::core::IniFile ini;
  if (with_rules) {
    ini[kRules];
    for (const auto& [k, v] : rules)
      ini.SetValue(kRules, k, v);
  }
  if (with_patterns) {
    ini[kDynamic];
    for (const auto& [k, v] : patterns)
      ini.SetValue(kDynamic, k, v);
  }
  return ini;
}

class RuleManagerTest : public ::testing::Test {
 protected:
  User Make(const char* name, Group group) {
    return User(name, "", group, model::PermissionsOfGroup(group));
  }
  const User admin_ = Make("a", model::kGroupAdmins);
  const User manager_ = Make("m", model::kGroupManagers);
  const User operator_ = Make("o", model::kGroupOperators);
  const User viewer_ = Make("v", model::kGroupViewers);
  const User anon_ = Make("nobody", model::kGroupAnonymous);
  const User none_ = Make("z", model::kGroupNone);
  // admin, manager, operator, viewer, group 16, group 0, no user
  const User* users_[7] = {&admin_, &manager_, &operator_, &viewer_, &anon_, &none_, nullptr};
  RuleManager rules_;
};

TEST_F(RuleManagerTest, WithoutRulesEverythingIsOpen) {
  EXPECT_FALSE(rules_.IsProtected("/index.html"));
  for (const User* u : users_)
    EXPECT_TRUE(rules_.HasAccess("/x", u));
  EXPECT_TRUE(rules_.GetAllowedPaths(&admin_).empty());
}

TEST_F(RuleManagerTest, AnswersPerGroupFromPathAndPatternRules) {
  rules_.SetRules(Ini({{"/admin/users.cgi", "@admins"},
                       {"/setup/network", "@managers"},
                       {"/view/live", "@viewers"},
                       {"/open", "true"},
                       {"/member", "LOGGED_IN"},
                       {"/cgi-bin/exact.cgi", "@operators"}},
                      {{"/*.cgi", "@admins"}, {"/cgi-bin/*", "@viewers"}, {"/pub/*", "true"}}));
  const struct {
    const char* path;
    bool is_protected;
    bool access[7];
  } kCases[] = {
      {"/admin/users.cgi", true, {1, 0, 0, 0, 0, 0, 0}},
      {"/admin", true, {1, 0, 0, 0, 0, 0, 0}},
      {"/setup", true, {1, 1, 0, 0, 0, 0, 0}},
      {"/view/live", true, {1, 1, 1, 1, 0, 0, 0}},
      {"/open", false, {1, 1, 1, 1, 1, 1, 1}},
      {"/member", true, {1, 1, 1, 1, 0, 1, 0}},
      // Both patterns match; "/*.cgi" sorts first and decides.
      {"/cgi-bin/x.cgi", true, {1, 0, 0, 0, 0, 0, 0}},
      {"/cgi-bin/x.html", true, {1, 1, 1, 1, 0, 0, 0}},
      // An exact path ignores every pattern.
      {"/cgi-bin/exact.cgi", true, {1, 1, 1, 0, 0, 0, 0}},
      {"/pub/a/b", false, {1, 1, 1, 1, 1, 1, 1}},
      {"/other", false, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(rules_.IsProtected(c.path), c.is_protected) << c.path;
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(rules_.HasAccess(c.path, users_[i]), c.access[i]) << c.path << " user " << i;
    }
  }
  const std::vector<std::string> all = {
      "/admin", "/admin/users.cgi", "/cgi-bin", "/cgi-bin/exact.cgi", "/member", "/open",
      "/setup", "/setup/network",   "/view",    "/view/live"};
  EXPECT_EQ(rules_.GetAllowedPaths(&admin_), all);
  EXPECT_EQ(rules_.GetAllowedPaths(&viewer_),
            (std::vector<std::string>{"/member", "/open", "/view", "/view/live"}));
  EXPECT_EQ(rules_.GetAllowedPaths(&anon_), (std::vector<std::string>{"/open"}));
  EXPECT_EQ(rules_.GetAllowedPaths(&none_), (std::vector<std::string>{"/member", "/open"}));
  EXPECT_EQ(rules_.GetAllowedPaths(nullptr), (std::vector<std::string>{"/open"}));
}

TEST_F(RuleManagerTest, ImpliedRulesOrDeepestFirstAndSkipRootAndOnePiecePaths) {
  rules_.SetRules(Ini({{"/a", "@admins"},
                       {"/a/b/c", "@operators"},
                       {"/a/b/d", "@viewers"},
                       {"/", "@admins"},
                       {"/top", "@managers"}},
                      {}));
  // /a = ((A || C) || D): viewers reach /a through /a/b/d.
  EXPECT_EQ(rules_.GetAllowedPaths(&viewer_), (std::vector<std::string>{"/a", "/a/b", "/a/b/d"}));
  EXPECT_EQ(rules_.GetAllowedPaths(&operator_),
            (std::vector<std::string>{"/a", "/a/b", "/a/b/c", "/a/b/d"}));
  EXPECT_EQ(rules_.GetAllowedPaths(&manager_),
            (std::vector<std::string>{"/a", "/a/b", "/a/b/c", "/a/b/d", "/top"}));
  EXPECT_EQ(rules_.GetAllowedPaths(&admin_).size(), 6u);
  EXPECT_TRUE(rules_.IsProtected("/a"));
  EXPECT_FALSE(rules_.HasAccess("/", &manager_));
}

TEST_F(RuleManagerTest, SingleDeepRuleListsItsAncestors) {
  rules_.SetRules(Ini({{"/a/b/c", "LOGGED_IN"}}, {}, true, false));
  EXPECT_EQ(rules_.GetAllowedPaths(&viewer_), (std::vector<std::string>{"/a", "/a/b", "/a/b/c"}));
  EXPECT_TRUE(rules_.IsProtected("/a"));
  EXPECT_FALSE(rules_.HasAccess("/a/b", &anon_));
}

TEST_F(RuleManagerTest, GroupsMissingFromTheFileKeepTheirMaps) {
  rules_.SetRules(Ini({{"/p", "@admins"}}, {{"/x*", "@admins"}}));
  rules_.SetRules(Ini({}, {{"/y*", "@admins"}}, false, true));
  EXPECT_TRUE(rules_.IsProtected("/p"));
  EXPECT_FALSE(rules_.IsProtected("/x1"));
  EXPECT_TRUE(rules_.IsProtected("/y1"));
  rules_.SetRules(Ini({{"/q", "@admins"}}, {}, true, false));
  EXPECT_FALSE(rules_.IsProtected("/p"));
  EXPECT_TRUE(rules_.IsProtected("/q"));
  EXPECT_TRUE(rules_.IsProtected("/y1"));
}

TEST_F(RuleManagerTest, ParseErrorsKeepTheRulesInForce) {
  rules_.SetRules(Ini({{"/p", "@admins"}}, {{"/x*", "@admins"}}));
  // An error in the path rules leaves both maps.
  EXPECT_THROW(rules_.SetRules(Ini({{"/q", "@admins"}, {"/r", "(@admins"}}, {{"/y*", "@admins"}})),
               tavik::osa::Exception);
  EXPECT_TRUE(rules_.IsProtected("/p"));
  EXPECT_FALSE(rules_.IsProtected("/q"));
  EXPECT_TRUE(rules_.IsProtected("/x1"));
  EXPECT_FALSE(rules_.IsProtected("/y1"));
  // An error in the patterns keeps the path rules just swapped in.
  try {
    rules_.SetRules(Ini({{"/q", "@admins"}}, {{"/y*", "@admins &&"}}));
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "unexpected end of rule");
  }
  EXPECT_FALSE(rules_.IsProtected("/p"));
  EXPECT_TRUE(rules_.IsProtected("/q"));
  EXPECT_TRUE(rules_.IsProtected("/x1"));
  EXPECT_FALSE(rules_.IsProtected("/y1"));
}

}  // namespace
}  // namespace tavik::gatrol::server
