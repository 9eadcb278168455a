#include "tavik/vorlan/onvif/eventing/WsTopic.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr char kTopics[] = "http://www.onvif.org/ver10/topics";
constexpr char kSchema[] = "http://www.onvif.org/ver10/schema";

// A request's own bindings: "my" is unknown to the program, "tt" is rebound.
Namespace kCallerTable[] = {
    {"my", "urn:example:my", nullptr, nullptr},
    {"tt", "urn:example:rebound", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

using Items = std::vector<std::pair<std::string, std::string>>;

Items ItemsOf(const WsTopic& topic) {
  Items items;
  for (const auto& item : topic.Items())
    items.emplace_back(item.ns, item.name);
  return items;
}

TEST(WsTopicTest, ParsesConcreteExpressions) {
  struct Case {
    const char* expression;
    bool descendants;
    const Namespace* table;
    Items items;
  } cases[] = {
      {"tns1:Monitoring/ProcessorUsage",
       false,
       nullptr,
       {{kTopics, "Monitoring"}, {"", "ProcessorUsage"}}},
      // A prefix repeated down the path is stored empty: the same topic.
      {"tns1:Monitoring/tns1:ProcessorUsage",
       false,
       nullptr,
       {{kTopics, "Monitoring"}, {"", "ProcessorUsage"}}},
      {"tns1:Device//.", true, nullptr, {{kTopics, "Device"}, {"", "*"}}},
      {"//.", true, nullptr, {{"", "*"}}},
      {"Plain", false, nullptr, {{"", "Plain"}}},
      {"nope:A/B", false, nullptr, {{"", "A"}, {"", "B"}}},
      {"tns1:A/tt:B/tns1:C", false, nullptr, {{kTopics, "A"}, {kSchema, "B"}, {kTopics, "C"}}},
      {"my:A/tt:B", false, kCallerTable, {{"urn:example:my", "A"}, {"urn:example:rebound", "B"}}},
      {"tns1:A/my:B", false, nullptr, {{kTopics, "A"}, {"", "B"}}},
      {"tns1:a:b:c", false, nullptr, {{kTopics, "a:b:c"}}},
      {"x//.", true, nullptr, {{"", "x"}, {"", "*"}}},
      // Parts of a ConcreteSet expression, split at "|" without trimming: a
      // blank before the prefix makes it an unknown one.
      {" tns1:Monitoring/ProcessorUsage",
       false,
       nullptr,
       {{"", "Monitoring"}, {"", "ProcessorUsage"}}},
      {"tns1:Device/Trigger/DigitalInput//.",
       true,
       nullptr,
       {{kTopics, "Device"}, {"", "Trigger"}, {"", "DigitalInput"}, {"", "*"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemsOf(WsTopic(c.expression, c.descendants, c.table)), c.items) << c.expression;
  }
}

TEST(WsTopicTest, RefusesBadExpressionsWithTheFirstFailedCheck) {
  struct Case {
    const char* expression;
    bool descendants;
    const char* error;
  } cases[] = {
      {"", true, "Empty concrete topic expression"},
      {"tns1:*", true, "Illegal character in topic expression"},
      {"*//.", false, "Illegal character in topic expression"},
      {"tns1:Device//.", false, "Invalid concrete topic expression"},
      {"//.", false, "Invalid concrete topic expression"},
      {"/tns1:Device", true, "Empty component in concrete topic expression"},
      {"tns1:Device/", true, "Empty component in concrete topic expression"},
      {"a//b", true, "Empty component in concrete topic expression"},
      {"a///.", true, "Empty component in concrete topic expression"},
      {"//", true, "Empty component in concrete topic expression"},
      {"/", true, "Empty component in concrete topic expression"},
      {"a/./b//./", true, "Empty component in concrete topic expression"},
  };
  for (const Case& c : cases) {
    try {
      WsTopic topic(c.expression, c.descendants, nullptr);
      ADD_FAILURE() << c.expression << " parsed";
    } catch (const osa::Exception& e) {
      EXPECT_STREQ(e.what(), c.error) << c.expression;
    }
  }
}

TEST(WsTopicTest, MatchesEqualPathsAndWildcards) {
  struct Case {
    const char* filter;
    const char* topic;
    bool matches;
  } cases[] = {
      {"tns1:Monitoring/ProcessorUsage", "tns1:Monitoring/ProcessorUsage", true},
      {"tns1:Monitoring/tns1:ProcessorUsage", "tns1:Monitoring/ProcessorUsage", true},
      {"tns1:Monitoring/LinkStatus", "tns1:Monitoring/ProcessorUsage", false},
      {"tns1:Monitoring/LinkStatus", "tns1:Monitoring", false},
      {"tns1:Monitoring", "tns1:Monitoring/LinkStatus", false},
      {"tns1:Device//.", "tns1:Device/Trigger/DigitalInput", true},
      {"tns1:Device//.", "tns1:Device", true},
      {"tns1:Device//.", "tns1:Monitoring/ProcessorUsage", false},
      {"//.", "tns1:Monitoring/ProcessorUsage", true},
      {"//.", "Anything", true},
      // The wildcard on the other side: the other topic covers this one.
      {"tns1:Device", "tns1:Device//.", true},
      {"tns1:Device/Trigger/DigitalInput", "tns1:Device//.", true},
      {"tns1:Monitoring", "tns1:Device//.", false},
      // Unknown prefixes are empty namespaces: they match only empty ones.
      {"unknown:Monitoring/ProcessorUsage", "tns1:Monitoring/ProcessorUsage", false},
      {"unknown:Monitoring/ProcessorUsage", "Monitoring/ProcessorUsage", true},
      {"tt:Monitoring", "tns1:Monitoring", false},
      {"tns1:Device/Trigger/DigitalInput//.", "tns1:Device/Trigger/DigitalInput", true},
      {"tns1:Device/Trigger/DigitalInput//.", "tns1:Device/Trigger/DigitalInput/Sub", true},
      {"tns1:Device/Trigger/DigitalInput//.", "tns1:Device/Trigger", false},
      {" tns1:Monitoring/ProcessorUsage", "tns1:Monitoring/ProcessorUsage", false},
  };
  for (const Case& c : cases) {
    const WsTopic filter(c.filter, true, nullptr);
    const WsTopic topic(c.topic, true, nullptr);
    EXPECT_EQ(filter.Matches(topic), c.matches) << c.filter << " on " << c.topic;
  }
}

class WsTopicWrite : public ::testing::Test {
 protected:
  void TearDown() override {
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }

  static std::vector<std::pair<std::string, std::string>> Declarations(
      const wsnt__TopicExpressionType* record) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const soap_dom_attribute* a = &record->__anyAttribute; a != nullptr; a = a->next) {
      if (a->name != nullptr)
        out.emplace_back(a->name, a->text);
    }
    return out;
  }

  struct soap* soap_ = soap_new();
  SoapContext ctx_{soap_};
};

TEST_F(WsTopicWrite, WritesTextDialectAndDeclarations) {
  using Declared = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* expression;
    const Namespace* parse_table;
    const Namespace* write_table;
    const char* text;
    Declared declared;
  } cases[] = {
      {"tns1:Monitoring/ProcessorUsage",
       nullptr,
       nullptr,
       "tns1:Monitoring/ProcessorUsage",
       {{"xmlns:tns1", kTopics}}},
      {"tns1:Monitoring/tns1:ProcessorUsage",
       nullptr,
       nullptr,
       "tns1:Monitoring/ProcessorUsage",
       {{"xmlns:tns1", kTopics}}},
      {"tns1:Device//.", nullptr, nullptr, "tns1:Device//.", {{"xmlns:tns1", kTopics}}},
      {"//.", nullptr, nullptr, "//.", {}},
      {"tns1:A/tt:B/tns1:C",
       nullptr,
       nullptr,
       "tns1:A/tt:B/tns1:C",
       {{"xmlns:tns1", kTopics}, {"xmlns:tt", kSchema}}},
      // A namespace without a prefix in either table: no prefix, no declaration.
      {"my:A/B", kCallerTable, nullptr, "A/B", {}},
      {"my:A/B", kCallerTable, kCallerTable, "my:A/B", {{"xmlns:my", "urn:example:my"}}},
      {"Plain/Path", nullptr, nullptr, "Plain/Path", {}},
  };
  for (const Case& c : cases) {
    const WsTopic topic(c.expression, true, c.parse_table);
    const wsnt__TopicExpressionType* record = topic.ToExpression(ctx_, nullptr, c.write_table);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->__item, c.text) << c.expression;
    EXPECT_STREQ(record->Dialect, "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete");
    EXPECT_EQ(Declarations(record), c.declared) << c.expression;
  }
}

TEST_F(WsTopicWrite, ReusesTheRecordKeepsItsDialectAndReplacesTheChain) {
  wsnt__TopicExpressionType record{};
  record.Dialect = soap_strdup(soap_, "urn:dialect");
  WsTopic("tns1:A/tt:B", false, nullptr).ToExpression(ctx_, &record, nullptr);
  ASSERT_EQ(Declarations(&record).size(), 2u);
  EXPECT_EQ(WsTopic("tns1:A", false, nullptr).ToExpression(ctx_, &record, nullptr), &record);
  EXPECT_STREQ(record.Dialect, "urn:dialect");
  EXPECT_STREQ(record.__item, "tns1:A");
  EXPECT_EQ(Declarations(&record),
            (std::vector<std::pair<std::string, std::string>>{{"xmlns:tns1", kTopics}}));
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
