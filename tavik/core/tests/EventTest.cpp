#include "tavik/core/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavik::core {
namespace {

using Log = std::vector<std::string>;

// A subscriber object whose members append their name to a shared log.
class Subscriber {
 public:
  Subscriber(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  void OnFire() { log_->push_back(name_); }
  void OnOther() { log_->push_back(name_ + "'"); }
  void OnValue(const int& v) { log_->push_back(name_ + std::to_string(v)); }
  void OnPair(int a, const std::string& b) { log_->push_back(name_ + std::to_string(a) + b); }
  void Throw() {
    log_->push_back(name_);
    throw std::runtime_error("subscriber failed");
  }

 private:
  std::string name_;
  Log* log_;
};

// A delegate that runs a function, matches a chosen target and counts its
// deletions, so tests see when the event deletes it.
class ProbeDelegate : public IVoidDelegate0 {
 public:
  ProbeDelegate(void* target, std::function<void()> body, int* deletions)
      : target_(target), body_(std::move(body)), deletions_(deletions) {}
  ~ProbeDelegate() override { ++*deletions_; }
  bool Matches(void* target) const override { return target == target_; }
  void Call() override {
    alive_ = true;
    body_();
    // Touches the delegate after the body ran: a delegate deleted by its own
    // body would be read after being freed here.
    EXPECT_TRUE(alive_);
  }

 private:
  void* target_;
  std::function<void()> body_;
  int* deletions_;
  volatile bool alive_ = false;
};

TEST(EventTest, FiresSubscribersInOrderOfSubscription) {
  Log log;
  Subscriber a("a", &log);
  Subscriber b("b", &log);
  Event0 event;
  event.FireEvent();
  EXPECT_TRUE(log.empty());

  event.AddDelegate(CreateDelegate(&a, &Subscriber::OnFire));
  event.AddDelegate(CreateDelegate(&b, &Subscriber::OnFire));
  event.AddDelegate(CreateDelegate(&a, &Subscriber::OnFire));
  event.FireEvent();
  EXPECT_EQ(log, (Log{"a", "b", "a"}));
}

TEST(EventTest, PassesTheArgumentsToEverySubscriber) {
  Log log;
  Subscriber a("a", &log);
  Subscriber b("b", &log);
  Event1<int> one;
  one.AddDelegate(CreateDelegate(&a, &Subscriber::OnValue));
  one.AddDelegate(CreateDelegate(&b, &Subscriber::OnValue));
  one.FireEvent(5);
  Event2<int, std::string> two;
  two.AddDelegate(CreateDelegate(&a, &Subscriber::OnPair));
  two.FireEvent(1, "x");
  EXPECT_EQ(log, (Log{"a5", "b5", "a1x"}));
}

TEST(EventTest, RemoveDelegateDeletesEveryDelegateOfTheTargetAndKeepsTheRest) {
  Log log;
  int deletions = 0;
  int x = 0;
  int y = 0;
  Event0 event;
  event.AddDelegate(new ProbeDelegate(
      &x, [&] { log.push_back("x1"); }, &deletions));
  event.AddDelegate(new ProbeDelegate(
      &y, [&] { log.push_back("y1"); }, &deletions));
  event.AddDelegate(new ProbeDelegate(
      &x, [&] { log.push_back("x2"); }, &deletions));
  event.AddDelegate(new ProbeDelegate(
      &y, [&] { log.push_back("y2"); }, &deletions));

  event.RemoveDelegate(&x);
  EXPECT_EQ(deletions, 2);
  event.FireEvent();
  EXPECT_EQ(log, (Log{"y1", "y2"}));

  int unknown = 0;
  event.RemoveDelegate(&unknown);
  event.RemoveDelegate(&x);
  event.RemoveDelegate(nullptr);
  EXPECT_EQ(deletions, 2);
  log.clear();
  event.FireEvent();
  EXPECT_EQ(log, (Log{"y1", "y2"}));
}

TEST(EventTest, ThrowingSubscriberEndsTheFiringAndLeavesTheListIntact) {
  Log log;
  Subscriber a("a", &log);
  Subscriber b("b", &log);
  Subscriber c("c", &log);
  Event0 event;
  event.AddDelegate(CreateDelegate(&a, &Subscriber::OnFire));
  event.AddDelegate(CreateDelegate(&b, &Subscriber::Throw));
  event.AddDelegate(CreateDelegate(&c, &Subscriber::OnFire));

  EXPECT_THROW(event.FireEvent(), std::runtime_error);
  EXPECT_EQ(log, (Log{"a", "b"}));
  log.clear();
  EXPECT_THROW(event.FireEvent(), std::runtime_error);
  EXPECT_EQ(log, (Log{"a", "b"}));

  // The lock was released: another thread can still subscribe.
  std::thread([&] { event.RemoveDelegate(&b); }).join();
  log.clear();
  event.FireEvent();
  EXPECT_EQ(log, (Log{"a", "c"}));
}

TEST(EventTest, DelegateAddedDuringFiringIsCalledAtTheEndOfThatFiring) {
  Log log;
  int deletions = 0;
  int owner = 0;
  Subscriber late("late", &log);
  Event0 event;
  bool added = false;
  event.AddDelegate(new ProbeDelegate(
      &owner,
      [&] {
        log.push_back("adder");
        if (!added) {
          added = true;
          event.AddDelegate(CreateDelegate(&late, &Subscriber::OnFire));
        }
      },
      &deletions));
  Subscriber b("b", &log);
  event.AddDelegate(CreateDelegate(&b, &Subscriber::OnFire));
  event.FireEvent();
  EXPECT_EQ(log, (Log{"adder", "b", "late"}));
}

TEST(EventTest, SubscriberRemovedDuringFiringIsNotCalled) {
  Log log;
  int deletions = 0;
  int remover = 0;
  Subscriber victim("victim", &log);
  Subscriber other("other", &log);
  Event0 event;
  event.AddDelegate(new ProbeDelegate(
      &remover,
      [&] {
        log.push_back("remover");
        event.RemoveDelegate(&victim);
      },
      &deletions));
  event.AddDelegate(CreateDelegate(&victim, &Subscriber::OnFire));
  event.AddDelegate(CreateDelegate(&other, &Subscriber::OnFire));
  event.FireEvent();
  EXPECT_EQ(log, (Log{"remover", "other"}));
  log.clear();
  event.FireEvent();
  EXPECT_EQ(log, (Log{"remover", "other"}));
}

TEST(EventTest, SubscriberMayRemoveItselfWhileBeingCalled) {
  Log log;
  int deletions = 0;
  int self = 0;
  Subscriber other("other", &log);
  Event0 event;
  event.AddDelegate(new ProbeDelegate(
      &self,
      [&] {
        log.push_back("self");
        event.RemoveDelegate(&self);
        // The delegate that is running is not deleted under its own feet.
        EXPECT_EQ(deletions, 0);
      },
      &deletions));
  event.AddDelegate(CreateDelegate(&other, &Subscriber::OnFire));
  event.FireEvent();
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(log, (Log{"self", "other"}));
  log.clear();
  event.FireEvent();
  EXPECT_EQ(log, (Log{"other"}));
}

TEST(EventTest, SelfRemovalInsideANestedFiringIsDeferredToTheOutermost) {
  Log log;
  int deletions = 0;
  int self = 0;
  int depth = 0;
  Event0 event;
  event.AddDelegate(new ProbeDelegate(
      &self,
      [&] {
        ++depth;
        log.push_back("self" + std::to_string(depth));
        if (depth == 1) {
          event.FireEvent();
        } else {
          event.RemoveDelegate(&self);
        }
        EXPECT_EQ(deletions, 0);
      },
      &deletions));
  event.FireEvent();
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(log, (Log{"self1", "self2"}));
}

TEST(EventTest, NestedFiringCompletesBeforeTheOuterOneGoesOn) {
  Log log;
  int deletions = 0;
  int owner = 0;
  Subscriber last("last", &log);
  Event0 event;
  bool nested = false;
  event.AddDelegate(new ProbeDelegate(
      &owner,
      [&] {
        log.push_back("first");
        if (!nested) {
          nested = true;
          event.FireEvent();
        }
      },
      &deletions));
  event.AddDelegate(CreateDelegate(&last, &Subscriber::OnFire));
  event.FireEvent();
  EXPECT_EQ(log, (Log{"first", "first", "last", "last"}));
}

TEST(EventTest, EventForwardsToAnotherEventThroughItsFireEvent) {
  Log log;
  Subscriber a("a", &log);
  Subscriber b("b", &log);
  Event1<int> source;
  Event1<int> forwarded;
  forwarded.AddDelegate(CreateDelegate(&a, &Subscriber::OnValue));
  forwarded.AddDelegate(CreateDelegate(&b, &Subscriber::OnValue));
  source.AddDelegate(CreateDelegate(&forwarded, &Event1<int>::FireEvent));
  source.AddDelegate(CreateDelegate(&a, &Subscriber::OnValue));

  source.FireEvent(3);
  EXPECT_EQ(log, (Log{"a3", "b3", "a3"}));

  source.RemoveDelegate(&forwarded);
  log.clear();
  source.FireEvent(4);
  EXPECT_EQ(log, (Log{"a4"}));
}

TEST(EventTest, DestroyingTheEventDeletesItsDelegatesAndLeavesTheObjects) {
  Log log;
  int deletions = 0;
  int x = 0;
  Subscriber a("a", &log);
  {
    Event0 event;
    event.AddDelegate(new ProbeDelegate(
        &x, [] {}, &deletions));
    event.AddDelegate(new ProbeDelegate(
        &x, [] {}, &deletions));
    event.AddDelegate(CreateDelegate(&a, &Subscriber::OnFire));
  }
  EXPECT_EQ(deletions, 2);
  a.OnFire();
  EXPECT_EQ(log, (Log{"a"}));
}

TEST(EventTest, NullOrRepeatedDelegateIsIgnored) {
  int deletions = 0;
  int calls = 0;
  int x = 0;
  {
    Event0 event;
    event.AddDelegate(nullptr);
    auto* d = new ProbeDelegate(
        &x, [&] { ++calls; }, &deletions);
    event.AddDelegate(d);
    event.AddDelegate(d);
    event.FireEvent();
    EXPECT_EQ(calls, 1);
  }
  EXPECT_EQ(deletions, 1);
}

TEST(EventTest, RemoveFromAnotherThreadWaitsForTheRunningFiring) {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
  std::atomic<bool> call_finished{false};
  int deletions = 0;
  int target = 0;
  Event0 event;
  event.AddDelegate(new ProbeDelegate(
      &target,
      [&] {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        call_finished = true;
      },
      &deletions));

  std::thread firer([&] { event.FireEvent(); });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
  }
  std::atomic<bool> removed_before_call_ended{false};
  std::thread remover([&] {
    event.RemoveDelegate(&target);
    removed_before_call_ended = !call_finished;
  });
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  firer.join();
  remover.join();
  EXPECT_FALSE(removed_before_call_ended);
  EXPECT_EQ(deletions, 1);
}

TEST(EventTest, FiringsFromDifferentThreadsNeverOverlap) {
  Event1<int> event;
  struct Counter {
    void Enter(const int&) {
      if (inside.exchange(true)) {
        overlaps++;
      }
      ++calls;
      inside = false;
    }
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    int calls = 0;
  } counter;
  event.AddDelegate(CreateDelegate(&counter, &Counter::Enter));
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        event.FireEvent(i);
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(counter.overlaps, 0);
  EXPECT_EQ(counter.calls, 4 * kPerThread);
}

}  // namespace
}  // namespace tavik::core
