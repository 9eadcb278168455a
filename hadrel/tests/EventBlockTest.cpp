#include "tavik/hadrel/EventBlock.h"

#include <gtest/gtest.h>

namespace tavik::hadrel {
namespace {

class Collector : public IEventBlockObserver {
 public:
  void OnWarning(const std::string& text) override { warnings.push_back(text); }
  std::vector<std::string> warnings;
};

// Reads every block of `input`, the whole input being available at once.
std::vector<EventBlock> ReadAll(EventBlockReader& reader, const std::string& input) {
  std::size_t pos = 0;
  std::vector<EventBlock> blocks;
  while (pos < input.size()) {
    auto block = reader.ReadBlock([&]() -> std::optional<char> {
      if (pos >= input.size())
        return std::nullopt;
      return input[pos++];
    });
    if (block)
      blocks.push_back(*block);
  }
  return blocks;
}

TEST(EventBlockTest, WritesKeysInOrderAndFlattensLineFeeds) {
  EXPECT_EQ(FormatEventBlock("MotionDetection", {{"region", "2"},
                                                 {"eventType", "MotionDetection"},
                                                 {"Timestamp", "14:03:27"},
                                                 {"FormattedTime", "2024-03-05T14:03:27+00:00"}}),
            "[MotionDetection]\nFormattedTime=2024-03-05T14:03:27+00:00\nTimestamp=14:03:27\n"
            "eventType=MotionDetection\nregion=2\n.\n");
  EXPECT_EQ(FormatEventBlock("", {}), "[]\n.\n");
  // A rule name holding a line feed cannot forge a key or a block.
  EXPECT_EQ(FormatEventBlock("Analytics\nX", {{"rule", "a\n.\n[System]\nk=v"}, {"k\nj", "1"}}),
            "[Analytics X]\nk j=1\nrule=a . [System] k=v\n.\n");
}

TEST(EventBlockTest, WrittenBlocksReadBackUnchanged) {
  const EventBlockData data{{"a", "b=c"}, {"eventType", "Door"}, {"x", " spaced value "}};
  EventBlockReader reader;
  const auto blocks = ReadAll(reader, FormatEventBlock("Door", data) + FormatEventBlock("Y", {}));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].type, "Door");
  EXPECT_EQ(blocks[0].data, data);
  EXPECT_EQ(blocks[1].type, "Y");
  EXPECT_TRUE(blocks[1].data.empty());
  EXPECT_EQ(reader.CurrentType(), "Y");
}

TEST(EventBlockTest, QuotesAtMostTwoHundredBytesWithControlsEscaped) {
  EXPECT_EQ(EventBlockReader::Quote("a\tb\r\x1b\x7f\\"), "a\\tb\\r\\x1b\\x7f\\\\");
  EXPECT_EQ(EventBlockReader::Quote(std::string(200, 'x')), std::string(200, 'x'));
  EXPECT_EQ(EventBlockReader::Quote(std::string(201, 'x')), std::string(200, 'x') + "...");
}

TEST(EventBlockTest, OverLongLineIsDroppedAcrossReads) {
  Collector collector;
  EventBlockReader reader(&collector);
  // The first read ends inside the long line; the second starts in its rest.
  auto first = ReadAll(reader, "[X]\nk=" + std::string(EventBlockReader::kMaxLine + 10, 'a'));
  auto second = ReadAll(reader, std::string(5, 'a') + "\nk2=v\n.\n");
  EXPECT_TRUE(first.empty() || first[0].data.empty());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].data, (EventBlockData{{"k2", "v"}}));
  ASSERT_EQ(collector.warnings.size(), 1u);
  EXPECT_EQ(collector.warnings[0].rfind("line longer than 65536 bytes dropped: \"k=aaa", 0), 0u);
}

}  // namespace
}  // namespace tavik::hadrel
