#include "tavik/gatrol/server/SessionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "TestClock.h"
#include "tavik/gatrol/model/User.h"

namespace tavik::gatrol::server {
namespace {

using model::User;
using testing::TestClock;

User* MakeUser(const std::string& name, const std::string& ha1 = "", bool reusable = false) {
  auto* user = new User(name, ha1, model::kGroupViewers, {});
  if (reusable)
    user->SetReusable();
  return user;
}

class SessionManagerTest : public ::testing::Test {
 protected:
  TestClock clock_;
  SessionManager sessions_{&clock_};
};

TEST_F(SessionManagerTest, TokensAreEightUpperHexDigitsFromTheRange) {
  const std::regex shape("[0-9A-F]{8}");
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string token = sessions_.Enroll(MakeUser("bob"));
    ASSERT_TRUE(std::regex_match(token, shape)) << token;
    EXPECT_GE(token, "12345678");
    EXPECT_TRUE(seen.insert(token).second);
  }
  for (const auto& token : seen)
    EXPECT_NE(sessions_.GetUser(token), nullptr);
}

TEST_F(SessionManagerTest, NullAndAnonymousRecordsOpenNoSession) {
  EXPECT_EQ(sessions_.Enroll(nullptr), "");
  EXPECT_EQ(sessions_.Enroll(MakeUser(User::kAnonymousUsername)), "NO_TOKEN");
  EXPECT_EQ(sessions_.GetUser("NO_TOKEN"), nullptr);
  EXPECT_FALSE(sessions_.Refresh("NO_TOKEN"));
}

TEST_F(SessionManagerTest, SessionLivesThroughTheTimeoutAndEndsOneMicrosecondLater) {
  const std::string token = sessions_.Enroll(MakeUser("bob"));
  clock_.AdvanceSeconds(1800);
  EXPECT_TRUE(sessions_.Refresh(token));
  clock_.AdvanceSeconds(1800);
  EXPECT_NE(sessions_.GetUser(token), nullptr);
  clock_.Advance(1);
  EXPECT_EQ(sessions_.GetUser(token), nullptr);
  EXPECT_FALSE(sessions_.Refresh(token));
  EXPECT_FALSE(sessions_.Cancel(token));
}

TEST_F(SessionManagerTest, SettingTheClockForwardEndsEverySession) {
  std::vector<std::string> tokens;
  for (int i = 0; i < 5; ++i)
    tokens.push_back(sessions_.Enroll(MakeUser("u" + std::to_string(i))));
  clock_.AdvanceSeconds(86400);
  for (const auto& t : tokens)
    EXPECT_EQ(sessions_.GetUser(t), nullptr);
}

TEST_F(SessionManagerTest, TimeoutChangeAppliesToExistingSessions) {
  const std::string token = sessions_.Enroll(MakeUser("bob"));
  sessions_.SetTimeout(10);
  clock_.AdvanceSeconds(10);
  EXPECT_TRUE(sessions_.Refresh(token));
  clock_.Advance(10 * 1000000 + 1);
  EXPECT_FALSE(sessions_.Refresh(token));
}

TEST_F(SessionManagerTest, ReuseNeedsTheFlagTheNameAndTheDigest) {
  const std::string plain = sessions_.Enroll(MakeUser("bob", "h1"));
  std::string token = "unchanged";
  EXPECT_FALSE(sessions_.FindReusable("bob", "h1", token));
  EXPECT_EQ(token, "unchanged");
  const std::string reusable = sessions_.Enroll(MakeUser("bob", "h1", true));
  EXPECT_NE(plain, reusable);
  EXPECT_TRUE(sessions_.FindReusable("bob", "h1", token));
  EXPECT_EQ(token, reusable);
  EXPECT_FALSE(sessions_.FindReusable("bob", "H1", token));
  EXPECT_FALSE(sessions_.FindReusable("Bob", "h1", token));
  // FindReusable does not refresh.
  clock_.AdvanceSeconds(1801);
  EXPECT_FALSE(sessions_.FindReusable("bob", "h1", token));
}

TEST_F(SessionManagerTest, InvalidateAndCancelEndSessions) {
  const std::string a1 = sessions_.Enroll(MakeUser("alice"));
  const std::string a2 = sessions_.Enroll(MakeUser("alice"));
  const std::string b = sessions_.Enroll(MakeUser("bob"));
  sessions_.Invalidate("");
  EXPECT_NE(sessions_.GetUser(a1), nullptr);
  sessions_.Invalidate("alice");
  EXPECT_EQ(sessions_.GetUser(a1), nullptr);
  EXPECT_EQ(sessions_.GetUser(a2), nullptr);
  ASSERT_NE(sessions_.GetUser(b), nullptr);
  EXPECT_EQ(sessions_.GetUser(b)->GetUsername(), "bob");
  EXPECT_TRUE(sessions_.Cancel(b));
  EXPECT_FALSE(sessions_.Cancel(b));
  const std::string c = sessions_.Enroll(MakeUser("carol"));
  const std::string d = sessions_.Enroll(MakeUser("dave"));
  sessions_.Invalidate("*");
  EXPECT_EQ(sessions_.GetUser(c), nullptr);
  EXPECT_EQ(sessions_.GetUser(d), nullptr);
}

// Threads enrol, refresh, cancel and invalidate while the clock moves and
// older sessions expire; afterwards every session is exactly where the
// operations left it.
TEST_F(SessionManagerTest, ConcurrentUseLosesAndDuplicatesNoSession) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  std::vector<std::string> old;
  for (int i = 0; i < 50; ++i)
    old.push_back(sessions_.Enroll(MakeUser("old")));
  clock_.AdvanceSeconds(1700);
  std::vector<std::vector<std::string>> kept(kThreads), cancelled(kThreads);
  std::vector<std::string> victims;
  std::atomic<bool> wrong_owner{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = "user" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        const std::string token = sessions_.Enroll(MakeUser(name));
        if (User* u = sessions_.GetUser(token); u == nullptr || u->GetUsername() != name) {
          wrong_owner = true;
        }
        if (!kept[t].empty())
          sessions_.Refresh(kept[t][kept[t].size() / 2]);
        if (i % 3 == 0) {
          if (!sessions_.Cancel(token))
            wrong_owner = true;
          cancelled[t].push_back(token);
        } else {
          kept[t].push_back(token);
        }
        if (t == 0) {
          victims.push_back(sessions_.Enroll(MakeUser("victim")));
          if (i % 20 == 0)
            sessions_.Invalidate("victim");
        }
        if (t == 1 && i % 3 == 0)
          clock_.AdvanceSeconds(2);
      }
    });
  }
  for (auto& th : threads)
    th.join();
  sessions_.Invalidate("victim");
  EXPECT_FALSE(wrong_owner);
  for (const auto& token : old)
    EXPECT_EQ(sessions_.GetUser(token), nullptr);
  for (const auto& token : victims)
    EXPECT_EQ(sessions_.GetUser(token), nullptr);
  std::set<std::string> live;
  for (int t = 0; t < kThreads; ++t) {
    for (const auto& token : cancelled[t])
      EXPECT_EQ(sessions_.GetUser(token), nullptr);
    for (const auto& token : kept[t]) {
      User* u = sessions_.GetUser(token);
      ASSERT_NE(u, nullptr) << "lost session of user" << t;
      EXPECT_EQ(u->GetUsername(), "user" + std::to_string(t));
      EXPECT_TRUE(live.insert(token).second);
    }
  }
  EXPECT_EQ(live.size(), static_cast<std::size_t>(kThreads * (kRounds - kRounds / 3)));
  for (const auto& token : live)
    EXPECT_TRUE(sessions_.Cancel(token));
  for (const auto& token : live)
    EXPECT_FALSE(sessions_.Cancel(token));
}

}  // namespace
}  // namespace tavik::gatrol::server
