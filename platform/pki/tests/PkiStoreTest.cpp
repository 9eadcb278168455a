#include "tavik/platform/pki/PkiStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tavik::platform::pki {
namespace {

class PkiStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pki-store-test.XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::mkdir((dir_ + "/store").c_str(), 0755);
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string dir_;
};

TEST_F(PkiStoreTest, OpensOnlyWhatItsKeySealedTheWayItWasSealed) {
  const PkiStore store(dir_ + "/store", TAVIK_PKI_TEST_KEY);
  const std::string content = "[Trusted]\nk = v\n";
  for (bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt);
    const std::string sealed = store.Seal(content, encrypt);
    EXPECT_EQ(store.Open(sealed, encrypt), content);
    EXPECT_EQ(store.Open(sealed, !encrypt), std::nullopt);
    EXPECT_EQ(encrypt, sealed.find(content) == std::string::npos &&
                           sealed.find("5b547275737465645d") == std::string::npos);
    // Any changed byte after the header breaks the seal.
    for (std::size_t at : {sealed.find("hmac:") + 6, sealed.size() - 3}) {
      std::string tampered = sealed;
      tampered[at] = tampered[at] == '0' ? '1' : '0';
      EXPECT_EQ(store.Open(tampered, encrypt), std::nullopt) << at;
    }
  }
  Write(dir_ + "/other.key", std::string(64, '7'));
  const PkiStore other(dir_ + "/store", dir_ + "/other.key");
  EXPECT_EQ(other.Open(store.Seal(content, false), false), std::nullopt);
  EXPECT_EQ(store.Open("", false), std::nullopt);
  EXPECT_EQ(store.Open("TAVPKI1 plain\nhmac:zz\n00\n", false), std::nullopt);
}

TEST_F(PkiStoreTest, ListsAndReadsStoreFilesByPlainNameOnly) {
  const PkiStore store(dir_ + "/store", TAVIK_PKI_TEST_KEY);
  Write(dir_ + "/store/b.sini", store.Seal("[Secure]\nk = s\n", true));
  Write(dir_ + "/store/a.tini", store.Seal("[Trusted]\nk = t\n", false));
  Write(dir_ + "/outside", "secret");
  ::mkdir((dir_ + "/store/subdir").c_str(), 0755);
  EXPECT_EQ(store.ListNames(), (std::vector<std::string>{"a.tini", "b.sini"}));
  EXPECT_EQ(store.Open(*store.ReadStored("b.sini"), true), "[Secure]\nk = s\n");
  EXPECT_EQ(store.OpenFile(dir_ + "/store/a.tini", false), "[Trusted]\nk = t\n");
  EXPECT_EQ(store.ReadStored("../outside"), std::nullopt);
  EXPECT_EQ(store.ReadStored("missing"), std::nullopt);
  EXPECT_EQ(PkiStore::ListDirectory(dir_ + "/none"), std::vector<std::string>{});
}

TEST_F(PkiStoreTest, RefusesAnUnusableKey) {
  Write(dir_ + "/short.key", "abcd\n");
  EXPECT_THROW(PkiStore(dir_, dir_ + "/short.key"), std::runtime_error);
  EXPECT_THROW(PkiStore(dir_, dir_ + "/missing.key"), std::runtime_error);
}

}  // namespace
}  // namespace tavik::platform::pki
