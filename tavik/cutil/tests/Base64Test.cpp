#include "tavik/cutil/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PythonPeer.h"

namespace {

using tavik::cutil::testing::FromHex;
using tavik::cutil::testing::Lines;
using tavik::cutil::testing::RunPython;

std::string Encode(const std::string& in) {
  std::string out(base64_encode_len(in.data(), static_cast<uint32_t>(in.size())), '\0');
  uint32_t n = base64_encode(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                             static_cast<uint32_t>(out.size()));
  out.resize(n);
  return out;
}

std::string Decode(const std::string& text) {
  std::string out(base64_decode_len(text.data(), static_cast<uint32_t>(text.size())), '\0');
  uint32_t n = base64_decode(text.data(), static_cast<uint32_t>(text.size()), out.data(),
                             static_cast<uint32_t>(out.size()));
  out.resize(n);
  return out;
}

TEST(HexTest, DigitConversionsCoverEveryValue) {
  for (int v = -2; v < 20; ++v) {
    SCOPED_TRACE(v);
    unsigned char expected = v >= 0 && v <= 15 ? "0123456789ABCDEF"[v] : 255;
    EXPECT_EQ(int2hex(v), expected);
  }
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    unsigned char expected = 255;
    if (c >= '0' && c <= '9')
      expected = static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f')
      expected = static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
      expected = static_cast<unsigned char>(c - 'A' + 10);
    EXPECT_EQ(hex2int(c), expected);
  }
}

TEST(HexTest, Bin2HexWritesUpperCaseDigitsWithoutTerminator) {
  const unsigned char in[] = {0x00, 0xAF};
  char out[6] = {'#', '#', '#', '#', '#', '#'};
  EXPECT_EQ(bin2hex(in, 2, out), 4u);
  EXPECT_EQ(std::string(out, 6), "00AF##");
  EXPECT_EQ(bin2hex(in, 0, out), 0u);
}

TEST(HexTest, Hex2BinConvertsPairsAndIgnoresOddDigit) {
  const struct {
    const char* hex;
    std::vector<unsigned char> bytes;
  } kCases[] = {
      {"", {}},
      {"a", {}},
      {"0a1B", {0x0A, 0x1B}},
      {"abc", {0xAB}},
      {"ff00", {0xFF, 0x00}},
      // A non-digit counts as 255: (16 * 255 + 255) & 255 and (16 * 1 + 255) & 255.
      {"zz1z", {0xEF, 0x0F}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex);
    unsigned char out[8];
    std::memset(out, 0x55, sizeof out);
    uint32_t n = hex2bin(c.hex, static_cast<uint32_t>(std::strlen(c.hex)), out);
    ASSERT_EQ(n, c.bytes.size());
    EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.bytes);
    EXPECT_EQ(out[n], 0x55);
  }
}

TEST(TextTest, ChompRemovesOneLineEndAndReturnsIndex) {
  const struct {
    const char* in;
    const char* out;
    int result;
  } kCases[] = {
      {"x\r\n", "x", 1}, {"x\n", "x", 0},         {"\n", "", -1},      {"", "", -1},
      {"x\r", "x", 1},   {"x\r\r\n", "x\r", 2},   {"x\n\n", "x\n", 1}, {"\r\n", "", 0},
      {"ab", "ab", 1},   {"x\r\nz", "x\r\nz", 3}, {"\r", "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.in)));
    std::string buf(c.in);
    EXPECT_EQ(chomp(buf.data()), c.result);
    EXPECT_STREQ(buf.c_str(), c.out);
  }
}

TEST(TextTest, StripOverwritesWhiteSpaceWithNuls) {
  char s[] = "  a b \t";
  char* r = strip(s);
  EXPECT_EQ(r, s + 2);
  EXPECT_STREQ(r, "a b");
  EXPECT_EQ(std::string(s, sizeof s), std::string("\0\0a b\0\0\0", 8));

  char empty[] = "";
  EXPECT_EQ(strip(empty), empty);

  char blank[] = " \t\r\n\v\f";
  char* b = strip(blank);
  EXPECT_EQ(b, blank + 6);
  EXPECT_EQ(std::string(blank, sizeof blank), std::string(7, '\0'));

  char inner[] = "x \n y";
  EXPECT_EQ(strip(inner), inner);
  EXPECT_STREQ(inner, "x \n y");
}

TEST(TextTest, ChunkSplitJoinsLinesWithoutTrailingBreak) {
  const struct {
    const char* in;
    uint32_t chunk;
    const char* out;
  } kCases[] = {
      {"abcdef", 2, "ab\ncd\nef"}, {"abcde", 2, "ab\ncd\ne"}, {"abc", 5, "abc"},
      {"abc", 1, "a\nb\nc"},       {"abcd", 4, "abcd"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    uint32_t n = static_cast<uint32_t>(std::strlen(c.in));
    std::string out(32, '#');
    uint32_t len = chunk_split_len(c.in, n, c.chunk);
    EXPECT_EQ(len, std::strlen(c.out));
    EXPECT_EQ(chunk_split(c.in, n, out.data(), len, c.chunk), len);
    EXPECT_EQ(out.substr(0, len), c.out);
    EXPECT_EQ(out[len], '#');
  }
}

TEST(TextTest, ChunkSplitRefusesWithoutWriting) {
  char out[16];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(chunk_split("abcdef", 6, out, 7, 2), 0u);  // needs 8
  EXPECT_EQ(chunk_split(nullptr, 6, out, 16, 2), 0u);
  EXPECT_EQ(chunk_split("abcdef", 0, out, 16, 2), 0u);
  EXPECT_EQ(chunk_split("abcdef", 6, nullptr, 16, 2), 0u);
  // A line length of 0 has no meaning; it is refused rather than divided by.
  EXPECT_EQ(chunk_split_len("abcdef", 6, 0), 0u);
  EXPECT_EQ(chunk_split("abcdef", 6, out, 16, 0), 0u);
  EXPECT_EQ(std::string(out, 16), std::string(16, '#'));
  EXPECT_EQ(chunk_split_len(nullptr, 6, 2), 0u);
}

TEST(Base64Test, EncodesGroupsAndPadding) {
  EXPECT_EQ(Encode("abc"), "YWJj");
  EXPECT_EQ(Encode("\xFF"), "/w==");
  EXPECT_EQ(Encode("\xFF\xFF"), "//8=");
  EXPECT_EQ(base64_encode_len(nullptr, 0), 0u);
  EXPECT_EQ(base64_encode_len(nullptr, 1), 4u);
  EXPECT_EQ(base64_encode_len(nullptr, 2), 4u);
  EXPECT_EQ(base64_encode_len(nullptr, 3), 4u);
  EXPECT_EQ(base64_encode_len(nullptr, 4), 8u);
}

TEST(Base64Test, EncodeRefusesWithoutWriting) {
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(base64_encode("abcd", 4, out, 7), 0u);
  EXPECT_EQ(base64_encode("abcd", 0, out, 8), 0u);
  EXPECT_EQ(base64_encode(nullptr, 4, out, 8), 0u);
  EXPECT_EQ(base64_encode("abcd", 4, nullptr, 8), 0u);
  EXPECT_EQ(std::string(out, 8), std::string(8, '#'));
}

TEST(Base64Test, SizesThatDoNotFitThirtyTwoBitsAreRefused) {
  // The encoded size of 4 GB does not fit 32 bits: the length is reported as
  // 0 and the encoder refuses before touching its input.
  EXPECT_EQ(base64_encode_len(nullptr, UINT32_MAX), 0u);
  char out[8];
  EXPECT_EQ(base64_encode("abc", UINT32_MAX, out, sizeof out), 0u);
  // The decode size is exact for the largest length, so a short buffer is
  // never mistaken for a large enough one.
  EXPECT_EQ(base64_decode_len(nullptr, UINT32_MAX), 3221225471u);
  EXPECT_EQ(base64_decode_len(nullptr, 1431655768u), 1073741826u);
  const char* text = "YWJj";
  EXPECT_EQ(base64_decode_stream(&text, 1431655768u, out, sizeof out), 0u);
}

TEST(Base64Test, DecodeFollowsGroupRules) {
  const struct {
    std::string text;
    std::string bytes;
  } kCases[] = {
      {"YWJj\nYWJj", "abcabc"},                  // skipped only at a group start
      {"YW=j", "a"},                             // '=' in third place ends the group
      {"YWI=YWJj", "ababc"},                     // concatenated padded texts
      {"YQ==YQ==", "aa"},                        //
      {" \r\n\tYWJj", "abc"},                    //
      {"YWJjYQ", "abc"},                         // incomplete group left over
      {"=WJj", std::string("\x01\x62\x63", 3)},  // '=' first counts as 0
      // A non-alphabet character inside a group takes part as 255.
      {"Y\nJj", std::string("\x6F\xF2\x63", 3)},
      {"YWJj\n", "abc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(Decode(c.text), c.bytes);
  }
}

TEST(Base64Test, StreamResumesAtIncompleteGroup) {
  const std::string first = "YWJjZA";
  const char* pos = first.data();
  unsigned char out[16];
  EXPECT_EQ(base64_decode_stream(&pos, 6, out, sizeof out), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
  EXPECT_EQ(pos, first.data() + 4);

  const std::string rest = std::string(pos, 2) + "==";
  pos = rest.data();
  EXPECT_EQ(base64_decode_stream(&pos, 4, out, sizeof out), 1u);
  EXPECT_EQ(out[0], 'd');
  EXPECT_EQ(pos, rest.data() + 4);

  // Skipped characters before an incomplete group are consumed; those after
  // the last whole group move the position to the end.
  const std::string gap = "YWJj\r\nZA";
  pos = gap.data();
  EXPECT_EQ(base64_decode_stream(&pos, 8, out, sizeof out), 3u);
  EXPECT_EQ(pos, gap.data() + 6);
  const std::string trailing = "YWJj\r\n";
  pos = trailing.data();
  EXPECT_EQ(base64_decode_stream(&pos, 6, out, sizeof out), 3u);
  EXPECT_EQ(pos, trailing.data() + 6);
}

TEST(Base64Test, DecodeRefusesWithoutWritingOrMoving) {
  const std::string text = "YQ==";  // needs 1 byte but 3 * 4 / 4 are demanded
  unsigned char out[4] = {0x55, 0x55, 0x55, 0x55};
  const char* pos = text.data();
  EXPECT_EQ(base64_decode_stream(&pos, 4, out, 2), 0u);
  EXPECT_EQ(pos, text.data());
  EXPECT_EQ(base64_decode_stream(&pos, 0, out, 4), 0u);
  EXPECT_EQ(base64_decode_stream(&pos, 1, out, 4), 0u);  // floor(3/4) is 0
  EXPECT_EQ(base64_decode_stream(&pos, 4, nullptr, 4), 0u);
  EXPECT_EQ(base64_decode_stream(nullptr, 4, out, 4), 0u);
  const char* null_text = nullptr;
  EXPECT_EQ(base64_decode_stream(&null_text, 4, out, 4), 0u);
  EXPECT_EQ(pos, text.data());
  EXPECT_EQ(out[0], 0x55);
  EXPECT_EQ(base64_decode(text.data(), 4, out, 3), 1u);
  EXPECT_EQ(out[0], 'a');
}

// Random data of many lengths encoded by Python's base64 and binascii modules:
// encoding, decoding, hex and 76-character line splitting must agree.
TEST(Base64Test, AgreesWithPythonBase64) {
  const std::string out = RunPython(
      "import base64, random\n"
      "r = random.Random(1234)\n"
      "for n in list(range(0, 70)) + [255, 256, 1000, 4097]:\n"
      "    b = bytes(r.getrandbits(8) for _ in range(n))\n"
      "    print(b.hex().upper(), base64.b64encode(b).decode(),\n"
      "          base64.encodebytes(b).decode().replace('\\n', '|'))\n");
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 74u);
  for (const auto& line : lines) {
    size_t sp1 = line.find(' ');
    size_t sp2 = line.find(' ', sp1 + 1);
    ASSERT_NE(sp2, std::string::npos);
    std::string hex = line.substr(0, sp1);
    std::string b64 = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string mime = line.substr(sp2 + 1);
    for (char& ch : mime) {
      if (ch == '|')
        ch = '\n';
    }
    std::string bytes = FromHex(hex);
    SCOPED_TRACE(bytes.size());

    std::string hex_back(2 * bytes.size(), '\0');
    EXPECT_EQ(bin2hex(bytes.data(), static_cast<uint32_t>(bytes.size()), hex_back.data()),
              hex_back.size());
    EXPECT_EQ(hex_back, hex);
    std::string bytes_back(bytes.size(), '\0');
    EXPECT_EQ(hex2bin(hex.data(), static_cast<uint32_t>(hex.size()), bytes_back.data()),
              bytes.size());
    EXPECT_EQ(bytes_back, bytes);

    if (bytes.empty()) {
      EXPECT_EQ(Encode(bytes), "");
      continue;
    }
    EXPECT_EQ(Encode(bytes), b64);
    EXPECT_EQ(Decode(b64), bytes);
    EXPECT_EQ(Decode(mime), bytes);

    std::string split(chunk_split_len(b64.data(), static_cast<uint32_t>(b64.size()), 76), '\0');
    EXPECT_EQ(chunk_split(b64.data(), static_cast<uint32_t>(b64.size()), split.data(),
                          static_cast<uint32_t>(split.size()), 76),
              split.size());
    EXPECT_EQ(split + "\n", mime);
  }
}

// A text that arrives in pieces decodes to the same bytes when the caller
// carries the unconsumed tail in front of each next piece.
TEST(Base64Test, StreamDecodesTextArrivingInPieces) {
  const std::string out = RunPython(
      "import base64, random\n"
      "r = random.Random(99)\n"
      "b = bytes(r.getrandbits(8) for _ in range(3000))\n"
      "print(b.hex().upper())\n"
      "print(base64.encodebytes(b).decode().replace('\\n', '|'))\n");
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 2u);
  std::string expected = FromHex(lines[0]);
  std::string text = lines[1];
  for (char& ch : text) {
    if (ch == '|')
      ch = '\r';
  }
  for (size_t piece : {1u, 2u, 3u, 5u, 7u, 64u, 77u, 1000u}) {
    SCOPED_TRACE(piece);
    std::string decoded;
    std::string pending;
    for (size_t off = 0; off < text.size(); off += piece) {
      pending += text.substr(off, piece);
      std::vector<unsigned char> buf(pending.size());
      const char* pos = pending.data();
      uint32_t n = base64_decode_stream(&pos, static_cast<uint32_t>(pending.size()), buf.data(),
                                        static_cast<uint32_t>(buf.size()));
      decoded.append(reinterpret_cast<char*>(buf.data()), n);
      if (n > 0 || pos != pending.data()) {
        pending.erase(0, static_cast<size_t>(pos - pending.data()));
      }
    }
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(pending.find_first_not_of("\r"), std::string::npos);
  }
}

TEST(Base64Test, TableGeneratorPrintsTheDecoderTable) {
  const std::string expected = RunPython(
      "import sys\n"
      "a = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'\n"
      "for c in range(256):\n"
      "    if c != ord('='):\n"
      "        v = a.index(chr(c)) if chr(c) in a else 255\n"
      "        sys.stdout.write('0x%02x,' % v)\n"
      "    if (c + 1) % 15 == 0:\n"
      "        sys.stdout.write('\\n')\n");
  ::testing::internal::CaptureStdout();
  base64_decode_table_gen();
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
}

}  // namespace
