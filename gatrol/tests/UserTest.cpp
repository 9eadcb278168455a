#include "tavik/gatrol/model/User.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "tavik/gatrol/model/GroupCollection.h"
#include "tavik/gatrol/model/Permissions.h"
#include "tavik/gatrol/model/Uuid.h"

namespace tavik::gatrol::model {
namespace {

// Runs a Python snippet with Debian's interpreter and returns its output.
std::string Python(const std::string& script) {
  std::string command = std::string(TAVIK_PYTHON) + " -c '" + script + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 256> buffer;
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    out.append(buffer.data(), n);
  }
  EXPECT_EQ(::pclose(pipe), 0);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

TEST(UserTest, MD5sumMatchesHashlib) {
  for (const std::string text : {"", "a", "admin:Frelan:secret", "The quick brown fox \xc3\xa9"}) {
    SCOPED_TRACE(text);
    std::string hex;
    for (unsigned char c : text) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    const std::string expected =
        Python("import hashlib; print(hashlib.md5(bytes.fromhex(\"" + hex + "\")).hexdigest())");
    EXPECT_EQ(User::MD5sum(text), expected);
    EXPECT_EQ(User::MD5sum(text).size(), 32u);
  }
}

TEST(UserTest, UuidTextFormsMatchPythonUuidModule) {
  const _uuid_t id(true);
  const std::string plain = id.ToString(_uuid_t::kPlain);
  const std::string py = Python("import uuid; u = uuid.UUID(hex=\"" + plain +
                                "\"); print(\"{\" + str(u) + \"}\"); print(str(u)); print(u.hex)");
  EXPECT_EQ(py,
            id.ToString(_uuid_t::kBraced) + "\n" + id.ToString(_uuid_t::kDashed) + "\n" + plain);
  // Each form, also in upper case, parses back to the same bytes.
  for (std::string text : {id.ToString(1), id.ToString(2), id.ToString(3)}) {
    EXPECT_EQ(_uuid_t(text), id) << text;
    for (auto& c : text)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(_uuid_t(text), id) << text;
    EXPECT_EQ(_uuid_t(text).ToString(3), plain);
  }
}

TEST(UserTest, UuidOfOtherTextIsZeroAndUnknownFormatIsBraced) {
  for (const std::string text :
       {"", "nonsense", "{f520d9af-ab36-440b-a536}", "f520d9afab36440ba53694cae3c0c2f",
        "g520d9af-ab36-440b-a536-94cae3c0c2ff"}) {
    SCOPED_TRACE(text);
    const _uuid_t id(text);
    EXPECT_TRUE(id.IsZero());
    EXPECT_EQ(id.ToString(), "{00000000-0000-0000-0000-000000000000}");
  }
  const _uuid_t id(std::string("F520D9AF-AB36-440B-A536-94CAE3C0C2FF"));
  EXPECT_EQ(id.ToString(7), "{f520d9af-ab36-440b-a536-94cae3c0c2ff}");
  EXPECT_EQ(id.ToString(0), "{f520d9af-ab36-440b-a536-94cae3c0c2ff}");
  EXPECT_LT(_uuid_t(false), id);
}

TEST(UserTest, CompareHA1IsExactExceptForNobody) {
  const std::string ha1 = User::MD5sum("bob:Frelan:pw");
  User bob("bob", ha1, kGroupViewers, {});
  EXPECT_TRUE(bob.CompareHA1(ha1));
  std::string upper = ha1;
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(bob.CompareHA1(upper));
  EXPECT_FALSE(bob.CompareHA1(""));
  User nobody(User::kAnonymousUsername, "", kGroupViewers, {});
  EXPECT_TRUE(nobody.CompareHA1(""));
  EXPECT_TRUE(nobody.CompareHA1("anything"));
  EXPECT_TRUE(nobody.IsAnonymous());
}

TEST(UserTest, CopyIsNotReusableAndHasZeroRefreshTime) {
  User original("bob", "x", kGroupOperators, PermissionsOfGroup(kGroupOperators));
  original.SetReusable();
  original.Refresh(tavik::osa::TimeStruct(1000, 5));
  User copy(original);
  EXPECT_FALSE(copy.IsReusable());
  EXPECT_EQ(copy.GetLastRefreshTime(), tavik::osa::TimeStruct());
  EXPECT_EQ(copy.GetPermissions(), original.GetPermissions());
  EXPECT_EQ(copy.GetGroup(), kGroupOperators);
  User assigned("x", "", kGroupNone, {});
  assigned.SetReusable();
  assigned.Refresh(tavik::osa::TimeStruct(7, 0));
  assigned = original;
  EXPECT_FALSE(assigned.IsReusable());
  EXPECT_EQ(assigned.GetLastRefreshTime(), tavik::osa::TimeStruct());
  EXPECT_EQ(assigned.GetUsername(), "bob");
}

TEST(UserTest, PermissionSetsFollowGroupMasks) {
  const struct {
    Group group;
    std::size_t count;
  } kCases[] = {{kGroupAdmins, 16},  {kGroupManagers, 15}, {kGroupOperators, 6},
                {kGroupViewers, 4},  {kGroupAnonymous, 1}, {kGroupNone, 0},
                {kGroupNoAccount, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<unsigned>(c.group));
    EXPECT_EQ(PermissionsOfGroup(c.group).size(), c.count);
  }
  EXPECT_EQ(PermissionsOfGroup(kGroupAnonymous).begin()->ToString(),
            "{d6f86cee-5c0c-41ce-a91f-b8563a2b94d6}");
}

TEST(UserTest, GroupCollectionStoresLowerCaseWithoutBlanksButQueriesKeepBlanks) {
  GroupCollection groups;
  EXPECT_FALSE(groups.find("cn=admins"));
  groups.insert("CN=Admins, OU=Groups,DC=Vantrel,DC=com");
  groups.insert("cn=admins,ou=groups,dc=vantrel,dc=com");
  EXPECT_EQ(groups.names().size(), 1u);
  EXPECT_EQ(*groups.names().begin(), "cn=admins,ou=groups,dc=vantrel,dc=com");
  EXPECT_TRUE(groups.find("cn=admins"));
  EXPECT_TRUE(groups.find("CN=ADMINS,OU=GROUPS"));
  EXPECT_FALSE(groups.find("CN=Admins, OU=Groups"));
  EXPECT_FALSE(groups.empty());
}

}  // namespace
}  // namespace tavik::gatrol::model
