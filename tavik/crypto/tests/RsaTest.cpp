#include <gcrypt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestTools.h"
#include "tavik/crypto/AsymmetricBlockCipher.h"
#include "tavik/crypto/AsymmetricKey.h"
#include "tavik/crypto/CryptoException.h"
#include "tavik/crypto/Digest.h"
#include "tavik/crypto/GCryptSexp.h"

namespace tavik::crypto {
namespace {

using testing::CryptoTest;
using testing::Hex;
using testing::RunProgram;
using testing::TempDir;
using Bytes = std::vector<UINT8>;

const std::string kScript = TAVIK_SOURCE_DIR "/tavik/crypto/tests/protected_key.py";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string WriteBytes(const TempDir& dir, const std::string& name, const _bigint_t& value) {
  return dir.File(name, std::string(reinterpret_cast<const char*>(value.data), value.length));
}

_bigint_t ReadBytes(const std::string& path) {
  std::string s = ReadFile(path);
  return _bigint_t(reinterpret_cast<const UINT8*>(s.data()), static_cast<UINT32>(s.size()));
}

std::string TextOf(gcry_sexp* sexp) {
  size_t n = gcry_sexp_sprint(sexp, GCRYSEXP_FMT_DEFAULT, nullptr, 0);
  std::string s(n, '\0');
  gcry_sexp_sprint(sexp, GCRYSEXP_FMT_DEFAULT, s.data(), n);
  s.resize(n - 1);
  return s;
}

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CryptoException& e) {
    return e.what();
  }
  return "(no exception)";
}

// Big-endian bytes without leading zeros, left-filled with zeros to size.
Bytes Fit(const UINT8* data, size_t n, size_t size) {
  while (n > 0 && *data == 0) {
    ++data;
    --n;
  }
  Bytes out(size - n, 0);
  out.insert(out.end(), data, data + n);
  return out;
}

class RsaTest : public CryptoTest {
 protected:
  static void SetUpTestSuite() {
    CryptoTest::SetUpTestSuite();
    pair_ = new tKeyPair<RSAKey>(RSAKeyFactory::GenerateUsingSexp(1024));
  }
  static void TearDownTestSuite() {
    delete pair_;
    pair_ = nullptr;
  }
  static tKeyPair<RSAKey>* pair_;
};

tKeyPair<RSAKey>* RsaTest::pair_ = nullptr;

TEST_F(RsaTest, GeneratedPairHasTheRequestedSizeAndExponent) {
  EXPECT_EQ(gcry_pk_get_nbits(pair_->privateKey.Raw()), 1024u);
  EXPECT_EQ(gcry_pk_get_nbits(pair_->publicKey.Raw()), 1024u);
  EXPECT_EQ(pair_->publicKey.GetPublicKeyEvalue().ToString(), "010001");
  EXPECT_TRUE(pair_->publicKey.GetPublicKeyNvalue() == pair_->privateKey.GetPublicKeyNvalue());
  EXPECT_EQ(pair_->publicKey.GetPrivateKeyValue("d").length, 0u);
  EXPECT_GT(pair_->privateKey.GetPrivateKeyValue("d").length, 100u);
  EXPECT_TRUE(pair_->privateKey.GetPrivateKeyValue("nx") ==
              pair_->privateKey.GetPrivateKeyValue("n"));
  EXPECT_EQ(pair_->privateKey.GetPrivateKeyValue("z").length, 0u);
  EXPECT_FALSE(pair_->privateKey == pair_->publicKey);

  auto other = RSAKeyFactory::GenerateUsingACData(1024);
  EXPECT_EQ(gcry_pk_get_nbits(other.privateKey.Raw()), 1024u);
  EXPECT_EQ(other.publicKey.GetPublicKeyEvalue().ToString(), "010001");
  EXPECT_FALSE(other.publicKey == pair_->publicKey);
}

TEST_F(RsaTest, ProtectedKeyIsReadByAnIndependentReaderAndBack) {
  TempDir dir;
  const RSAKey& key = pair_->privateKey;
  _bigint_t stored = key.GetPrivateKey("device-0042");
  std::string text = TextOf(key.Raw());
  EXPECT_EQ(stored.length, (text.size() + 1 + 12 + 15) / 16 * 16);
  std::string file = WriteBytes(dir, "key", stored);
  EXPECT_EQ(RunProgram({"/usr/bin/python3", kScript, "read", file, "device-0042"}), text);

  RSAKey back(stored, "device-0042");
  for (const char* element : {"n", "e", "d", "p", "q", "u"}) {
    SCOPED_TRACE(element);
    EXPECT_TRUE(back.GetPrivateKeyValue(element) == key.GetPrivateKeyValue(element));
  }
  EXPECT_TRUE(back == key);

  // A second protection uses a fresh nonce; both forms are readable.
  _bigint_t again = key.GetPrivateKey("device-0042");
  EXPECT_FALSE(again == stored);
  EXPECT_TRUE(RSAKey(again, "device-0042") == key);

  // A key written by the independent writer is read by ours.
  std::string written = dir.Path() + "/written";
  RunProgram({"/usr/bin/python3", kScript, "write", written, "pass", dir.File("text", text)});
  EXPECT_TRUE(RSAKey(ReadBytes(written), "pass") == key);
}

TEST_F(RsaTest, DamagedOrForeignProtectedKeysAreRefused) {
  TempDir dir;
  std::string text = TextOf(pair_->publicKey.Raw());
  std::string text_file = dir.File("text", text);
  std::string past_end = dir.Path() + "/past-end";
  RunProgram({"/usr/bin/python3", kScript, "write", past_end, "pass", text_file, "100000"});
  std::string zero = dir.Path() + "/zero";
  RunProgram({"/usr/bin/python3", kScript, "write", zero, "pass", text_file, "0"});
  Bytes hundred(100, 1);
  const struct {
    const char* name;
    _bigint_t stored;
    const char* phrase;
    const char* expected;
  } cases[] = {
      {"not whole blocks", _bigint_t(hundred.data(), 100), "pass", "Bad private key size"},
      {"empty", _bigint_t(), "pass", "Bad private key version"},
      {"wrong pass phrase", pair_->privateKey.GetPrivateKey("right"), "wrong",
       "Bad private key version"},
      {"length past the end", ReadBytes(past_end), "pass", "Bad private key size"},
      {"zero length", ReadBytes(zero), "pass", "Bad private key size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf([&] { RSAKey key(c.stored, c.phrase); }), c.expected);
  }
  EXPECT_EQ(MessageOf([] { RSAKey().GetPrivateKey("x"); }), "unknown error");
}

TEST_F(RsaTest, ProtectedFormFillsToWholeBlocks) {
  // A key text of 1,000 bytes (1,001 with its NUL) is stored in 1,024 bytes.
  for (int len = 1; len < 1000; ++len) {
    _bigint_t n_value(std::string(2 * len, 'A').c_str());
    RSAKey probe(n_value, _bigint_t("03"));
    if (TextOf(probe.Raw()).size() == 1000) {
      EXPECT_EQ(probe.GetPrivateKey("p").length, 1024u);
      EXPECT_EQ(RSAKey(probe.GetPrivateKey("p"), "p").GetPublicKeyNvalue().ToString(),
                n_value.ToString());
      return;
    }
  }
  FAIL() << "no key text of 1000 bytes";
}

TEST_F(RsaTest, SignatureMadeWithOurPrivateKeyVerifiesWithOpenssl) {
  TempDir dir;
  RSAKey key(pair_->privateKey.GetPrivateKey("id"), "id");
  std::string message = "user data of a stream";
  SHA256 sha;
  sha.Update(reinterpret_cast<const UINT8*>(message.data()), static_cast<UINT32>(message.size()));
  UINT8 digest[32];
  sha.DoFinal(digest, 32);
  const UINT8 info[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  const size_t k = 128;
  Bytes em(k, 0xFF);
  em[0] = 0;
  em[1] = 1;
  em[k - 32 - sizeof(info) - 1] = 0;
  std::copy(info, info + sizeof(info), em.end() - 32 - sizeof(info));
  std::copy(digest, digest + 32, em.end() - 32);

  RSA rsa(BlockCipher::kDecrypt, key);
  EXPECT_STREQ(rsa.GetAlgorithmName(), "RSA");
  Bytes out(k + 1);
  UINT32 n = rsa.ProcessBlock(em.data(), k, out.data(), static_cast<UINT32>(out.size()));
  Bytes signature = Fit(out.data(), n, k);

  // The public key goes to openssl from its n and e only.
  std::string conf = dir.File(
      "pub.conf", "asn1=SEQUENCE:pub\n[pub]\nn=INTEGER:0x" + key.GetPublicKeyNvalue().ToString() +
                      "\ne=INTEGER:0x" + key.GetPublicKeyEvalue().ToString() + "\n");
  std::string der = dir.Path() + "/pub.der", pem = dir.Path() + "/pub.pem";
  RunProgram({"openssl", "asn1parse", "-genconf", conf, "-out", der, "-noout"});
  RunProgram(
      {"openssl", "rsa", "-RSAPublicKey_in", "-pubin", "-inform", "DER", "-in", der, "-out", pem});
  std::string data = dir.File("data", message);
  std::string sig = dir.File("sig", std::string(signature.begin(), signature.end()));
  EXPECT_EQ(RunProgram({"openssl", "dgst", "-sha256", "-verify", pem, "-signature", sig, data}),
            "Verified OK\n");

  // p and q are the factors of n, as signing programs expect.
  std::string check = "n=int('" + key.GetPrivateKeyValue("n").ToString() + "',16);p=int('" +
                      key.GetPrivateKeyValue("p").ToString() + "',16);q=int('" +
                      key.GetPrivateKeyValue("q").ToString() + "',16);print(p*q==n)";
  EXPECT_EQ(RunProgram({"/usr/bin/python3", "-c", check}), "True\n");
}

TEST_F(RsaTest, OpensslSignatureOpensWithOurPublicKey) {
  TempDir dir;
  std::string pem = dir.Path() + "/k.pem";
  RunProgram({"openssl", "genrsa", "-out", pem, "1024"});
  std::string modulus = RunProgram({"openssl", "rsa", "-in", pem, "-modulus", "-noout"});
  ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
  modulus = modulus.substr(8, modulus.size() - 9);
  std::string data = dir.File("data", "abc");
  std::string sig_file = dir.Path() + "/sig";
  RunProgram({"openssl", "dgst", "-sha256", "-sign", pem, "-out", sig_file, data});
  std::string sig = ReadFile(sig_file);

  RSAKey pub(_bigint_t(modulus.c_str()), _bigint_t("010001"));
  EXPECT_EQ(pub.ToString(), "{RSAKey}");
  RSA rsa(BlockCipher::kEncrypt, pub);
  Bytes out(200);
  UINT32 n = rsa.ProcessBlock(reinterpret_cast<const UINT8*>(sig.data()),
                              static_cast<UINT32>(sig.size()), out.data(), 200);
  Bytes em = Fit(out.data(), n, 128);
  EXPECT_EQ(em[1], 1);
  EXPECT_EQ(Hex(em.data() + 96, 32),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // The same with the cipher on plain numbers.
  GCryptAsymCipher asym(1, BlockCipher::kEncrypt, pub);
  EXPECT_STREQ(asym.GetAlgorithmName(), "RSA");
  Bytes out2(200);
  n = asym.ProcessBlock(reinterpret_cast<const UINT8*>(sig.data()), static_cast<UINT32>(sig.size()),
                        out2.data(), 200);
  EXPECT_EQ(Fit(out2.data(), n, 128), em);
}

TEST_F(RsaTest, RawEncryptDecryptRoundTrips) {
  Bytes plain(100);
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<UINT8>(i + 1);
  RSA enc(BlockCipher::kEncrypt, pair_->publicKey);
  Bytes cipher(200);
  UINT32 n = enc.ProcessBlock(plain.data(), 100, cipher.data(), 200);
  RSA dec(BlockCipher::kDecrypt, pair_->privateKey);
  Bytes back(200);
  UINT32 m = dec.ProcessBlock(cipher.data(), n, back.data(), 200);
  EXPECT_EQ(Fit(back.data(), m, 100), plain);

  GCryptAsymCipher aenc(1, BlockCipher::kEncrypt);
  EXPECT_EQ(MessageOf([&] { aenc.ProcessBlock(plain.data(), 100, cipher.data(), 200); }),
            "invalid sexp: no key found");
  aenc.Reset(BlockCipher::kEncrypt, pair_->publicKey);
  n = aenc.ProcessBlock(plain.data(), 100, cipher.data(), 200);
  GCryptAsymCipher adec(1, BlockCipher::kDecrypt, pair_->privateKey);
  m = adec.ProcessBlock(cipher.data(), n, back.data(), 200);
  EXPECT_EQ(Fit(back.data(), m, 100), plain);

  dec.Reset(static_cast<BlockCipher::CipherMode>(0));
  EXPECT_THROW(dec.ProcessBlock(cipher.data(), n, back.data(), 200), GCryptException);
  adec.Reset(static_cast<BlockCipher::CipherMode>(0));
  EXPECT_EQ(MessageOf([&] { adec.ProcessBlock(cipher.data(), n, back.data(), 200); }),
            "unknown mode");
  EXPECT_THROW(GCryptAsymCipher(9999, BlockCipher::kEncrypt), GCryptException);
}

TEST_F(RsaTest, CipherTextHelpersCheckTheirBuffers) {
  RSA rsa(BlockCipher::kEncrypt);
  Bytes a(128, 0x7F);
  gcry_sexp_t result = nullptr;
  ASSERT_EQ(gcry_sexp_build(&result, nullptr, "(enc-val(rsa(a %b)))", 128, a.data()), 0u);
  Bytes out(129);
  EXPECT_EQ(MessageOf([&] { rsa.ExtractCipherText(result, out.data(), 128); }),
            "not enough room in output buffer");
  EXPECT_EQ(rsa.ExtractCipherText(result, out.data(), 129), 128u);
  EXPECT_EQ(Hex(out.data(), 2), "7f7f");
  gcry_sexp_t none = nullptr;
  ASSERT_EQ(gcry_sexp_build(&none, nullptr, "(enc-val(rsa(b x)))"), 0u);
  EXPECT_EQ(MessageOf([&] { rsa.ExtractCipherText(none, out.data(), 129); }),
            "can not find encrypted output");

  const UINT8 five[] = {1, 2, 3, 4, 5};
  gcry_sexp_t data = GCryptSexp::FromDataBuffer(five, 5);
  EXPECT_EQ(TextOf(data), std::string("(4:data\n (5:value5:\x01\x02\x03\x04\x05)\n )\n"));
  UINT8 three[3];
  EXPECT_EQ(GCryptSexp::ToDataBuffer(data, three, 3), 3u);
  EXPECT_EQ(Hex(three, 3), "010203");
  EXPECT_EQ(MessageOf([&] { GCryptSexp::ToDataBuffer(none, three, 3); }),
            "invalid data: token 'value' not found");
  gcry_sexp_t empty_value = nullptr;
  ASSERT_EQ(gcry_sexp_build(&empty_value, nullptr, "(value)"), 0u);
  EXPECT_EQ(MessageOf([&] { GCryptSexp::ToDataBuffer(empty_value, three, 3); }),
            "invalid sexp: no data value found");

  gcry_sexp_t copy = GCryptSexp::Clone(data);
  EXPECT_NE(copy, data);
  EXPECT_EQ(TextOf(copy), TextOf(data));
  EXPECT_EQ(MessageOf([] { GCryptSexp::Clone(nullptr); }), "unknown error");
  for (gcry_sexp_t s : {result, none, data, empty_value, copy})
    gcry_sexp_release(s);

  // The base cipher parses and prints S-expression text as it is.
  GCryptPubKeyCipher& base = rsa;
  const char text[] = "(a \"x\")";
  gcry_sexp_t parsed = base.GCryptPubKeyCipher::CreateCipherText(
      reinterpret_cast<const UINT8*>(text), sizeof(text) - 1);
  EXPECT_EQ(base.GCryptPubKeyCipher::ExtractCipherText(parsed, out.data(), 129), 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 9), "(1:a1:x)\n");
  EXPECT_EQ(base.GCryptPubKeyCipher::ExtractCipherText(parsed, out.data(), 3), 0u);
  gcry_sexp_release(parsed);
  EXPECT_THROW(base.GCryptPubKeyCipher::CreateCipherText(reinterpret_cast<const UINT8*>("(("), 2),
               GCryptException);
}

TEST_F(RsaTest, KeyConstructionAndCopying) {
  EXPECT_EQ(MessageOf([] {
              AsymmetricKey empty;
              AsymmetricKey copy(empty);
            }),
            "invalid sexp: no key found");
  EXPECT_EQ(MessageOf([] {
              RSAKey empty;
              RSAKey copy(empty);
            }),
            "invalid sexp: no key found");
  EXPECT_EQ(MessageOf([] { AsymmetricKey key(nullptr); }), "invalid sexp: no key found");
  gcry_sexp_t data = GCryptSexp::FromDataBuffer(reinterpret_cast<const UINT8*>("x"), 1);
  EXPECT_EQ(MessageOf([&] { RSAKey key(data, "public-key"); }), "token not found");
  EXPECT_EQ(MessageOf([&] { tKeyPair<RSAKey> pair(data); }), "token not found");
  EXPECT_EQ(MessageOf([] { RSAKey().GetPublicKeyEvalue(); }), "no E value found in public key");
  EXPECT_EQ(MessageOf([] { RSAKey().GetPublicKeyNvalue(); }), "no N value found in public key");

  // A key that fails to assign keeps what it held.
  AsymmetricKey key(pair_->publicKey);
  EXPECT_THROW(key = data, CryptoException);
  EXPECT_TRUE(key == pair_->publicKey);
  gcry_sexp_release(data);
  EXPECT_EQ(key.ToString(), "{AsymmetricKey}");
  EXPECT_EQ(pair_->privateKey.ToString(), "{RSAKey}");

  // The whole generation result picks the private key first.
  AsymmetricKey from_private(pair_->privateKey.Raw());
  EXPECT_TRUE(from_private == pair_->privateKey);
  RSAKey copy(pair_->privateKey);
  copy = pair_->publicKey;
  EXPECT_TRUE(copy == pair_->publicKey);
  copy = copy;
  EXPECT_TRUE(copy == pair_->publicKey);

  RSAKey cached(_bigint_t("C5"), _bigint_t("03"));
  const _bigint_t* e = &cached.GetPublicKeyEvalue();
  EXPECT_EQ(e->ToString(), "03");
  EXPECT_EQ(e, &cached.GetPublicKeyEvalue());
  EXPECT_EQ(cached.GetPublicKeyNvalue().ToString(), "C5");
  EXPECT_EQ(cached.CreateSymmetricKey("abc").length, 32u);
}

TEST_F(RsaTest, DumpsAndTextsShowNoPrivateKeyMaterial) {
  TempDir dir;
  std::string log = dir.Path() + "/stderr";
  auto dump = [&](gcry_sexp_t s) {
    fflush(stderr);
    int saved = dup(2);
    FILE* f = fopen(log.c_str(), "w");
    dup2(fileno(f), 2);
    GCryptSexp::Dump(s);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(f);
    return ReadFile(log);
  };
  std::string d = pair_->privateKey.GetPrivateKeyValue("d").ToString();
  std::string shown = dump(pair_->privateKey.Raw());
  EXPECT_EQ(shown.find(d.substr(2, 16)), std::string::npos) << shown;
  EXPECT_NE(shown.find("not shown"), std::string::npos);
  EXPECT_EQ(dump(pair_->publicKey.Raw()).find("not shown"), std::string::npos);

  EXPECT_EQ(GCryptMPI::ToString(nullptr), "<null>");
  gcry_mpi_t v = gcry_mpi_set_ui(nullptr, 255);
  EXPECT_EQ(GCryptMPI::ToString(v), "{gcry_mpi_t 00FF}");
  gcry_mpi_release(v);
}

}  // namespace
}  // namespace tavik::crypto
