#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CatalogueWireTable.h"
#include "tavik/interfaces/ISecurityProvider.h"

namespace tavik::interfaces::wire_table {
namespace {

using P = ISecurityProvider;

constexpr const char* kSecurity = "com.vantrel.system.security";
constexpr const char* kSecurityPath = "/com/vantrel/system/security";

Table<P> SecurityTable() {
  return {kSecurity,
          kSecurityPath,
          {
              Method("Authenticate", &P::Authenticate, kMutable, "bss", "s"),
              Method("AuthenticateHttp", &P::AuthenticateHttp, kMutable, "bsssbssss", "s"),
              Method("AuthenticateWsse", &P::AuthenticateWsse, kMutable, "bssss", "s"),
              Method("TestLdap", &P::TestLdap, kMutable, "sssisssssss", "b"),
              Method("Invalidate", &P::Invalidate, kMutable, "s", kOneWay),
              Method("IsAuthenticated", &P::IsAuthenticated, kMutable, "s", "b"),
              Method("IsProtected", &P::IsProtected, kMutable, "s", "b"),
              Method("GetAllowedPaths", &P::GetAllowedPaths, kMutable, "s", "as"),
              Method("GetAllowedPermissions", &P::GetAllowedPermissions, kMutable, "s", "as"),
              Method("GetCredentials", &P::GetCredentials, kMutable, "s", "s"),
              Method("GetExpiration", &P::GetExpiration, kMutable, "s", "is"),
              Method("Authorize", &P::Authorize, kMutable, "ss", "b"),
              Method("Logout", &P::Logout, kMutable, "s", "b"),
              Method("AllowHttpDigest", &P::AllowHttpDigest, kMutable, "", "b"),
              Method("GetNonce", &P::GetNonce, kMutable, "", "s"),
              Method("GetUsers", &P::GetUsers, kMutable, "", "s"),
              Method("AddUsers", &P::AddUsers, kMutable, "s", "i"),
              Method("ModifyUsers", &P::ModifyUsers, kMutable, "s", "i"),
              Method("DeleteUsers", &P::DeleteUsers, kMutable, "as", "i"),
              Method("IsDiacapEnabled", &P::IsDiacapEnabled, kConst, "", "b"),
              Method("ValidatePassword", &P::ValidatePassword, kConst, "sss", "i"),
          },
          {Signal("UsersChanged", &P::OnUsersChanged, "b")}};
}

TEST_F(CatalogueWireTest, SecurityMatchesItsTable) {
  CheckTable(SecurityTable());
}

// The users document stores a user's group as these flags.
TEST(SecurityGroupTest, GroupsAreTheDocumentsBitFlags) {
  const struct {
    P::Group group;
    int value;
  } kGroups[] = {
      {P::kAdministrators, 1},
      {P::kManagers, 2},
      {P::kOperators, 4},
      {P::kViewers, 8},
  };
  for (const auto& g : kGroups) {
    SCOPED_TRACE(g.value);
    EXPECT_EQ(static_cast<int>(g.group), g.value);
  }
}

// Answers the digest login with the values it received, in order, and
// announces user changes as the authentication service does.
class SecurityImpl : public ISecurityProvider {
 public:
  std::string AuthenticateHttp(bool reuse, const std::string& user, const std::string& nonce,
                               const std::string& ha2, bool md5_sess, const std::string& qop,
                               const std::string& cnonce, const std::string& nonce_count,
                               const std::string& response) override {
    return Json::array({reuse, user, nonce, ha2, md5_sess, qop, cnonce, nonce_count, response})
        .dump();
  }
  int AddUsers(const std::string& users) override {
    if (users.empty())
      return 1;
    on_users_changed_.FireEvent(true);
    return 0;
  }
  int DeleteUsers(const std::vector<std::string>& names) override {
    std::lock_guard<std::mutex> lock(mutex);
    deleted.push_back(names);
    return 0;
  }
  std::mutex mutex;
  std::vector<std::vector<std::string>> deleted;  // Guarded by mutex.
};

TEST_F(CatalogueWireTest, SecurityServerKeepsTheOrderOfTheDigestLogin) {
  SecurityImpl impl;
  std::unique_ptr<InterfaceServer> server(P::CreateServer(server_bus_.get(), &impl));
  // The two flags (reuse first, MD5-sess fifth) must not trade places.
  const Json sent = Sample("bsssbssss");
  const Json reply =
      PeerCall(kSecurity, kSecurityPath, kSecurity, "AuthenticateHttp", "bsssbssss", sent);
  ASSERT_EQ(reply.value("signature", "(error)"), "s") << reply.dump();
  EXPECT_EQ(Json::parse(reply["values"][0].get<std::string>()), sent);

  std::unique_ptr<P> proxy(P::CreateClient(client_bus_.get()));
  EXPECT_EQ(proxy->AuthenticateHttp(true, "u", "n", "h", false, "auth", "c", "00000001", "r"),
            R"([true,"u","n","h",false,"auth","c","00000001","r"])");
  EXPECT_EQ(proxy->DeleteUsers({}), 0);
  std::lock_guard<std::mutex> lock(impl.mutex);
  ASSERT_EQ(impl.deleted.size(), 1u);
  EXPECT_TRUE(impl.deleted[0].empty());
}

TEST_F(CatalogueWireTest, SecurityUsersChangedReachesEveryProxyOnceAfterAddUsers) {
  SecurityImpl impl;
  EventLog first_log, second_log;
  std::unique_ptr<InterfaceServer> server(P::CreateServer(server_bus_.get(), &impl));
  std::unique_ptr<P> first(P::CreateClient(client_bus_.get()));
  std::unique_ptr<P> second(P::CreateClient(client_bus_.get()));
  const auto row = Signal("UsersChanged", &P::OnUsersChanged, "b");
  row.listen(*first, first_log);
  row.listen(*second, second_log);

  EXPECT_EQ(first->AddUsers(R"({ "Users" : [ { "Name" : "x", "Password" : "p", "Group" : 8 } ] })"),
            0);
  const std::vector<Json> once{Json::parse(R"(["UsersChanged", [true]])")};
  for (EventLog* log : {&first_log, &second_log}) {
    ASSERT_TRUE(tavik::testing::WaitUntil([&] { return log->Size() >= 1; }));
    EXPECT_EQ(log->Entries(), once);
  }
  // A refused change announces nothing: the next event seen is the next change.
  EXPECT_EQ(first->AddUsers(""), 1);
  EXPECT_EQ(first->AddUsers("{}"), 0);
  ASSERT_TRUE(tavik::testing::WaitUntil([&] { return first_log.Size() >= 2; }));
  EXPECT_EQ(first_log.Size(), 2u);
}

TEST_F(CatalogueWireTest, SecurityProxyCallsWaitAsLongAsItsTimeOut) {
  std::unique_ptr<P> proxy(P::CreateClient(client_bus_.get()));
  EXPECT_EQ(proxy->GetTimeoutMilliSeconds(), 5000);
  // An outside server that takes the LDAP test and never answers it (it
  // stays on the bus, waiting for a second call).
  auto peer = tavik::testing::StartPeerServer(daemon_.address(), kSecurity, 2, "{}");
  proxy->SetTimeoutMilliSeconds(300);
  EXPECT_EQ(proxy->GetTimeoutMilliSeconds(), 300);
  const auto start = std::chrono::steady_clock::now();
  const std::string thrown = ThrownText([&] {
    proxy->TestLdap("u", "p", "ldap.example", 389, "dc=x", "uid=%s", "(uid=%s)", "a", "m", "o",
                    "v");
  });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(thrown.rfind("DBUS call com.vantrel.system.security::TestLdap failed: ", 0), 0u)
      << thrown;
  // Gave up on its own time-out, not on the default of five seconds.
  EXPECT_LT(waited, std::chrono::milliseconds(4500));
  const Json seen = Json::parse(peer->ReadLine());
  EXPECT_EQ(seen["member"], "TestLdap");
  EXPECT_EQ(seen["signature"], "sssisssssss");
  EXPECT_EQ(seen["values"][3], 389);
}

}  // namespace
}  // namespace tavik::interfaces::wire_table
