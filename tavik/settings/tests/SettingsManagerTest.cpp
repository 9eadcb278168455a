#include "tavik/settings/server/SettingsManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "SettingsTestSupport.h"

namespace tavik::settings::server {
namespace {

using settings::testing::Ini;
using settings::testing::MemoryPersister;
using settings::testing::MemoryRestrictedLoader;
using settings::testing::RecordingCallback;
using settings::testing::WaitFor;
using ::testing::ElementsAre;

std::string All(const SettingsManager& m) {
  std::ostringstream os;
  m.DumpAllSettings(os);
  return os.str();
}

std::string User(const SettingsManager& m) {
  std::ostringstream os;
  m.DumpUserSettings(os);
  return os.str();
}

TEST(SettingsManagerTest, LayersDefaultsUserAndRestrictedSettings) {
  MemoryPersister persister;
  persister.defaults = {
      "[TavikSettings/LoadPriority]\nSomeGroup = 10\nSecureGroup = 10\n"
      "[SomeGroup]\nValue1 = 1\n[SecureGroup]\nValue1 = 1\n[default]\nk = d\nshared = d\n"
      "[Some/Trusted/Group]\nk = default\n"};
  persister.user_file = "[default]\nshared = u\n[user]\nk = u\n[Some/Secure/Group]\nk = user\n";
  MemoryRestrictedLoader loader;
  loader.sources = {
      "[SomeGroup]\nValue1 = 123\n[SecureGroup]\nValue1 = 123\n"
      "[Some/Secure/Group]\nk = restricted\n"};
  SettingsManager m(&persister, &loader, nullptr, false);
  EXPECT_EQ(All(m),
            "[SecureGroup]\nValue1 = 123\n\n[Some/Secure/Group]\nk = restricted\n\n"
            "[SomeGroup]\nValue1 = 1\n\n[default]\nk = d\nshared = u\n\n[user]\nk = u\n\n");
  EXPECT_EQ(User(m), "[default]\nshared = u\n\n[user]\nk = u\n\n");
}

TEST(SettingsManagerTest, MergeDropsRestrictedGroupsAndPersistsUnlessAsked) {
  MemoryPersister persister;
  SettingsManager m(&persister, nullptr, nullptr, false);
  RecordingCallback cb;
  m.Subscribe(&cb, "*");
  m.MergeSettings(Ini("[Some/Secure/Group]\nk = v\n[group]\nk = v\n"));
  EXPECT_EQ(persister.user_file, "[group]\nk = v\n\n");
  ASSERT_EQ(cb.changes.size(), 1u);
  EXPECT_THAT(cb.changes[0].groups, ElementsAre("group"));

  const int saves = persister.saves;
  m.MergeSettings(Ini("[live]\nk = v\n"), SettingsManager::kNoPersist);
  EXPECT_EQ(persister.saves, saves);
  EXPECT_EQ(User(m), "[group]\nk = v\n\n");
  core::IniFile out;
  m.GetGroups(out, "live");
  EXPECT_EQ(out.GetValue("live", "k"), "v");
  ASSERT_EQ(cb.changes.size(), 2u);
  EXPECT_THAT(cb.changes[1].groups, ElementsAre("live"));
}

TEST(SettingsManagerTest, TestAndMergeChangesOnlyWhenTestHolds) {
  const struct {
    std::string test;
    bool result;
  } kCases[] = {
      {"[group]\nval = abcd\n", true},    {"", true},
      {"[group]\nval = other\n", false},  {"[group]\nmissing = abcd\n", false},
      {"[nogroup]\nval = abcd\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.test);
    MemoryPersister persister;
    persister.user_file = "[group]\nval = abcd\n";
    SettingsManager m(&persister, nullptr, nullptr, false);
    RecordingCallback cb;
    m.Subscribe(&cb, "group");
    EXPECT_EQ(m.TestAndMerge(Ini(c.test), Ini("[group]\nval = efgh\n")), c.result);
    core::IniFile out;
    m.GetGroups(out, "group");
    EXPECT_EQ(out.GetValue("group", "val"), c.result ? "efgh" : "abcd");
    EXPECT_EQ(cb.changes.size(), c.result ? 1u : 0u);
  }
}

// The test holds against the settings that clients read: defaults too, with
// what clients changed over them.
TEST(SettingsManagerTest, TestAndMergeTestsAllSettingsDefaultsIncluded) {
  const struct {
    std::string test;
    bool result;
  } kCases[] = {
      {"[group]\nval = default\n", true},
      {"[group]\nval = default\nshadowed = user\n", true},
      {"[group]\nshadowed = default\n", false},
      {"[only/defaults]\nk = 1\n", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.test);
    MemoryPersister persister;
    persister.defaults = {"[group]\nval = default\nshadowed = default\n[only/defaults]\nk = 1\n"};
    persister.user_file = "[group]\nshadowed = user\n";
    SettingsManager m(&persister, nullptr, nullptr, false);
    EXPECT_EQ(m.TestAndMerge(Ini(c.test), Ini("[group]\nval = merged\n")), c.result);
    core::IniFile out;
    m.GetGroups(out, "group");
    EXPECT_EQ(out.GetValue("group", "val"), c.result ? "merged" : "default");
  }
}

TEST(SettingsManagerTest, OverwriteReplacesGroupsAndRecordsThemAcrossRestarts) {
  MemoryPersister persister;
  persister.defaults = {
      "[group]\ndeleteme = 1\n[a/a]\nk = 1\n[a/b]\nk = 1\n[b/a]\nk = 1\n"
      "[Some/Secure/Group]\nk = 1\n"};
  MemoryRestrictedLoader loader;
  loader.sources = {"[Some/Secure/Group]\nk = r\n"};
  {
    SettingsManager m(&persister, &loader, nullptr, false);
    RecordingCallback cb;
    m.Subscribe(&cb, "*");
    m.OverwriteSettings("group", Ini("[group]\nnewsetting = hello\n"));
    m.OverwriteSettings("a/*", Ini("[a/c]\nk = 2\n"));
    m.OverwriteSettings("Some/Secure/Group", core::IniFile());
    // The restricted group is neither removed nor reported.
    ASSERT_EQ(cb.changes.size(), 2u);
    EXPECT_THAT(cb.changes[1].groups, ElementsAre("a/a", "a/b", "a/c"));
    EXPECT_EQ(cb.changes[1].settings, "[a/c]\nk = 2\n\n");
    EXPECT_EQ(All(m),
              "[Some/Secure/Group]\nk = r\n\n[a/c]\nk = 2\n\n[b/a]\nk = 1\n\n"
              "[group]\nnewsetting = hello\n\n");
  }
  EXPECT_EQ(persister.user_file,
            "[TavikSettings/Data/DeletedGroups]\n0 = group\n1 = a/*\n2 = Some/Secure/Group\n\n"
            "[a/c]\nk = 2\n\n[group]\nnewsetting = hello\n\n");
  SettingsManager again(&persister, &loader, nullptr, false);
  EXPECT_EQ(All(again),
            "[Some/Secure/Group]\nk = r\n\n[a/c]\nk = 2\n\n[b/a]\nk = 1\n\n"
            "[group]\nnewsetting = hello\n\n");
}

TEST(SettingsManagerTest, RestoreBringsBackDefaultsAndStoresThem) {
  MemoryPersister persister;
  persister.defaults = {"[group]\nval = abcd\n[gone]\nk = 1\n"};
  SettingsManager m(&persister, nullptr, nullptr, false);
  m.MergeSettings(Ini("[group]\nval = xyz\nval2 = ghi\n[group2]\nval = banana\n[nodef]\nk = 1\n"));
  m.OverwriteSettings("gone", core::IniFile());
  RecordingCallback cb;
  m.Subscribe(&cb, "*");
  common::GroupNameMatcher matcher;
  for (const char* g : {"group", "gone", "nodef"}) {
    matcher.AddNameOrPattern(g);
  }
  m.RestoreToDefaults(matcher);
  EXPECT_EQ(All(m), "[gone]\nk = 1\n\n[group]\nval = abcd\n\n[group2]\nval = banana\n\n");
  ASSERT_EQ(cb.changes.size(), 1u);
  EXPECT_THAT(cb.changes[0].groups, ElementsAre("gone", "group", "nodef"));
  SettingsManager again(&persister, nullptr, nullptr, false);
  EXPECT_EQ(All(again), All(m));
}

TEST(SettingsManagerTest, RestoreKeepsTheDeletedGroupsRecord) {
  MemoryPersister persister;
  persister.defaults = {"[TavikSettings/x]\nk = 1\n[old]\nk = 1\n"};
  SettingsManager m(&persister, nullptr, nullptr, false);
  m.OverwriteSettings("old", core::IniFile());
  common::GroupNameMatcher matcher;
  matcher.AddNameOrPattern("TavikSettings/*");
  m.RestoreToDefaults(matcher);
  SettingsManager again(&persister, nullptr, nullptr, false);
  EXPECT_EQ(All(again), "[TavikSettings/x]\nk = 1\n\n");
}

TEST(SettingsManagerTest, UnsubscribedCallbackIsNotCalled) {
  SettingsManager m;
  RecordingCallback cb;
  m.Subscribe(&cb, "ABC");
  m.MergeSettings(Ini("[ABC]\nk = 1\n[DEF]\nk = 1\n"));
  m.MergeSettings(Ini("[ABC]\nk = 1\n"));
  m.Unsubscribe(&cb);
  m.MergeSettings(Ini("[ABC]\nk = 2\n"));
  ASSERT_EQ(cb.changes.size(), 2u);
  EXPECT_THAT(cb.changes[0].groups, ElementsAre("ABC"));
}

// A subscriber is called after the write lock is released, so it may read.
class ReadingCallback : public IChangeCallback {
 public:
  explicit ReadingCallback(SettingsManager* m) : m_(m) {}
  void OnChange(const GroupNameCollection&, const core::IniFile&) override {
    core::IniFile out;
    m_->GetGroups(out, "*");
    seen = out.GetValueOrDefault("g", "k");
  }
  std::string seen;

 private:
  SettingsManager* m_;
};

TEST(SettingsManagerTest, SubscriberMayReadDuringNotification) {
  SettingsManager m;
  ReadingCallback cb(&m);
  m.Subscribe(&cb, "g");
  m.MergeSettings(Ini("[g]\nk = v\n"));
  EXPECT_EQ(cb.seen, "v");
}

TEST(SettingsManagerTest, DeferredLoadHoldsReadersBack) {
  MemoryPersister persister;
  persister.defaults = {"[g]\nk = loaded\n"};
  SettingsManager m(&persister, nullptr, nullptr, true);
  std::atomic<bool> done{false};
  std::atomic<pid_t> reader_tid{0};
  std::string seen;
  std::thread reader([&] {
    core::IniFile out;
    reader_tid = ::gettid();
    m.GetGroups(out, "g");
    seen = out.GetValueOrDefault("g", "k");
    done = true;
  });
  // The reader has gone to sleep on the settings lock (or, wrongly, is done).
  ASSERT_TRUE(WaitFor(
      [&] { return done || (reader_tid != 0 && settings::testing::ThreadSleeps(reader_tid)); }));
  EXPECT_FALSE(done);
  m.LoadSettings();
  reader.join();
  EXPECT_EQ(seen, "loaded");
}

}  // namespace
}  // namespace tavik::settings::server
