#include "tavik/crypto/Digest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestTools.h"
#include "tavik/crypto/CryptoException.h"
#include "tavik/osa/Exception.h"

namespace tavik::crypto {
namespace {

using testing::CryptoTest;
using testing::Hex;
using testing::RunProgram;
using testing::TempDir;

class DigestTest : public CryptoTest {};

std::string DigestOf(Digest& d, const std::string& data) {
  d.Update(reinterpret_cast<const UINT8*>(data.data()), static_cast<UINT32>(data.size()));
  std::string out(d.GetDigestSize(), '\0');
  d.DoFinal(reinterpret_cast<UINT8*>(out.data()), static_cast<UINT32>(out.size()));
  return Hex(reinterpret_cast<const unsigned char*>(out.data()), out.size());
}

TEST_F(DigestTest, MatchesOpensslForEveryStandardAlgorithm) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 1000; ++i)
    data += static_cast<char>(i * 7);
  std::string file = dir.File("data", data);
  const struct {
    const char* option;
    std::unique_ptr<GCryptDigest> digest;
    UINT32 size;
  } cases[] = {
      {"-md5", std::make_unique<MD5>(), 16},       {"-sha1", std::make_unique<SHA1>(), 20},
      {"-sha256", std::make_unique<SHA256>(), 32}, {"-sha384", std::make_unique<SHA384>(), 48},
      {"-sha512", std::make_unique<SHA512>(), 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(c.digest->GetDigestSize(), c.size);
    std::string expected =
        RunProgram({"openssl", "dgst", c.option, "-r", file}).substr(0, 2 * c.size);
    EXPECT_EQ(DigestOf(*c.digest, data), expected);
  }
}

TEST_F(DigestTest, Md4AndCrc32MatchTheirStandards) {
  MD4 md4;
  EXPECT_EQ(md4.GetAlgorithmID(), 301);
  EXPECT_EQ(DigestOf(md4, "abc"), "a448017aaf21d8525fc10ae87aa6729d");  // RFC 1320
  CRC32 crc;
  EXPECT_EQ(crc.GetDigestSize(), 4u);
  std::string zlib = RunProgram(
      {"/usr/bin/python3", "-c", "import zlib;print('%08x' % zlib.crc32(b'123456789'))"});
  EXPECT_EQ(DigestOf(crc, "123456789") + "\n", zlib);
  EXPECT_EQ(DigestOf(crc, "123456789"), "cbf43926");
}

TEST_F(DigestTest, ByteAndBufferUpdatesAgreeAndEmptyUpdatesChangeNothing) {
  SHA256 a, b;
  std::string text = "The quick brown fox";
  for (char ch : text)
    a.Update(static_cast<UINT8>(ch));
  a.Update(nullptr, 5);
  a.Update(reinterpret_cast<const UINT8*>("x"), 0);
  EXPECT_EQ(DigestOf(a, ""), DigestOf(b, text));
}

TEST_F(DigestTest, DoFinalResetsAndChecksItsBuffer) {
  MD5 md5;
  md5.Update(reinterpret_cast<const UINT8*>("abc"), 3);
  UINT8 small[15];
  EXPECT_THROW(
      {
        try {
          md5.DoFinal(small, sizeof(small));
        } catch (const CryptoException& e) {
          EXPECT_STREQ(e.what(), "invalid buffer length");
          throw;
        }
      },
      CryptoException);
  try {
    md5.DoFinal(nullptr, 100);
    FAIL();
  } catch (const CryptoException& e) {
    EXPECT_STREQ(e.what(), "null output buffer");
  }
  // The failed calls left the state alone; a larger buffer gets 16 bytes only.
  UINT8 out[20];
  std::fill(out, out + 20, 0xEE);
  md5.DoFinal(out, sizeof(out));
  EXPECT_EQ(Hex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(out[16], 0xEE);
  md5.DoFinal(out, 16);
  EXPECT_EQ(Hex(out, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(DigestTest, UnknownAlgorithmIsRefused) {
  EXPECT_THROW(GCryptDigest(9999), GCryptException);
  try {
    GCryptDigest d(9999);
  } catch (GCryptException& e) {
    EXPECT_STRNE(e.what(), "");
    EXPECT_STRNE(e.source(), "");
  }
}

TEST_F(DigestTest, Md5TextsAreLowerCaseAndCompareExactly) {
  EXPECT_EQ(DigestUtils::GenerateMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
  std::string with_nul("a\0b", 3);
  std::string expected = RunProgram(
      {"/usr/bin/python3", "-c", "import hashlib;print(hashlib.md5(b'a\\0b').hexdigest())"});
  EXPECT_EQ(DigestUtils::GenerateMd5(with_nul) + "\n", expected);
  EXPECT_TRUE(DigestUtils::ValidateMd5("900150983cd24fb0d6963f7d28e17f72", "abc"));
  EXPECT_FALSE(DigestUtils::ValidateMd5("900150983CD24FB0D6963F7D28E17F72", "abc"));

  TempDir dir;
  std::string file = dir.File("f", "abc");
  EXPECT_EQ(DigestUtils::GenerateFileMd5(file), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(DigestUtils::ValidateFileMd5("900150983cd24fb0d6963f7d28e17f72", file));
  EXPECT_THROW(DigestUtils::GenerateFileMd5(dir.Path() + "/missing"), tavik::osa::Exception);
}

}  // namespace
}  // namespace tavik::crypto
