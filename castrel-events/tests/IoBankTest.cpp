#include <gtest/gtest.h>

#include <deque>

#include "CastrelTestSupport.h"
#include "tavik/castrel_events/AlarmUtil.h"
#include "tavik/castrel_events/IoBankCollection.h"

namespace tavik::castrel_events {
namespace {

using castrel::testing::RunCommand;

// What python3 computes for the same input.
std::string Python(const std::string& program) {
  return RunCommand(std::string(TAVIK_PYTHON) + " -c '" + program + "'");
}

IoBankCollection Banks() {
  IoBankCollection banks;
  banks.AddBank("B", 4, false);
  banks.AddBank("A", 2, true);
  banks.AddBank("C", 1, false);
  return banks;
}

TEST(IoBankTest, FixedBanksComeFirstEachByName) {
  const IoBankCollection banks = Banks();
  std::vector<std::string> names;
  for (const auto& bank : banks.GetBankMap())
    names.push_back(bank.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(banks.GetTotalPortCount(), 7u);
  EXPECT_TRUE(banks.IsValid("B", 3));
  EXPECT_FALSE(banks.IsValid("B", 4));
  EXPECT_FALSE(banks.IsValid("D", 0));
}

TEST(IoBankTest, TokensAndUriIndexes) {
  IoBankCollection banks = Banks();
  banks.AddBank("Bank#1", 2, false);
  EXPECT_EQ(IoBankCollection::ConvertBankToToken("B", 0), "B##0");
  const struct {
    std::string token;
    bool ok;
    std::string name;
    unsigned index;
  } kCases[] = {
      {"B##3", true, "B", 3},
      {"B##4", false, "B", 4},  // parsed, but out of range
      {"Bank#1##1", true, "Bank#1", 1},
      {"A##0x1", true, "A", 1},
      {"B#3", false, "", 3},  // one "#": the name loses its last character
      {"B##", false, "unset", 99},
      {"#1", false, "unset", 99},
      {"B##x", false, "unset", 99},
      {"B", false, "unset", 99},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.token);
    std::string name = "unset";
    std::uint32_t index = 99;
    EXPECT_EQ(banks.TryConvertTokenToBank(c.token, name, index), c.ok);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(index, c.index);
  }
  const struct {
    const char* uri;
    int index;
  } kUris[] = {
      {"/control/AlarmArrayConfiguration", 0}, {"/x-1", 0}, {"/x-3", 2}, {"12", 11},
      {"/x-0", 0},  {"", 0},
  };
  for (const auto& c : kUris) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(IoBankCollection::GetBankIndexFromUri(c.uri), c.index);
  }
  std::string name = "unset";
  EXPECT_TRUE(banks.TryGetBankNameFromUri("/event/AlarmArrayConfiguration-2", name));
  EXPECT_EQ(name, "Bank#1");
  EXPECT_FALSE(banks.TryGetBankNameFromUri("/event/AlarmArrayConfiguration-9", name));
  EXPECT_EQ(name, "Bank#1");
}

TEST(IoBankTest, DynamicBanksGetADerivedUdn) {
  const std::string base = "uuid:5a7c1f00-0000-1000-8000-0011aabbccdd";
  EXPECT_EQ(IoBankCollection::GenerateUdnForBank(base, {"B", 4, false}), base);
  for (const char* bank : {"A", "Virtual", "with space"}) {
    SCOPED_TRACE(bank);
    const std::string expected = Python(
        "import hashlib; h = hashlib.md5(b\"" + base + bank +
        "\").hexdigest(); print(\"uuid:\" + h[:8] + \"-\" + h[8:12] + \"-\" + h[12:16] + \"-\" + "
        "h[16:])");
    EXPECT_EQ(IoBankCollection::GenerateUdnForBank(base, {bank, 2, true}), expected);
  }
}

TEST(IoBankTest, EncodesFlagArraysWithTheirExtraByte) {
  const struct {
    std::deque<bool> flags;
    const char* expected;  // from the texts the VMS expects; python3 agrees
  } kCases[] = {
      {{}, "AA=="},
      {{false, false, false, false}, "AAA="},
      {{true}, "AQA="},
      {{false, false, false, false, true, true, true, true}, "8AA="},
      {{true, true, true, true, true, true, true}, "fwA="},
      {{false, false, true, false, true, false, true, false, false, false, false, false, false,
        false, false, false},
       "VAAA="},
      {std::deque<bool>(12, true), "/w8A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    const std::string text = AlarmUtil::EncodeArray(c.flags);
    EXPECT_EQ(text.substr(0, 4), std::string(c.expected).substr(0, 4));
    // The bytes python3 packs for the same flags, encoded, then the extra "=".
    std::string bits;
    for (bool f : c.flags)
      bits += f ? "1," : "0,";
    const std::string python = Python(
        "import base64; f = [" + bits + "]; n = len(f); b = bytearray(n // 8 + 1 + (1 if n % 8 "
        "else 0))\nfor i, v in enumerate(f):\n    b[i // 8] |= v << (i % 8)\ns = "
        "base64.b64encode(bytes(b)).decode(); print(s if s.endswith(\"=\") else s + \"=\")");
    EXPECT_EQ(text, python);
  }
  // 24 flags from the bytes 0x59, 0x43, 0xBB.
  std::deque<bool> flags;
  for (unsigned byte : {0x59u, 0x43u, 0xBBu})
    for (int bit = 0; bit < 8; ++bit)
      flags.push_back(((byte >> bit) & 1u) != 0);
  EXPECT_EQ(AlarmUtil::EncodeArray(flags), "WUO7AA==");
}

}  // namespace
}  // namespace tavik::castrel_events
