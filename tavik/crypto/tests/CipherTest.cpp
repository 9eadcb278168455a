#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestTools.h"
#include "tavik/crypto/CryptoException.h"
#include "tavik/crypto/GCryptBlockCipher.h"
#include "tavik/crypto/SymmetricKey.h"

namespace tavik::crypto {
namespace {

using testing::CryptoTest;
using testing::Hex;
using testing::RunProgram;
using testing::TempDir;
using Bytes = std::vector<UINT8>;

class CipherTest : public CryptoTest {};

Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<UINT8>(seed + 31 * i);
  return b;
}

// Runs the data through the cipher block by block, continuing one chain.
Bytes Walk(SymmetricBlockCipher& cipher, const Bytes& data) {
  UINT32 block = cipher.GetBlockSize();
  Bytes out(data.size());
  for (size_t off = 0; off < data.size(); off += block) {
    EXPECT_EQ(cipher.ProcessBlock(data.data() + off, block, out.data() + off, block), block);
  }
  return out;
}

std::string ExpectMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const CryptoException& e) {
    return e.what();
  }
  return "(no exception)";
}

using Make =
    std::function<std::unique_ptr<GCryptBlockCipher>(BlockCipher::CipherMode, const SymmetricKey&)>;

template <class C>
Make Maker() {
  return [](BlockCipher::CipherMode m, const SymmetricKey& k) { return std::make_unique<C>(m, k); };
}

TEST_F(CipherTest, CbcChainMatchesOpensslWithZeroIv) {
  const struct {
    const char* openssl;
    Make make;
    size_t key_length;
    UINT32 block;
    bool legacy;
  } cases[] = {
      {"-aes-128-cbc", Maker<AES>(), 16, 16, false}, {"-aes-192-cbc", Maker<AES>(), 24, 16, false},
      {"-aes-256-cbc", Maker<AES>(), 32, 16, false}, {"-des-ede3-cbc", Maker<DES3>(), 24, 8, false},
      {"-des-cbc", Maker<DES>(), 8, 8, true},        {"-bf-cbc", Maker<Blowfish>(), 16, 8, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openssl);
    Bytes key = Pattern(c.key_length, 5);
    Bytes plain = Pattern(4 * c.block, 9);
    std::string file = dir.File("plain", std::string(plain.begin(), plain.end()));
    std::vector<std::string> argv = {"openssl", "enc",
                                     c.openssl, "-nopad",
                                     "-K",      Hex(key.data(), key.size()),
                                     "-iv",     std::string(2 * c.block, '0'),
                                     "-in",     file};
    if (c.legacy) {
      argv.insert(argv.end(), {"-provider", "legacy", "-provider", "default"});
    }
    std::string expected = RunProgram(argv);

    SymmetricKey sk(key.data(), static_cast<UINT32>(key.size()));
    auto enc = c.make(BlockCipher::kEncrypt, sk);
    EXPECT_EQ(enc->GetBlockSize(), c.block);
    Bytes cipher = Walk(*enc, plain);
    EXPECT_EQ(std::string(cipher.begin(), cipher.end()), expected);

    auto dec = c.make(BlockCipher::kDecrypt, sk);
    EXPECT_EQ(Walk(*dec, cipher), plain);
  }
}

TEST_F(CipherTest, TwofishUsesItsStandardVector) {
  Bytes key(32, 0), zero(16, 0), out(16);
  Twofish tf(BlockCipher::kEncrypt, SymmetricKey(key.data(), 32));
  EXPECT_EQ(tf.GetBlockSize(), 16u);
  tf.ProcessBlock(zero.data(), 16, out.data(), 16);
  EXPECT_EQ(Hex(out.data(), 16), "57ff739d4dc92c1bd7fc01700cc8216f");
}

TEST_F(CipherTest, ChainRunsAcrossCallsUntilReset) {
  Bytes key(16, 0), block = Pattern(16, 1), a(16), b(16), c(16);
  AES aes(BlockCipher::kEncrypt, SymmetricKey(key.data(), 16));
  EXPECT_EQ(aes.GetAlgorithmID(), 7);
  EXPECT_STREQ(aes.GetAlgorithmName(), "AES");
  aes.ProcessBlock(block.data(), 16, a.data(), 16);
  aes.ProcessBlock(block.data(), 16, b.data(), 16);
  EXPECT_NE(a, b);
  aes.Reset();
  aes.ProcessBlock(block.data(), 16, c.data(), 16);
  EXPECT_EQ(a, c);

  // Switching direction with Reset(mode) decrypts the same stream from the start.
  aes.Reset(BlockCipher::kDecrypt);
  EXPECT_EQ(aes.GetMode(), BlockCipher::kDecrypt);
  aes.ProcessBlock(a.data(), 16, c.data(), 16);
  EXPECT_EQ(c, block);

  // A new key through Reset(mode, key) starts a new chain under that key.
  Bytes key2 = Pattern(16, 77);
  aes.Reset(BlockCipher::kEncrypt, SymmetricKey(key2.data(), 16));
  aes.ProcessBlock(block.data(), 16, c.data(), 16);
  AES fresh(BlockCipher::kEncrypt, SymmetricKey(key2.data(), 16));
  fresh.ProcessBlock(block.data(), 16, b.data(), 16);
  EXPECT_EQ(b, c);
}

TEST_F(CipherTest, ProcessBlockRefusesBadArgumentsAndKeepsTheChain) {
  Bytes key(16, 0), in = Pattern(32, 3), out(32, 0xEE), first(16), again(16);
  AES aes(BlockCipher::kEncrypt, SymmetricKey(key.data(), 16));
  const struct {
    const char* expected;
    const UINT8* in;
    UINT32 in_length;
    UINT8* out;
    UINT32 out_length;
  } cases[] = {
      {"null input buffer", nullptr, 16, out.data(), 16},
      {"null output buffer", in.data(), 16, nullptr, 16},
      {"illegal input length", in.data(), 15, out.data(), 16},
      {"illegal input length", in.data(), 32, out.data(), 32},
      {"illegal output length", in.data(), 16, out.data(), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ExpectMessage([&] { aes.ProcessBlock(c.in, c.in_length, c.out, c.out_length); }),
              c.expected);
  }
  EXPECT_EQ(out, Bytes(32, 0xEE));
  AES other(static_cast<BlockCipher::CipherMode>(5), SymmetricKey(key.data(), 16));
  EXPECT_EQ(ExpectMessage([&] { other.ProcessBlock(in.data(), 16, out.data(), 16); }),
            "unknown mode");

  // None of the failures moved the chain: the first block still comes out first.
  EXPECT_EQ(aes.ProcessBlock(in.data(), 16, out.data(), 32), 16u);
  EXPECT_EQ(out[16], 0xEE);
  AES fresh(BlockCipher::kEncrypt, SymmetricKey(key.data(), 16));
  fresh.ProcessBlock(in.data(), 16, first.data(), 16);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
}

TEST_F(CipherTest, KeysTheAlgorithmRefusesAreLibgcryptErrors) {
  Bytes key(15, 1);
  EXPECT_THROW(AES(BlockCipher::kEncrypt, SymmetricKey(key.data(), 15)), GCryptException);
  AES aes(BlockCipher::kEncrypt);
  EXPECT_THROW(aes.SetKey(SymmetricKey()), GCryptException);
  EXPECT_THROW(GCryptBlockCipher(9999, BlockCipher::kEncrypt), GCryptException);
}

TEST_F(CipherTest, ByteStringsAndKeys) {
  EXPECT_EQ(_bigint_t(nullptr, 8).length, 0u);
  EXPECT_TRUE(_bigint_t() == _bigint_t(nullptr, 8));
  const UINT8 bytes[] = {0x0A, 0xFF};
  _bigint_t value(bytes, 2);
  EXPECT_EQ(value.ToString(), "0AFF");
  EXPECT_EQ(_bigint_t("0aFf7").ToString(), "0AFF");
  EXPECT_TRUE(_bigint_t("0aff") == value);
  _bigint_t copy;
  copy = value;
  EXPECT_TRUE(copy == value);
  EXPECT_NE(copy.data, value.data);
  _bigint_t empty;
  copy.swap(empty);
  EXPECT_EQ(copy.length, 0u);
  EXPECT_EQ(empty.ToString(), "0AFF");

  EXPECT_EQ(SymmetricKey::Generate(128).GetKey().length, 16u);
  EXPECT_EQ(SymmetricKey::Generate(100).GetKey().length, 12u);
  EXPECT_FALSE(SymmetricKey::Generate(128) == SymmetricKey::Generate(128));
  EXPECT_EQ(SymmetricKey().ToString(), "{SymmetricKey:}");
  SymmetricKey key(value);
  EXPECT_TRUE(SymmetricKey(bytes, 2) == key);
  // The text names the size only, never the secret bytes.
  EXPECT_EQ(key.ToString(), "{SymmetricKey:16 bits}");
}

}  // namespace
}  // namespace tavik::crypto
