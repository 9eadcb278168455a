#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "CastrelUserDataImpl.h"

namespace tavik::pemberk {
namespace {

using Bytes = std::vector<unsigned char>;

// Sets TZ for one test and puts the old value back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = getenv("TZ"))
      old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

const Bytes kUuid = {0x15, 0x05, 0xA8, 0xA8, 0xAF, 0x94, 0x4B, 0xB4,
                     0xBD, 0x9E, 0x65, 0x71, 0x83, 0x66, 0x25, 0xAE};

// A NAL unit with its emulation prevention bytes (each 03 after 00 00)
// removed.
Bytes Unescape(const Bytes& unit) {
  Bytes out;
  int zeros = 0;
  for (const unsigned char b : unit) {
    if (zeros >= 2 && b == 0x03) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

TEST(CastrelUserDataImplTest, CodesTheWorkedExampleByteForByte) {
  ScopedZone zone("UTC");
  CastrelUserDataImpl user_data(nullptr);
  Bytes block;
  user_data.InitUserData(block, timeval{1262304000, 0});
  EXPECT_EQ(block, (Bytes{'V', 'N',  'T',  'O',  0,    0,    0, 0, 0, 0, 2, 0x80, 0, 0,
                          0,   0x0C, 0x4B, 0x3D, 0x3B, 0x00, 0, 0, 0, 0, 0, 0,    0, 0}));
  Bytes coded;
  ASSERT_TRUE(user_data.AddRleDataSection(block, coded, false));
  const Bytes expected_coded = {'V',  'N',  'T',  'O',  0x00, 0x00, 0x02, 0x0C, 0x00, 0x02,
                                0x02, 0x80, 0x00, 0x03, 0x0C, 0x4B, 0x3D, 0x3B, 0x00, 0x09};
  EXPECT_EQ(coded, expected_coded);

  Bytes sei;
  user_data.CreateUserDataNALUnit(coded, sei);
  // The coded block's "00 00 02" gets its emulation prevention byte in the
  // NAL unit; the size byte counts the message without it.
  Bytes expected_sei = {0x06, 0x05, 0x24};
  expected_sei.insert(expected_sei.end(), kUuid.begin(), kUuid.end());
  expected_sei.insert(expected_sei.end(), {'V', 'N', 'T', 'O', 0x00, 0x00, 0x03, 0x02, 0x0C,
                                           0x00, 0x02, 0x02, 0x80, 0x00, 0x03, 0x0C, 0x4B,
                                           0x3D, 0x3B, 0x00, 0x09});
  expected_sei.insert(expected_sei.end(), {0x80, 0x80, 0x80, 0x00});
  EXPECT_EQ(sei, expected_sei);
  // Without the escaping the unit is the worked example's: 06 05 24, the
  // UUID, the 20 coded bytes, 80 80 80 00.
  Bytes plain = {0x06, 0x05, 0x24};
  plain.insert(plain.end(), kUuid.begin(), kUuid.end());
  plain.insert(plain.end(), expected_coded.begin(), expected_coded.end());
  plain.insert(plain.end(), {0x80, 0x80, 0x80, 0x00});
  EXPECT_EQ(Unescape(sei), plain);
}

Bytes Block(const Bytes& body) {
  Bytes block = {'V', 'N', 'T', 'O', 0, 0, 0, 0};
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

Bytes Zeros(std::size_t n) {
  return Bytes(n, 0);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(CastrelUserDataImplTest, CodesZeroRuns) {
  const struct {
    const char* name;
    Bytes body;
    Bytes coded_body;
  } kCases[] = {
      {"300 zeros", Concat({{7}, Zeros(300), {9}}), {7, 0x00, 0xFF, 0x00, 0x2D, 9}},
      {"exactly 255 zeros", Concat({{7}, Zeros(255), {9}}), {7, 0x00, 0xFF, 9}},
      {"510 zeros at the end", Concat({{7}, Zeros(510)}), {7, 0x00, 0xFF, 0x00, 0xFF}},
      {"ends in zeros", {1, 0, 0}, {1, 0x00, 0x02}},
      {"ends in a non-zero byte", {0, 1}, {0x00, 0x01, 0x01}},
      {"no body", {}, {}},
  };
  CastrelUserDataImpl user_data(nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes coded;
    ASSERT_TRUE(user_data.AddRleDataSection(Block(c.body), coded, false));
    const std::uint32_t length = 512 + static_cast<std::uint32_t>(c.coded_body.size());
    const Bytes expected =
        Concat({{'V', 'N', 'T', 'O'},
                {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                 static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)},
                c.coded_body});
    EXPECT_EQ(coded, expected);
  }
}

TEST(CastrelUserDataImplTest, AudioBlocksStartWithTheirStartCode) {
  CastrelUserDataImpl user_data(nullptr);
  Bytes coded = {0xAA};  // earlier content stays
  ASSERT_TRUE(user_data.AddRleDataSection(Block({5}), coded, true));
  EXPECT_EQ(coded, (Bytes{0xAA, 0x00, 0x00, 0x01, 0xB2, 'V', 'N', 'T', 'O', 0, 0, 2, 1, 5}));
}

TEST(CastrelUserDataImplTest, NeverCodesPastTheBudget) {
  CastrelUserDataImpl user_data(nullptr);
  Bytes noisy(40000);
  for (std::size_t i = 0; i < noisy.size(); ++i)
    noisy[i] = static_cast<unsigned char>(1 + i % 250);
  Bytes coded;
  EXPECT_FALSE(user_data.AddRleDataSection(Block(noisy), coded, false));
  EXPECT_TRUE(coded.empty());

  // The budget counts from the start of the output: a second block that
  // would pass it leaves the first in place.
  ASSERT_TRUE(user_data.AddRleDataSection(Block(Bytes(noisy.begin(), noisy.begin() + 30000)), coded,
                                          false));
  const Bytes first = coded;
  EXPECT_FALSE(
      user_data.AddRleDataSection(Block(Bytes(noisy.begin(), noisy.begin() + 3000)), coded, false));
  EXPECT_EQ(coded, first);
  EXPECT_LE(coded.size(), CastrelUserDataImpl::kCodedBudget);
  // Zeros code small: a long run of them still fits.
  Bytes small;
  EXPECT_TRUE(user_data.AddRleDataSection(Block(Zeros(100000)), small, false));
}

TEST(CastrelUserDataImplTest, SeiSizeCountsEveryFullByte) {
  const struct {
    std::size_t payload;
    Bytes size_bytes;
  } kCases[] = {
      {238, {0xFE}},
      {239, {0xFF, 0x00}},
      {240, {0xFF, 0x01}},
      {494, {0xFF, 0xFF, 0x00}},
  };
  CastrelUserDataImpl user_data(nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.payload);
    Bytes sei;
    user_data.CreateUserDataNALUnit(Bytes(c.payload, 0x11), sei);
    EXPECT_EQ(Bytes(sei.begin() + 2, sei.begin() + 2 + static_cast<long>(c.size_bytes.size())),
              c.size_bytes);
    EXPECT_EQ(sei.size(), 2 + c.size_bytes.size() + 16 + c.payload + 4);
  }
}

TEST(CastrelUserDataImplTest, NoStartCodeCanAppearInsideTheUnit) {
  // Zero runs of every length before every small byte: after escaping, no
  // 00 00 0x (x <= 3) is left, and removing each 03 after 00 00 gives the
  // message back.
  Bytes payload;
  for (int run = 1; run <= 4; ++run) {
    for (unsigned char next = 0; next <= 4; ++next) {
      payload.insert(payload.end(), static_cast<std::size_t>(run), 0x00);
      payload.push_back(next);
    }
  }
  CastrelUserDataImpl user_data(nullptr);
  Bytes sei;
  user_data.CreateUserDataNALUnit(payload, sei);
  for (std::size_t i = 1; i + 2 < sei.size(); ++i) {
    EXPECT_FALSE(sei[i] == 0 && sei[i + 1] == 0 && sei[i + 2] < 3) << "start code at " << i;
  }
  const Bytes unescaped = Unescape(sei);
  Bytes expected = {0x06, 0x05, static_cast<unsigned char>(16 + payload.size())};
  expected.insert(expected.end(), kUuid.begin(), kUuid.end());
  expected.insert(expected.end(), payload.begin(), payload.end());
  expected.insert(expected.end(), {0x80, 0x80, 0x80, 0x00});
  EXPECT_EQ(unescaped, expected);
}

std::pair<int, int> ZoneValues(CastrelUserDataImpl& user_data, long seconds) {
  Bytes block;
  user_data.InitUserData(block, timeval{seconds, 0});
  const auto bias = static_cast<std::int16_t>((block[24] << 8) | block[25]);
  return {bias, (block[26] << 8) | block[27]};
}

TEST(CastrelUserDataImplTest, WritesTheZonesBiasAndDaylightMinutes) {
  const struct {
    const char* zone;
    int bias;
    int daylight;
  } kCases[] = {
      {"UTC", 0, 0},
      {"<-05>5", 300, 0},                    // UTC-5
      {"<+01>-1", -60, 0},                   // UTC+1 in winter
      {"XST-1XDT-2,J1/0,J365/25", -60, 60},  // UTC+1, daylight saving all year
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.zone);
    ScopedZone zone(c.zone);
    CastrelUserDataImpl user_data(nullptr);
    EXPECT_EQ(ZoneValues(user_data, 1700000000), std::make_pair(c.bias, c.daylight));
  }
}

TEST(CastrelUserDataImplTest, ZoneChangeShowsFromTheNextSecond) {
  ScopedZone utc("UTC");
  CastrelUserDataImpl user_data(nullptr);
  EXPECT_EQ(ZoneValues(user_data, 1700000000), std::make_pair(0, 0));
  ScopedZone eastern("<-05>5");
  EXPECT_EQ(ZoneValues(user_data, 1700000000), std::make_pair(0, 0));  // same second: cached
  EXPECT_EQ(ZoneValues(user_data, 1700000001), std::make_pair(300, 0));
}

}  // namespace
}  // namespace tavik::pemberk
