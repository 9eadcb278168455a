#include "tavik/osa/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "tavik/osa/Exception.h"

// The framework's logger is part of the library when the core module is built
// with it; thread diagnostics are then checked through it.
#if __has_include("tavik/core/Logger.h")
#include "tavik/core/FileAppender.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#define TAVIK_TEST_WITH_LOGGER 1
#endif

namespace tavik::osa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class FnRunnable : public Runnable {
 public:
  explicit FnRunnable(std::function<void()> body) : body_(std::move(body)) {}
  void Run() override { body_(); }
  void Stop() override {}

 private:
  std::function<void()> body_;
};

std::string Comm(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

using test_support::ThrownText;

// Whether this process may create real-time threads here.
bool RealTimeAllowed() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_RR);
  sched_param p{};
  p.sched_priority = sched_get_priority_min(SCHED_RR);
  pthread_attr_setschedparam(&attr, &p);
  pthread_t t;
  const int rc = pthread_create(
      &t, &attr, [](void*) -> void* { return nullptr; }, nullptr);
  pthread_attr_destroy(&attr);
  if (rc == 0) {
    pthread_join(t, nullptr);
  }
  return rc == 0;
}

TEST(ThreadTest, HeldUntilRunAndRunsOnce) {
  std::promise<void> entered;
  FnRunnable body([&] { entered.set_value(); });
  Thread thread("held", &body, 0, 0);
  auto entered_future = entered.get_future();
  EXPECT_EQ(entered_future.wait_for(milliseconds(200)), std::future_status::timeout);

  thread.Run();
  EXPECT_EQ(entered_future.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(ThrownText<Exception>([&] { thread.Run(); }), "Invalid Thread Context");
  thread.Join();
}

TEST(ThreadTest, RunFromAnotherThreadLeavesThreadHeld) {
  std::atomic<bool> entered{false};
  FnRunnable body([&] { entered = true; });
  Thread thread("gate", &body, 0, 0);
  const std::string message = std::async(std::launch::async, [&] {
                                return ThrownText<LockException>([&] { thread.Run(); });
                              }).get();
  EXPECT_EQ(message, "Thread does not own lock");
  EXPECT_FALSE(entered);
  thread.Run();  // the owner still can
  thread.Join();
  EXPECT_TRUE(entered);
}

TEST(ThreadTest, StackSizeIsRoundedAndExtended) {
  const struct {
    unsigned requested;
    unsigned kept;
  } kCases[] = {
      {0, 65536}, {32768, 65536}, {65535, 65536}, {65536, 65536}, {65537, 69632}, {200000, 200704},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.requested);
    std::size_t stack = 0;
    std::size_t guard = 0;
    FnRunnable body([&] {
      pthread_attr_t attr;
      ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_getguardsize(&attr, &guard);
      pthread_attr_destroy(&attr);
    });
    Thread thread("stack", &body, c.requested, 0);
    EXPECT_EQ(thread.GetStackSize(), c.kept);
    EXPECT_EQ(thread.GetMinStackSize(), 65536u);
    thread.Run();
    thread.Join();
    EXPECT_EQ(stack, std::size_t{c.kept} + 131072);
    EXPECT_EQ(guard, 131072u);
  }
}

TEST(ThreadTest, KernelSeesFirstFifteenBytesOfName) {
  const struct {
    const char* name;
    const char* comm;
  } kCases[] = {
      {"short", "short"},
      {"exactly15chars_", "exactly15chars_"},
      {"a-much-longer-thread-name", "a-much-longer-t"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string comm;
    std::string registered;
    FnRunnable body([&] {
      comm = Comm(gettid());
      registered = Thread::CurrentThread::ThreadPtr()->GetName();
    });
    Thread thread(c.name, &body, 0, 0);
    thread.Run();
    thread.Join();
    EXPECT_EQ(comm, c.comm);
    EXPECT_EQ(registered, c.name);
    EXPECT_EQ(thread.GetName(), c.name);
  }
}

TEST(ThreadTest, RegistryKnowsFrameworkThreadsOnly) {
  // The test runner's main thread loaded the framework.
  Thread* main_thread = Thread::CurrentThread::ThreadPtr();
  ASSERT_NE(main_thread, nullptr);
  EXPECT_EQ(main_thread->GetName(), "TAVIK");
  EXPECT_STREQ(Thread::kMainThreadName, "TAVIK");
  EXPECT_TRUE(pthread_equal(main_thread->GetID(), pthread_self()));
  EXPECT_EQ(ThrownText<Exception>([&] { main_thread->Run(); }), "Invalid Thread Context");

  EXPECT_EQ(std::async(std::launch::async, [] { return Thread::CurrentThread::ThreadPtr(); }).get(),
            nullptr);

  Thread* seen = nullptr;
  Thread* current = nullptr;
  FnRunnable body([&] {
    seen = Thread::CurrentThread::ThreadPtr();
    current = body.GetCurrentThread();
  });
  {
    Thread thread("registered", &body, 0, 0);
    thread.Run();
    thread.Join();
    EXPECT_EQ(seen, &thread);
    EXPECT_EQ(current, &thread);
  }
  EXPECT_EQ(body.GetCurrentThread(), nullptr);
  FnRunnable copy(body);
  EXPECT_EQ(copy.GetCurrentThread(), nullptr);
}

// POSIX reuses identifiers of joined threads: destroying an old Thread must
// not take a newer thread's entry out of the registry.
TEST(ThreadTest, DestroyingOldThreadKeepsNewerEntry) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    FnRunnable first_body([] {});
    auto first = std::make_unique<Thread>("first", &first_body, 0, 0);
    first->Run();
    first->Join();

    Thread* seen = nullptr;
    std::string comm;
    FnRunnable second_body([&] {
      seen = Thread::CurrentThread::ThreadPtr();
      comm = Comm(gettid());
    });
    Thread second("second", &second_body, 0, 0);
    first.reset();
    second.Run();
    second.Join();
    EXPECT_EQ(seen, &second);
    EXPECT_EQ(comm, "second");
  }
}

TEST(ThreadTest, NormalPriorityIsNiceValueSetBeforeBody) {
  const struct {
    signed char priority;
    int nice;
  } kCases[] = {{0, 0}, {10, 10}, {19, 19}};
  const int base = getpriority(PRIO_PROCESS, 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.priority));
    if (c.nice < base && geteuid() != 0) {
      continue;  // lowering the nice value needs privileges
    }
    int nice = -100;
    int policy = -1;
    signed char reported = -100;
    signed char via_thread = -100;
    std::string other_message;
    Thread* self = nullptr;
    FnRunnable body([&] {
      nice = getpriority(PRIO_PROCESS, 0);
      sched_param param{};
      pthread_getschedparam(pthread_self(), &policy, &param);
      reported = Thread::CurrentThread::GetPriority();
      self = Thread::CurrentThread::ThreadPtr();
      via_thread = self->GetPriority();
    });
    Thread thread("nice", &body, 0, c.priority);
    thread.Run();
    thread.Join();
    EXPECT_EQ(nice, c.nice);
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(reported, c.nice);
    EXPECT_EQ(via_thread, c.nice);
  }
}

TEST(ThreadTest, PriorityOfAnotherNormalThreadCannotBeRead) {
  std::promise<void> release;
  auto released = release.get_future().share();
  FnRunnable body([&] { released.wait(); });
  Thread thread("other", &body, 0, 5);
  thread.Run();
  EXPECT_EQ(ThrownText<Exception>([&] { thread.GetPriority(); }),
            "Can't get priority from a different (SCHED_OTHER) thread");
  release.set_value();
  thread.Join();
}

TEST(ThreadTest, CurrentThreadSetsOwnNiceValue) {
  int result = -1;
  signed char after = 0;
  FnRunnable body([&] {
    result = Thread::CurrentThread::SetPriority(17);
    after = Thread::CurrentThread::GetPriority();
  });
  Thread thread("setnice", &body, 0, 0);
  thread.Run();
  thread.Join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(after, 17);
}

TEST(ThreadTest, RealTimePrioritiesMapOntoRoundRobinRange) {
  if (!RealTimeAllowed()) {
    GTEST_SKIP() << "real-time scheduling not permitted here";
  }
  const int min = sched_get_priority_min(SCHED_RR);
  const int max = sched_get_priority_max(SCHED_RR);
  const struct {
    signed char priority;
    int rt;
  } kCases[] = {
      {-21, min},
      {-119, max},
      {-70, min + ((-21 + 70) * (max - min)) / 98},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.priority));
    int policy = -1;
    int rt = -1;
    std::promise<void> release;
    std::promise<void> ready;
    auto released = release.get_future().share();
    FnRunnable body([&] {
      sched_param param{};
      pthread_getschedparam(pthread_self(), &policy, &param);
      rt = param.sched_priority;
      ready.set_value();
      released.wait();
    });
    Thread thread("rt", &body, 0, c.priority);
    thread.Run();
    ready.get_future().wait();
    EXPECT_EQ(policy, SCHED_RR);
    EXPECT_EQ(rt, c.rt);
    // Readable from another thread under the real-time scheduler.
    EXPECT_EQ(thread.GetPriority(), c.priority);

    // Back to the normal scheduler from outside: the policy changes, the
    // nice value cannot.
    thread.SetPriority(5);
    sched_param param{};
    int new_policy = -1;
    pthread_getschedparam(thread.GetID(), &new_policy, &param);
    EXPECT_EQ(new_policy, SCHED_OTHER);
    release.set_value();
    thread.Join();
  }
}

TEST(ThreadTest, JoinReturnsForEndedThreadAndAgain) {
  std::promise<void> done;
  FnRunnable body([&] { done.set_value(); });
  Thread thread("join", &body, 0, 0);
  thread.Run();
  done.get_future().wait();
  thread.Join();
  thread.Join();
  // The identifier of a joined thread is no longer signalled.
  EXPECT_EQ(ThrownText<Exception>([&] { thread.Signal(SIGUSR2); }), "invalid pid");
}

TEST(ThreadTest, SignalRejectsBadNumber) {
  std::promise<void> release;
  auto released = release.get_future().share();
  FnRunnable body([&] { released.wait(); });
  Thread thread("sig", &body, 0, 0);
  thread.Run();
  EXPECT_EQ(ThrownText<Exception>([&] { thread.Signal(12345); }), "invalid signal");
  release.set_value();
  thread.Join();
}

extern "C" void IgnoreSignal(int) {}

TEST(ThreadTest, SleepInterruptedBySignalThrowsSignalTwo) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART: the sleep is interrupted
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

  std::promise<std::string> result;
  FnRunnable body([&] {
    const auto start = std::chrono::steady_clock::now();
    Thread::CurrentThread::Sleep(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(5));
    try {
      Thread::CurrentThread::Sleep(120000);
      result.set_value("(slept)");
    } catch (const Signal& e) {
      result.set_value(std::to_string(e.GetSignal()) + " " + e.what());
    }
  });
  Thread thread("sleeper", &body, 0, 0);
  thread.Run();
  auto future = result.get_future();
  // The signal may arrive before the sleep starts; repeat until it lands.
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (future.wait_for(milliseconds(20)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    thread.Signal(SIGUSR2);
  }
  ASSERT_EQ(future.wait_for(seconds(0)), std::future_status::ready);
  EXPECT_EQ(future.get(), "2 signal: 2");
  thread.Join();
  sigaction(SIGUSR2, &previous, nullptr);
}

TEST(ThreadTest, MicroSleepWaitsAtLeastTheTime) {
  const auto start = std::chrono::steady_clock::now();
  Thread::CurrentThread::MicroSleep(20000);
  Thread::CurrentThread::Yield();
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(20));
}

// Lets the framework's log lines reach standard error (where a build without
// the logger writes them anyway).
void SendLogToStderr() {
#ifdef TAVIK_TEST_WITH_LOGGER
  core::Logger::AddAppender(new core::FileAppender(stderr, false), true);
#endif
}

TEST(ThreadDeathTest, ExceptionFromBodyIsLoggedAndEndsProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SendLogToStderr();
        FnRunnable body([] { throw std::runtime_error("body failed badly"); });
        Thread thread("thrower", &body, 0, 0);
        thread.Run();
        thread.Join();
      },
      "\\(thrower\\) +TAVIK \\[ERROR\\] :: Unhandled exception from thread entry point: body "
      "failed badly");
}

#ifdef TAVIK_TEST_WITH_LOGGER
TEST(ThreadTest, SettingNiceValueOfAnotherThreadIsLogged) {
  core::Logger* logger = core::Logger::GetLogger(Thread::kMainThreadName);
  const core::Logger::LogLevel old_level = logger->GetLevel();
  logger->SetLevel(core::Logger::kDebug);
  core::MemoryAppender appender;
  core::Logger::AddAppender(&appender, false);

  std::promise<void> release;
  auto released = release.get_future().share();
  int nice_inside = -100;
  FnRunnable body([&] {
    released.wait();
    nice_inside = getpriority(PRIO_PROCESS, 0);
  });
  Thread thread("target", &body, 0, 3);
  thread.Run();
  thread.SetPriority(5);
  release.set_value();
  thread.Join();

  core::Logger::RemoveAppender(&appender);
  logger->SetLevel(old_level);
  EXPECT_EQ(nice_inside, 3);
  ASSERT_EQ(appender.GetMessageCount(), 1);
  EXPECT_EQ(appender.GetMessage(0), "Can't set priority from a different (SCHED_OTHER) thread");
}
#endif

}  // namespace
}  // namespace tavik::osa
