#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tavik/gatrol/client/Cache.h"
#include "tavik/gatrol/client/Command.h"
#include "tavik/interfaces/ISecurityProvider.h"

namespace tavik::gatrol::client {
namespace {

using tavik::osa::TimeSpan;
using tavik::osa::TimeStruct;

// A cached command that counts the live ones.
struct Probe {
  explicit Probe(int key, int answer = 0) : key(key), answer(answer) { ++alive; }
  ~Probe() { --alive; }
  bool operator<(const Probe& other) const { return key < other.key; }
  void CopyAnswer(const Probe& from) { answer = from.answer; }
  int key;
  int answer;
  static int alive;
};
int Probe::alive = 0;

TEST(ClientCacheTest, EntriesLiveStrictlyLessThanTheirLifetime) {
  Cache<Probe> cache(TimeSpan::FromMicroseconds(1500000));
  const TimeStruct last(100, 0);
  const struct {
    TimeStruct now;
    bool valid;
  } kCases[] = {
      {TimeStruct(101, 499999), true},
      {TimeStruct(101, 500000), false},
      {TimeStruct(102, 0), false},
      {TimeStruct(99, 0), true},  // the clock was set back
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.now.CombinedMicroseconds());
    EXPECT_EQ(cache.IsCacheValid(c.now, last), c.valid);
  }
}

TEST(ClientCacheTest, HitsCopyTheAnswerAndDuplicatesAreReleased) {
  {
    Cache<Probe> cache(TimeSpan::FromSeconds(60));
    cache.Add(new Probe(1, 42));
    cache.Add(new Probe(1, 7));  // same key: the newer answer replaces the older
    EXPECT_EQ(Probe::alive, 1);
    EXPECT_EQ(cache.Size(), 1u);
    Probe question(1);
    EXPECT_TRUE(cache.FindAndCopy(question));
    EXPECT_EQ(question.answer, 7);
    Probe other(2);
    EXPECT_FALSE(cache.FindAndCopy(other));
    EXPECT_EQ(cache.FindAndUpdate(&other), nullptr);
    cache.Prune();
    EXPECT_EQ(cache.Size(), 1u);
    cache.Purge();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(Probe::alive, 2);  // the two locals
    cache.Add(new Probe(3));
  }
  EXPECT_EQ(Probe::alive, 0);
}

TEST(ClientCacheTest, ExpiredEntriesLeaveOnPrune) {
  Cache<Probe> cache(TimeSpan::FromMicroseconds(1));
  cache.Add(new Probe(1));
  const TimeStruct start(true);
  while (TimeStruct(true).CombinedMicroseconds() < start.CombinedMicroseconds() + 2) {
  }
  Probe question(1);
  EXPECT_FALSE(cache.FindAndCopy(question));
  EXPECT_EQ(cache.Size(), 1u);  // a miss leaves the entry
  cache.Prune();
  EXPECT_EQ(cache.Size(), 0u);
}

// Checked far more often than its lifetime, an entry still ends one lifetime
// after it was added: hits do not extend it.
TEST(ClientCacheTest, HitsDoNotExtendAnEntry) {
  Cache<Probe> cache(TimeSpan::FromMicroseconds(100000));
  cache.Add(new Probe(1));
  const auto give_up = TimeStruct(true).CombinedMicroseconds() + 10000000;
  Probe question(1);
  bool expired = false;
  while (!expired && TimeStruct(true).CombinedMicroseconds() < give_up) {
    expired = cache.FindAndUpdate(&question) == nullptr && !cache.FindAndCopy(question);
  }
  EXPECT_TRUE(expired);
}

TEST(ClientCacheTest, CommandKeysLeaveOutTheReuseFlagAndCompareOnlyTheirOwnType) {
  const AuthenticateCommand a("user", "pw", false);
  const AuthenticateCommand b("user", "pw", true);
  const AuthenticateCommand c("user", "pw2", false);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(a.IsLessThan(c));
  const AuthorizeCommand authorize("user", "pw");
  EXPECT_FALSE(a.IsEqual(authorize));
  EXPECT_FALSE(authorize.IsLessThan(c));
  AuthorizeCommand p1("T1", "/a");
  EXPECT_TRUE(p1 < AuthorizeCommand("T1", "/b"));
  EXPECT_TRUE(p1.MatchesToken("T1"));
  IsProtectedCommand prot("/a");
  EXPECT_FALSE(prot.MatchesToken("/a"));
}

// Records the call time-out that the LDAP test runs under.
class RecordingProvider : public tavik::interfaces::ISecurityProvider {
 public:
  bool TestLdap(const std::string&, const std::string&, const std::string&, int, const std::string&,
                const std::string&, const std::string&, const std::string&, const std::string&,
                const std::string&, const std::string&) override {
    seen_timeout = GetTimeoutMilliSeconds();
    if (fail)
      throw std::runtime_error("call timed out");
    return true;
  }
  int seen_timeout = 0;
  bool fail = false;
};

TEST(ClientCacheTest, LdapTestRunsUnderItsOwnTimeoutAndRestoresTheOldOne) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    RecordingProvider provider;
    provider.SetTimeoutMilliSeconds(1234);
    provider.fail = fail;
    TestLdapCommand command("u", "p", "s", 389, "b", "t", "f", "a", "m", "o", "v");
    if (fail) {
      EXPECT_THROW(command.Execute(&provider), std::runtime_error);
    } else {
      command.Execute(&provider);
    }
    EXPECT_EQ(provider.seen_timeout, 30000);
    EXPECT_EQ(provider.GetTimeoutMilliSeconds(), 1234);
    EXPECT_EQ(command.IsSuccessful(), !fail);
  }
}

}  // namespace
}  // namespace tavik::gatrol::client
