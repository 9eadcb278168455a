#include "ProfileDoc.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TestProfiles.h"

namespace sessionmanager {
namespace {

using Ids = std::set<std::string>;
using testing::Profile;

ProfileDoc View(const std::string& text) {
  return ProfileDoc(text.data(), static_cast<unsigned int>(text.size()));
}

TEST(ProfileDocTest, AnswersTheSessionsQuestions) {
  const std::string text =
      Profile({"mediasource.testsource", "mediasource.testsource2"},
              {"engine.testother", "engine.testcounting", "engine.unknown"},
              {{"rule.testevent", true}, {"rule.testotherrule", false}, {"rule.testplain", true}},
              {"eventsink.testrecording2", "eventsink.testrecording"});
  ProfileDoc view = View(text);
  EXPECT_EQ(view.GetMediaSource(), "com.vantrel.mediasource.testsource");
  EXPECT_EQ(view.GetEventSinks(),
            (Ids{"com.vantrel.eventsink.testrecording", "com.vantrel.eventsink.testrecording2"}));
  EXPECT_EQ(view.GetRules(), (Ids{"com.vantrel.rule.testevent", "com.vantrel.rule.testotherrule",
                                  "com.vantrel.rule.testplain"}));
  const Ids active = view.GetActiveRules();
  EXPECT_EQ(active, (Ids{"com.vantrel.rule.testevent", "com.vantrel.rule.testplain"}));
  // Only the engine an active rule depends on; the inactive rule's is left out.
  EXPECT_EQ(view.GetEngines(active), (Ids{"com.vantrel.engine.testcounting"}));
  EXPECT_EQ(view.GetEngines(Ids{"com.vantrel.rule.testplain"}), Ids{});
  EXPECT_EQ(view.EnginesForRules(Ids{"com.vantrel.rule.testotherrule", "com.vantrel.rule.nobody"}),
            (Ids{"com.vantrel.engine.testother"}));
  EXPECT_EQ(view.GetEngines().size(), 3u);
  EXPECT_EQ(view.GetConfiguration("anything"), text);
}

TEST(ProfileDocTest, EngineNeededButNotInTheProfileIsNotAdded) {
  ProfileDoc view = View(Profile({}, {}, {{"rule.testevent", true}}, {}));
  EXPECT_EQ(view.GetEngines(view.GetActiveRules()), Ids{});
}

TEST(ProfileDocTest, ParsesTheGivenLengthAndKeepsTheTextUpToAZeroByte) {
  const std::string text = Profile({"mediasource.testsource"}, {}, {}, {});
  // Bytes past the given length are neither parsed nor kept.
  const std::string padded = text + "<garbage";
  ProfileDoc view(padded.data(), static_cast<unsigned int>(text.size()));
  EXPECT_EQ(view.GetMediaSource(), "com.vantrel.mediasource.testsource");
  EXPECT_EQ(view.GetConfiguration(""), text);
  // Past a zero byte the parser reads nothing more, while the plug-ins get
  // the text only up to it.
  const std::string zero = text + std::string(1, '\0') + "<!-- tail -->";
  ProfileDoc cut(zero.data(), static_cast<unsigned int>(zero.size()));
  EXPECT_EQ(cut.GetMediaSource(), "com.vantrel.mediasource.testsource");
  EXPECT_EQ(cut.GetConfiguration(""), text);
}

TEST(ProfileDocTest, TextThatIsNotXmlAnswersNothing) {
  ProfileDoc view = View("<tt:analytics-profile");
  EXPECT_EQ(view.GetMediaSource(), "");
  EXPECT_TRUE(view.GetEventSinks().empty());
  EXPECT_TRUE(view.GetActiveRules().empty());
  EXPECT_TRUE(view.GetEngines().empty());
  EXPECT_EQ(view.GetConfiguration(""), "");
}

}  // namespace
}  // namespace sessionmanager
