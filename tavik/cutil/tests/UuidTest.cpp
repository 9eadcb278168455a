#include "tavik/cutil/uuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "PythonPeer.h"

namespace {

using tavik::cutil::testing::FromHex;
using tavik::cutil::testing::Lines;
using tavik::cutil::testing::RunPython;

std::string Bytes(const unsigned char* u) {
  return std::string(reinterpret_cast<const char*>(u), 16);
}

// Identifiers made by Python's uuid module: our three text forms must equal
// its braced, dashed and hex forms and parse back to the same bytes.
TEST(UuidTest, TextFormsAgreeWithPythonUuid) {
  const std::string out = RunPython(
      "import uuid, random\n"
      "r = random.Random(7)\n"
      "ids = [uuid.UUID(int=0), uuid.UUID(int=(1 << 128) - 1)]\n"
      "ids += [uuid.UUID(int=r.getrandbits(128)) for _ in range(50)]\n"
      "for u in ids:\n"
      "    print(u.bytes.hex(), '{' + str(u) + '}', str(u), u.hex, str(u).upper())\n");
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 52u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    char hex[40], braced[48], dashed[48], plain[40], upper[48];
    ASSERT_EQ(
        std::sscanf(line.c_str(), "%39s %47s %47s %39s %47s", hex, braced, dashed, plain, upper),
        5);
    std::string bytes = FromHex(hex);
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());

    char buf[64];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(uuid_sprint(buf, u), 38);
    EXPECT_STREQ(buf, braced);
    EXPECT_EQ(uuid_sprintf(buf, UUID_FORMAT_DASHED, u), 36);
    EXPECT_STREQ(buf, dashed);
    EXPECT_EQ(uuid_sprintf(buf, UUID_FORMAT_PLAIN, u), 32);
    EXPECT_STREQ(buf, plain);

    for (const char* text : {braced, dashed, plain, upper}) {
      SCOPED_TRACE(text);
      unsigned char back[16] = {};
      EXPECT_EQ(uuid_scan(text, back), 0);
      EXPECT_EQ(Bytes(back), bytes);
    }
  }
}

TEST(UuidTest, FprintWritesBracedForm) {
  const unsigned char u[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(uuid_fprint(f, u), 38);
  EXPECT_EQ(uuid_fprintf(f, " urn:uuid:" UUID_FORMAT_DASHED, u), 46);
  std::fclose(f);
  EXPECT_EQ(std::string(text, size),
            "{00112233-4455-6677-8899-aabbccddeeff} urn:uuid:00112233-4455-6677-8899-aabbccddeeff");
  std::free(text);
}

TEST(UuidTest, ScanAcceptsOnlyWholeIdentifiers) {
  const unsigned char expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const struct {
    const char* text;
    int result;
  } kCases[] = {
      {"{00112233-4455-6677-8899-aabbccddeeff", 0},  // closing brace not examined
      {"00112233-4455-6677-8899-AABBCCDDEEFF", 0},
      {"00112233445566778899aabbccddeeff trailing", 0},
      {"00112233-4455-6677-8899-aabbccddee", -1},
      {"0011223344556677", -1},
      {"{00112233_4455-6677-8899-aabbccddeeff}", -1},
      {"not an identifier", -1},
      // sscanf would read a sign, "0x" or a space as part of a byte.
      {"00112233-4455-66+7-8899-aabbccddeeff", -1},
      {"+0112233-4455-6677-8899-aabbccddeeff", -1},
      {"0x112233445566778899aabbccddeeff00", -1},
      {" 00112233445566778899aabbccddeeff", -1},
      {"{ 0112233-4455-6677-8899-aabbccddeeff}", -1},
      {"", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    unsigned char u[16] = {};
    EXPECT_EQ(uuid_scan(c.text, u), c.result);
    if (c.result == 0) {
      EXPECT_EQ(Bytes(u), Bytes(expected));
    }
  }
  unsigned char u[16] = {};
  EXPECT_EQ(uuid_scanf("urn:uuid:00112233-4455-6677-8899-aabbccddeeff",
                       "urn:uuid:" UUID_FORMAT_DASHED, u),
            16);
  EXPECT_EQ(Bytes(u), Bytes(expected));
}

TEST(UuidTest, CreateCompareAndRoundTrip) {
  unsigned char a[16];
  unsigned char b[16];
  uuid_create(a);
  uuid_create(b);
  EXPECT_EQ(uuid_compare(a, a), 0);
  EXPECT_NE(uuid_compare(a, b), 0);
  EXPECT_EQ(uuid_compare(a, b) < 0, std::memcmp(a, b, 16) < 0);

  char text[39];
  ASSERT_EQ(uuid_sprint(text, a), 38);
  unsigned char back[16];
  ASSERT_EQ(uuid_scan(text, back), 0);
  EXPECT_EQ(uuid_compare(a, back), 0);

  unsigned char lo[16] = {};
  unsigned char hi[16] = {};
  hi[15] = 1;
  EXPECT_LT(uuid_compare(lo, hi), 0);
  EXPECT_GT(uuid_compare(hi, lo), 0);
}

}  // namespace
