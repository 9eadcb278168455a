#include "sessionmanager/SessionManager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Factory.h"

namespace sessionmanager {
namespace {

// Releases what it holds at the end of the scope.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p != nullptr) {
      p->Release();
    }
  }
};

TEST(SessionManagerTest, RefusesNullAddresses) {
  EXPECT_EQ(CreateSession(nullptr), analytics::F_INVALID_ARGS);
  EXPECT_EQ(CreateSessionFactory(nullptr), analytics::F_INVALID_ARGS);
}

// The tests' settings allow one session: every caller gets the same one.
TEST(SessionManagerTest, SingleSessionModeHandsOutOneSession) {
  if (std::getenv("SCENA_SESSIONS_CHILD") != nullptr) {
    GTEST_SKIP() << "the child process checks two sessions";
  }
  ASSERT_EQ(InitializeSessionManager(), analytics::A_OK);
  Held<analytics::ISession> first, second;
  ASSERT_EQ(CreateSession(&first.p), analytics::A_OK);
  ASSERT_EQ(CreateSession(&second.p), analytics::A_OK);
  EXPECT_EQ(first.p, second.p);
  // One reference gone, the session still answers.
  first.p->Release();
  first.p = nullptr;
  std::string text;
  EXPECT_EQ(second.p->GetConfiguration(text), analytics::A_OK);

  // After deinitialising, a new factory makes a new session.
  EXPECT_EQ(DeinitializeSessionManager(), analytics::A_OK);
  EXPECT_EQ(DeinitializeSessionManager(), analytics::A_OK);
  Held<analytics::ISession> third;
  ASSERT_EQ(CreateSession(&third.p), analytics::A_OK);
  EXPECT_NE(third.p, second.p);
  EXPECT_EQ(DeinitializeSessionManager(), analytics::A_OK);
}

TEST(SessionManagerTest, FactoriesAnswerOnlyWhatTheyOffer) {
  Held<analytics::IFactory> factory;
  ASSERT_EQ(CreateSessionFactory(&factory.p), analytics::A_OK);
  void* object = nullptr;
  EXPECT_EQ(factory.p->QueryInterface(analytics::ISession::Guid(), &object),
            analytics::F_NOT_IMPLEMENTED);
  EXPECT_EQ(object, nullptr);
  analytics::ManifestArray modules;
  EXPECT_EQ(factory.p->SupportedModules(modules), analytics::F_NOT_IMPLEMENTED);
  std::string configuration = "kept";
  EXPECT_EQ(factory.p->GetDefaultConfiguration(configuration, ""), analytics::F_NOT_IMPLEMENTED);
  EXPECT_EQ(configuration, "kept");

  analytics::Interface* taken = factory.p;  // any non-null object
  EXPECT_EQ(factory.p->CreateObject(&taken, ""), analytics::F_INVALID_ARGS);
  EXPECT_EQ(factory.p->CreateObject(nullptr, ""), analytics::F_INVALID_ARGS);
  EXPECT_EQ(DeinitializeSessionManager(), analytics::A_OK);
}

TEST(SessionManagerTest, ConcurrentFirstCallsOfTheSingleSessionFactoryShareOneSession) {
  for (int round = 0; round < 20; ++round) {
    analytics::AutoRef<SingleSessionFactory> factory(new SingleSessionFactory());
    std::vector<analytics::Interface*> objects(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& object : objects) {
      threads.emplace_back([&factory, &object] { factory->CreateObject(&object, ""); });
    }
    for (auto& thread : threads) {
      thread.join();
    }
    for (auto* object : objects) {
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object, objects[0]);
    }
    for (auto* object : objects) {
      object->Release();
    }
  }
}

TEST(SessionManagerTest, MultiSessionFactoryMakesIndependentSessions) {
  analytics::AutoRef<Factory> factory(new Factory());
  analytics::Interface* a = nullptr;
  analytics::Interface* b = nullptr;
  ASSERT_EQ(factory->CreateObject(&a, ""), analytics::A_OK);
  ASSERT_EQ(factory->CreateObject(&b, "ignored"), analytics::A_OK);
  EXPECT_NE(a, b);
  a->Release();
  b->Release();
}

// The mode is fixed when the library loads: a process of its own, with
// settings allowing two sessions, runs the check below.
TEST(SessionManagerTest, TwoSessionSettingsGiveANewSessionEveryTime) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("ANALYTICS_INI", TEST_INI_TWO_SESSIONS, 1);
    setenv("SCENA_SESSIONS_CHILD", "1", 1);
    execl("/proc/self/exe", "scena-sessions-tests",
          "--gtest_filter=SessionManagerTest.TwoSessionsInChild", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SessionManagerTest, TwoSessionsInChild) {
  if (std::getenv("SCENA_SESSIONS_CHILD") == nullptr) {
    GTEST_SKIP() << "run by TwoSessionSettingsGiveANewSessionEveryTime";
  }
  Held<analytics::ISession> first, second;
  ASSERT_EQ(CreateSession(&first.p), analytics::A_OK);
  ASSERT_EQ(CreateSession(&second.p), analytics::A_OK);
  EXPECT_NE(first.p, second.p);
  EXPECT_EQ(DeinitializeSessionManager(), analytics::A_OK);
}

}  // namespace
}  // namespace sessionmanager
