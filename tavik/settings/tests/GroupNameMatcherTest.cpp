#include "tavik/settings/common/GroupNameMatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "tavik/settings/common/CallbackDispatcher.h"

namespace tavik::settings::common {
namespace {

using ::testing::ElementsAre;

TEST(GroupNameMatcherTest, SortsEntriesIntoNamesAndPatterns) {
  GroupNameMatcher m;
  for (const char* e : {"Server", "Source*", "Handler*", "A?B", "Server"}) {
    m.AddNameOrPattern(e);
  }
  EXPECT_THAT(m.GetNames(), ElementsAre("A?B", "Server"));
  EXPECT_THAT(m.GetPatterns(), ElementsAre("Handler*", "Source*"));
  GroupNameCollection out;
  m.GetMatchingGroups(GroupNameCollection{"A?B", "AxB"}, out);
  EXPECT_THAT(out, ElementsAre("A?B"));
}

TEST(GroupNameMatcherTest, MatchesNamesAndPatternsAgainstGroups) {
  const struct {
    GroupNameCollection entries;
    GroupNameCollection groups;
    GroupNameCollection expected;
  } kCases[] = {
      {{"Server", "Missing", "Source*", "Handler*"},
       {"Server", "Source/1", "Handler/2", "Other"},
       {"Handler/2", "Server", "Source/1"}},
      {{"*"}, {"a", "b/c", ""}, {"", "a", "b/c"}},
      {{}, {"a", "b"}, {}},
      {{"Events/*"},
       {"Events/Source", "Events/Source/Options", "Eventsx"},
       {"Events/Source", "Events/Source/Options"}},
      // A wildcard before the first '*' only finds groups that hold it literally.
      {{"A?B*"}, {"A?Bx", "AxB1"}, {"A?Bx"}},
      // "a1" lacks the literal prefix; "[ab]x" has it but fnmatch rejects it.
      {{"[ab]*"}, {"a1", "[ab]x"}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries));
    GroupNameMatcher m;
    m.AddNamesAndPatterns(c.entries);
    GroupNameCollection out;
    m.GetMatchingGroups(c.groups, out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(GroupNameMatcherTest, AddsToOutputWithoutClearing) {
  GroupNameMatcher m;
  m.AddNameOrPattern("b");
  GroupNameCollection out{"zz"};
  m.GetMatchingGroups(GroupNameCollection{"a", "b"}, out);
  EXPECT_THAT(out, ElementsAre("b", "zz"));
}

TEST(GroupNameMatcherTest, SerializeIniTestsEveryPatternAgainstEveryGroup) {
  core::IniFile ini;
  for (const char* g : {"abc", "def", "xxa", "xxb", "xya", "AxB1"}) {
    ini.SetValue(g, "k", g);
  }
  GroupNameMatcher m;
  m.AddNameOrPattern("abc");
  m.AddNameOrPattern("xx*");
  m.AddNameOrPattern("A?B*");
  std::ostringstream os;
  m.SerializeIni(os, ini);
  EXPECT_EQ(os.str(), "[AxB1]\nk = AxB1\n\n[abc]\nk = abc\n\n[xxa]\nk = xxa\n\n[xxb]\nk = xxb\n\n");
}

TEST(GroupNameMatcherTest, ReadsDelimitedValuesAndStopsAfterDot) {
  const struct {
    std::string input;
    std::vector<std::string> values;
    std::string rest;
  } kCases[] = {
      {"group2\nOtherGroup\n.\nmore text\n", {"group2", "OtherGroup"}, "more text\n"},
      {"group2\r\nOtherGroup\r\n.\r\nmore", {"group2", "OtherGroup"}, "more"},
      {"a\n\nb", {"a", "", "b"}, ""},
      {".\nx", {}, "x"},
      {". \n.\n", {". "}, ""},
      {"with inner space\n.\n", {"with inner space"}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::vector<std::string> values;
    readDelimitedValues(&in, std::back_inserter(values));
    EXPECT_EQ(values, c.values);
    in.clear();
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(GroupNameMatcherTest, FillsMatcherFromDelimitedList) {
  std::istringstream in("Source*\nServer\n.\n");
  GroupNameMatcher m;
  readDelimitedValues(&in, GroupNameMatcherInsertIterator(m));
  EXPECT_THAT(m.GetNames(), ElementsAre("Server"));
  EXPECT_THAT(m.GetPatterns(), ElementsAre("Source*"));
}

class Recorder : public IChangeCallback {
 public:
  explicit Recorder(std::vector<std::pair<Recorder*, GroupNameCollection>>* log) : log_(log) {}
  void OnChange(const GroupNameCollection& groups, const core::IniFile&) override {
    log_->emplace_back(this, groups);
    if (throw_) {
      throw std::runtime_error("callback failed");
    }
  }
  bool throw_ = false;

 private:
  std::vector<std::pair<Recorder*, GroupNameCollection>>* log_;
};

TEST(CallbackDispatcherTest, CallsEachCallbackOnceWithItsSelection) {
  std::vector<std::pair<Recorder*, GroupNameCollection>> log;
  Recorder cbs[2] = {Recorder(&log), Recorder(&log)};
  CallbackDispatcher d;
  d.AddCallback(&cbs[1], GroupNameCollection{"OtherGroup"});
  d.AddCallback(&cbs[1], GroupNameCollection{"Source*"});
  d.AddCallback(&cbs[0], GroupNameCollection{"group2", "nothing"});
  core::IniFile settings;
  d.OnChange(GroupNameCollection{"OtherGroup", "Source/1", "group2"}, settings);
  ASSERT_EQ(log.size(), 2u);
  // Ascending callback addresses.
  EXPECT_EQ(log[0].first, &cbs[0]);
  EXPECT_THAT(log[0].second, ElementsAre("group2"));
  EXPECT_EQ(log[1].first, &cbs[1]);
  EXPECT_THAT(log[1].second, ElementsAre("OtherGroup", "Source/1"));

  log.clear();
  d.OnChange(GroupNameCollection{"unrelated"}, settings);
  EXPECT_TRUE(log.empty());

  d.RemoveCallback(&cbs[1]);
  d.OnChange(GroupNameCollection{"OtherGroup", "group2"}, settings);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].first, &cbs[0]);
  GroupNameCollection all;
  d.GetAllSubscribedGroups(all);
  EXPECT_THAT(all, ElementsAre("group2", "nothing"));
}

TEST(CallbackDispatcherTest, ThrowingCallbackDoesNotStopDeliveryToOthers) {
  std::vector<std::pair<Recorder*, GroupNameCollection>> log;
  Recorder cbs[3] = {Recorder(&log), Recorder(&log), Recorder(&log)};
  cbs[0].throw_ = true;
  CallbackDispatcher d;
  for (auto& cb : cbs) {
    d.AddCallback(&cb, GroupNameCollection{"g"});
  }
  core::IniFile settings;
  settings.SetValue("g", "k", "v");
  EXPECT_THROW(d.OnChange(settings), std::runtime_error);
  EXPECT_EQ(log.size(), 3u);
}

class SelfRemover : public IChangeCallback {
 public:
  SelfRemover(CallbackDispatcher* d, IChangeCallback* victim) : d_(d), victim_(victim) {}
  void OnChange(const GroupNameCollection&, const core::IniFile&) override {
    ++calls;
    d_->RemoveCallback(victim_);
    d_->AddCallback(this, GroupNameCollection{"more"});
  }
  int calls = 0;

 private:
  CallbackDispatcher* d_;
  IChangeCallback* victim_;
};

TEST(CallbackDispatcherTest, CallbackMayChangeSubscriptionsDuringDispatch) {
  CallbackDispatcher d;
  SelfRemover a(&d, nullptr), b(&d, nullptr);
  SelfRemover& first = &a < &b ? a : b;
  SelfRemover& second = &a < &b ? b : a;
  first = SelfRemover(&d, &second);
  d.AddCallback(&first, GroupNameCollection{"g"});
  d.AddCallback(&second, GroupNameCollection{"g"});
  core::IniFile settings;
  d.OnChange(GroupNameCollection{"g"}, settings);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);
  GroupNameCollection all;
  d.GetAllSubscribedGroups(all);
  EXPECT_THAT(all, ElementsAre("g", "more"));
}

}  // namespace
}  // namespace tavik::settings::common
