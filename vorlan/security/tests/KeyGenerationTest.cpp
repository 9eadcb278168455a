// The key generation worker with the real key generator program, and the
// key operations around it; openssl checks the keys it writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CertificatesImpl.h"
#include "OpensslPeer.h"
#include "tavik/core/ILogAppender.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StderrAppender.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::vorlan::imp {
namespace {

using namespace security_testing;
using Impl = CertificatesImp::Impl;
using State = CertificateUtil::KeyState;

template <class F>
int CodeOf(F&& f) {
  try {
    f();
  } catch (int code) {
    return code;
  }
  return 0;
}

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Every logger's lines while alive; the worker writes while a test reads.
class LogCapture : public core::ILogAppender {
 public:
  LogCapture() {
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(this, false);
  }
  ~LogCapture() override { core::Logger::RemoveAppender(this); }
  void AppendV(core::Logger::LogLevel, const char*, const char*, const char* format,
               va_list args) const override {
    char line[1024];
    vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  bool Has(const std::string& pattern) const {
    const std::regex re(pattern);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : lines_) {
      if (std::regex_search(line, re))
        return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> lines_;
};

// The process's living children, as /proc lists them for its threads.
std::set<std::string> Children() {
  std::set<std::string> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::istringstream list(ReadFile(task.path() / "children"));
    for (std::string pid; list >> pid;)
      children.insert(pid);
  }
  return children;
}

class KeyGenerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    core::IniFile settings;
    settings.SetValue("Networking/Certificates", "CertsDirectory", Store());
    env_ = MakeEnv("cam", settings);
    impl_ = std::make_unique<Impl>(env_.get(), VORLAN_KEYGEN_PROGRAM);
  }
  void TearDown() override {
    impl_.reset();
    env_.reset();
  }
  std::string Store() const { return *dir_ / "store"; }
  std::string KeyFile(const std::string& id) const { return Store() + "/" + id + ".key"; }
  std::string Setting(const std::string& locator) const {
    return env_->GetTavikSettingsClient()->GetValue(locator);
  }
  State Status(const std::string& id) { return impl_->KeyStatus(id); }
  // The running child's pid, or 0.
  pid_t Child() {
    StoreGuard key(impl_->_keyLock, "test", 0);
    return impl_->_keyGenPid;
  }
  bool Idle() {
    StoreGuard key(impl_->_keyLock, "test", 0);
    return impl_->_keyGenPid == 0 && impl_->_keyGenQueue.empty();
  }
  std::vector<std::string> Queue() {
    StoreGuard key(impl_->_keyLock, "test", 0);
    std::vector<std::string> ids;
    for (const auto& entry : impl_->_keyGenQueue)
      ids.push_back(entry.keyId + (entry.length == 0 ? "(remove)" : ""));
    return ids;
  }
  // A key whose generation lasts far longer than any test: started and
  // running when this returns.
  std::string RunningKey() {
    std::string id;
    impl_->CreateKey("long", true, 16384, false, id);
    EXPECT_TRUE(WaitUntil([&] { return Child() > 0; }));
    return id;
  }
  std::set<std::string> StoreFiles() const {
    std::set<std::string> names;
    if (std::filesystem::exists(Store())) {
      for (const auto& entry : std::filesystem::directory_iterator(Store()))
        names.insert(entry.path().filename());
    }
    return names;
  }
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<VorlanEnv> env_;
  std::unique_ptr<Impl> impl_;
};

TEST_F(KeyGenerationTest, KeysMadeWithWaitAreOkAndAcceptedByOpenssl) {
  const struct {
    bool rsa;
    unsigned bits;
    const char* header;
  } cases[] = {
      {true, 1024, "-----BEGIN RSA PRIVATE KEY-----"},
      {true, 2048, "-----BEGIN RSA PRIVATE KEY-----"},
      {false, 512, "-----BEGIN DSA PRIVATE KEY-----"},
      {false, 1024, "-----BEGIN DSA PRIVATE KEY-----"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.rsa ? " RSA" : " DSA"));
    std::string id;
    EXPECT_EQ(impl_->CreateKey("alias", c.rsa, c.bits, true, id), 0);
    EXPECT_EQ(Status(id), CertificateUtil::Ok);
    EXPECT_TRUE(impl_->HasPrivateKey(id));
    EXPECT_EQ(impl_->GetKeyAlias(id), "alias");
    const std::string file = KeyFile(id);
    EXPECT_EQ(ReadFile(file).rfind(c.header, 0), 0u);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(security_testing::Run({"openssl", "pkey", "-check", "-noout", "-in", file}).status,
              0);
    {
      StoreGuard key(impl_->_keyLock, "test", 0);
      EXPECT_EQ(impl_->_keys[id]->_length, c.bits);
      EXPECT_EQ(impl_->_keys[id]->_isRsa, c.rsa);
    }
    EXPECT_EQ(Setting("[Networking/Keys#" + id + "]Generating"), "false");
    EXPECT_EQ(Setting("[Networking/Keys#" + id + "]Length"), std::to_string(c.bits));
    EXPECT_EQ(Setting("[Networking/Keys#" + id + "]IsRSA"), c.rsa ? "true" : "false");
  }
  const auto keys = impl_->GetKeys();
  ASSERT_EQ(keys.size(), 4u);
  for (const auto& key : keys)
    EXPECT_TRUE(key.state == CertificateUtil::Ok && key.hasPrivateKey && key.alias == "alias");
}

TEST_F(KeyGenerationTest, AKeyOpensslCannotMakeTurnsCorrupt) {
  std::string id;
  EXPECT_EQ(impl_->CreateKey("", true, 32, true, id), 0);
  EXPECT_EQ(Status(id), CertificateUtil::Corrupt);
  EXPECT_FALSE(std::filesystem::exists(KeyFile(id)));
  EXPECT_EQ(Setting("[Networking/Keys#" + id + "]Generating"), "false");
  // A generator that cannot be started makes the key corrupt the same way.
  impl_.reset();
  LogCapture log;
  impl_ = std::make_unique<Impl>(env_.get(), *dir_ / "no-such-program");
  EXPECT_EQ(impl_->CreateKey("", true, 1024, true, id), 0);
  EXPECT_EQ(Status(id), CertificateUtil::Corrupt);
  EXPECT_TRUE(log.Has("Run: the key generator \".*/no-such-program\" could not be started"));
}

TEST_F(KeyGenerationTest, Estimates) {
  const std::pair<unsigned, int> table[] = {{32, 5},    {512, 5},   {1024, 5},
                                            {2048, 20}, {3072, 90}, {4096, 260}};
  for (const auto& [bits, seconds] : table)
    EXPECT_EQ(Impl::EstimateSeconds(bits), seconds) << bits;
  // A key behind a running generation: the generation's remaining time and
  // the queued entries' seconds come on top of its own.
  const int long_seconds = Impl::EstimateSeconds(16384);
  const std::string running = RunningKey();
  std::string queued, last;
  const int second = impl_->CreateKey("", true, 2048, false, queued);
  EXPECT_GE(second, long_seconds - 2 + 20);
  EXPECT_LE(second, long_seconds + 20);
  const int third = impl_->CreateKey("", false, 1024, false, last);
  // Its own 5 and the queued 20 instead of the second key's own 20.
  EXPECT_GE(third, second + 4);
  EXPECT_LE(third, second + 5);
  EXPECT_EQ(Queue(), (std::vector<std::string>{queued, last}));
  for (const std::string& id : {running, queued, last})
    impl_->DeleteKey(id);
  EXPECT_TRUE(WaitUntil([&] { return Idle(); }));
}

TEST_F(KeyGenerationTest, DeletingQueuedAndRunningKeys) {
  LogCapture log;
  const std::string running = RunningKey();
  const pid_t child = Child();
  std::string first, second;
  impl_->CreateKey("", true, 1024, false, first);
  impl_->CreateKey("", true, 1024, false, second);
  // They wait for the running one.
  EXPECT_EQ(Queue(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(Status(first), CertificateUtil::Generating);

  // A queued key leaves the queue; no generator ever starts for it.
  impl_->DeleteKey(second);
  EXPECT_EQ(Queue(), (std::vector<std::string>{first}));
  EXPECT_EQ(Setting("[Networking/Keys#" + second + "]Generating"), "");

  // The running one: a removal marker first, the child gone within a
  // second, no file; then the next key is made (its event alone is sent).
  impl_->DeleteKey(running);
  EXPECT_EQ(CodeOf([&] { Status(running); }), 22);
  EXPECT_TRUE(WaitUntil([&] { return kill(child, 0) != 0; }, std::chrono::milliseconds(1000)));
  EXPECT_TRUE(WaitUntil([&] { return Status(first) != CertificateUtil::Generating; }));
  EXPECT_EQ(Status(first), CertificateUtil::Ok);
  EXPECT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_EQ(StoreFiles(), (std::set<std::string>{first + ".key"}));
  EXPECT_TRUE(log.Has("Run: generating key \"" + first + "\" \\(RSA, 1024 bits\\)"));
  EXPECT_FALSE(log.Has("Run: generating key \"" + second + "\""));
  EXPECT_TRUE(log.Has("SendKeyEvent: no key status event for \"" + first + "\""));
  EXPECT_FALSE(log.Has("SendKeyEvent: no key status event for \"" + running + "\""));

  // Deleting an Ok key removes its file and group.
  impl_->DeleteKey(first);
  EXPECT_TRUE(StoreFiles().empty());
  EXPECT_EQ(Setting("[Networking/Keys#" + first + "]Length"), "");
  for (const std::string id : {"", "_missing"})
    EXPECT_EQ(CodeOf([&] { impl_->DeleteKey(id); }), 22) << id;
}

TEST_F(KeyGenerationTest, LengthsAndTheKeyLimit) {
  const struct {
    bool rsa;
    unsigned bits;
    int code;
  } cases[] = {
      {true, 31, 22},   {true, 32, 0},     {true, 16384, 0}, {true, 16385, 22},
      {false, 448, 22}, {false, 512, 0},   {false, 520, 22}, {false, 576, 0},
      {false, 1024, 0}, {false, 1088, 22}, {true, 0, 22},
  };
  for (const auto& c : cases) {
    std::string id;
    EXPECT_EQ(CodeOf([&] { impl_->CreateKey("", c.rsa, c.bits, false, id); }), c.code)
        << c.bits << (c.rsa ? " RSA" : " DSA");
    if (c.code == 0)
      impl_->DeleteKey(id);
  }
  EXPECT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_TRUE(impl_->GetKeys().empty());
  // 64 keys: refused before the length is looked at.
  {
    StoreGuard key(impl_->_keyLock, "test", 0);
    for (int i = 0; i < 64; ++i) {
      auto record = boost::shared_ptr<KeyInfo>(new KeyInfo("_k" + std::to_string(i)));
      record->SetCorrupt();
      impl_->_keys[record->_id] = record;
    }
  }
  std::string id;
  EXPECT_EQ(CodeOf([&] { impl_->CreateKey("", true, 31, false, id); }), 28);
  EXPECT_EQ(CodeOf([&] { impl_->CreateKey("", true, 1024, false, id); }), 28);
}

TEST_F(KeyGenerationTest, AStoreDestroyedDuringAGenerationLeavesNoChild) {
  const std::string id = RunningKey();
  const pid_t child = Child();
  ASSERT_GT(child, 0);
  impl_.reset();
  EXPECT_NE(kill(child, 0), 0);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(Children().empty());
  EXPECT_TRUE(StoreFiles().empty());
  // The key's group still says "Generating": the next start queues it.
  EXPECT_EQ(Setting("[Networking/Keys#" + id + "]Generating"), "true");
}

TEST_F(KeyGenerationTest, LocksAreTracedAndALookupWithoutItsLockAborts) {
  {
    LogCapture log;
    std::string id;
    impl_->CreateKey("", true, 1024, true, id);
    for (const char* line :
         {"^CreateKey:[0-9]+ requesting _keyLock$", "^CreateKey:[0-9]+ acquired _keyLock$",
          "^CreateKey:[0-9]+ signaling _waitForQueue$",
          "^CreateKey:[0-9]+ releasing _keyLock and waiting for _waitForKeyGen$",
          "^CreateKey:[0-9]+ received _waitForKeyGen and acquired _keyLock$",
          "^CreateKey:[0-9]+ releasing _keyLock$",
          "^Run:[0-9]+ (received _waitForQueue and )?acquired _keyLock$",
          "^Run:[0-9]+ signaling _waitForKeyGen$"})
      EXPECT_TRUE(log.Has(line)) << line;
  }
  EXPECT_DEATH(
      {
        core::Logger::AddAppender(new core::StderrAppender, true);
        impl_->DeleteKey(impl_->_keys.begin());
      },
      "DeleteKey:[0-9]+ caller not holding _keyLock");
  EXPECT_DEATH(
      {
        core::Logger::AddAppender(new core::StderrAppender, true);
        std::string id;
        impl_->UniqueUuid(id, 'p');
      },
      "UniqueUuid:[0-9]+ caller not holding _pathLock");
}

// Two request threads create and delete keys against the worker: nothing
// hangs, and once all is deleted no child and no file is left.
TEST_F(KeyGenerationTest, CreateAndDeleteFromTwoThreads) {
  std::atomic<int> failures{0};
  auto client = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> mine;
    for (int i = 0; i < 40; ++i) {
      std::string id;
      try {
        impl_->CreateKey("", random() % 2 == 0, 512, random() % 4 == 0, id);
        mine.push_back(id);
        if (random() % 2 == 0 || mine.size() > 3) {
          const std::size_t at = random() % mine.size();
          impl_->DeleteKey(mine[at]);
          mine.erase(mine.begin() + static_cast<long>(at));
        }
      } catch (int) {
        failures++;
      }
    }
    for (const auto& id : mine)
      impl_->DeleteKey(id);
  };
  std::thread a(client, 1), b(client, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_TRUE(impl_->GetKeys().empty());
  EXPECT_TRUE(StoreFiles().empty());
  EXPECT_EQ(Child(), 0);
  EXPECT_TRUE(Children().empty());
}

}  // namespace
}  // namespace tavik::vorlan::imp
