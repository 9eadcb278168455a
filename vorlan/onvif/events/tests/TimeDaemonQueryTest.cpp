#include "tavik/vorlan/onvif/eventing/TimeDaemonQuery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavik::vorlan::onvif::eventing {
namespace {

using Bytes = std::vector<unsigned char>;

// A reply: header fields big-endian, the data padded to four bytes; `count`
// as the daemon claims it (the data's length by default).
Bytes Reply(unsigned char first, unsigned char second, unsigned sequence, const std::string& data,
            int count = -1) {
  const unsigned claimed = count < 0 ? static_cast<unsigned>(data.size()) : unsigned(count);
  Bytes out{first,
            second,
            static_cast<unsigned char>(sequence >> 8),
            static_cast<unsigned char>(sequence),
            0x06,
            0x18,
            0,
            17,
            0,
            0,
            static_cast<unsigned char>(claimed >> 8),
            static_cast<unsigned char>(claimed)};
  for (char c : data)
    out.push_back(static_cast<unsigned char>(c));
  while (out.size() % 4 != 0)
    out.push_back(0);
  return out;
}

TEST(TimeDaemonQueryTest, RequestsFollowTheControlHeader) {
  EXPECT_EQ(TimeDaemonQuery::BuildRequest(1, 0, "peer"),
            (Bytes{0x16, 0x02, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 'p', 'e', 'e', 'r'}));
  EXPECT_EQ(TimeDaemonQuery::BuildRequest(2, 0x1234, "reftime"),
            (Bytes{0x16, 0x02, 0,   2,   0,   0,   0x12, 0x34, 0,   0,
                   0,    7,    'r', 'e', 'f', 't', 'i',  'm',  'e', 0}));
}

TEST(TimeDaemonQueryTest, RepliesAcceptedOnlyAsAnswersToTheRequest) {
  struct Case {
    const char* what;
    Bytes reply;
    std::size_t received;  // 0: the whole reply
    std::optional<std::string> value;
  };
  const std::vector<Case> cases{
      {"accepted", Reply(0x16, 0x82, 1, "peer=17\r\n"), 0, "17\r\n"},
      {"count ends the data", Reply(0x16, 0x82, 1, "peer=17, more", 7), 0, "17"},
      {"no response bit", Reply(0x16, 0x02, 1, "peer=17"), 0, std::nullopt},
      {"error bit", Reply(0x16, 0xc2, 1, "peer=17"), 0, std::nullopt},
      {"other version", Reply(0x1e, 0x82, 1, "peer=17"), 0, std::nullopt},
      {"other sequence", Reply(0x16, 0x82, 2, "peer=17"), 0, std::nullopt},
      {"count below name and two", Reply(0x16, 0x82, 1, "peer=", 5), 0, std::nullopt},
      {"other variable", Reply(0x16, 0x82, 1, "leap=00"), 0, std::nullopt},
      {"no equals sign", Reply(0x16, 0x82, 1, "peer 17"), 0, std::nullopt},
      {"count beyond the bytes received", Reply(0x16, 0x82, 1, "peer=17", 400), 0, std::nullopt},
      {"cut short in transit", Reply(0x16, 0x82, 1, "peer=17\r\n"), 16, std::nullopt},
      {"header only", Reply(0x16, 0x82, 1, ""), 0, std::nullopt},
      {"less than a header", Reply(0x16, 0x82, 1, ""), 11, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t received = c.received == 0 ? c.reply.size() : c.received;
    EXPECT_EQ(TimeDaemonQuery::ParseReply(c.reply.data(), received, 1, "peer", "="), c.value);
  }
  const Bytes reference = Reply(0x16, 0x82, 2, "reftime=0xd6c41720.1e4c5a2f");
  EXPECT_EQ(TimeDaemonQuery::ParseReply(reference.data(), reference.size(), 2, "reftime", "=0x"),
            "d6c41720.1e4c5a2f");
  const Bytes decimal = Reply(0x16, 0x82, 2, "reftime=3603175200");
  EXPECT_EQ(TimeDaemonQuery::ParseReply(decimal.data(), decimal.size(), 2, "reftime", "=0x"),
            std::nullopt);
}

TEST(TimeDaemonQueryTest, AssociationsAndReferenceTimes) {
  EXPECT_EQ(TimeDaemonQuery::ParseAssociation("17\r\n"), 17);
  EXPECT_EQ(TimeDaemonQuery::ParseAssociation("65535"), 65535);
  for (const char* bad : {"0", "00,", "", "x1", "65536", "99999999999999999999"})
    EXPECT_EQ(TimeDaemonQuery::ParseAssociation(bad), std::nullopt) << bad;

  constexpr std::uint32_t kTen = 1394186400;  // 2014-03-07T10:00:00Z
  EXPECT_EQ(TimeDaemonQuery::ParseReferenceTime("d6c41720.1e4c5a2f"), kTen);
  EXPECT_EQ(TimeDaemonQuery::ParseReferenceTime("D6C41720,"), kTen);
  EXPECT_EQ(TimeDaemonQuery::ParseReferenceTime("83aa7e80"), 0u);  // 1970-01-01T00:00:00Z
  // Beyond 32 bits the difference wraps.
  EXPECT_EQ(TimeDaemonQuery::ParseReferenceTime("1d6c41720"), kTen);
  for (const char* bad : {"83aa7e7f", "0", "00000000.8000", "", ".5", "g1", "1ffffffffffffffff"})
    EXPECT_EQ(TimeDaemonQuery::ParseReferenceTime(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
