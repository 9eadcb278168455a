#include "castrel/events/GenaDeliveryWorkers.h"

#include <utility>

#include "castrel/events/GenaServer.h"
#include "tavik/core/Logger.h"

namespace castrel::events {

GenaDeliveryWorkers::GenaDeliveryWorkers(std::size_t threads, std::size_t max_pending, Send send)
    : max_pending_(max_pending), send_(std::move(send)) {
  for (std::size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this] { Work(); });
}

GenaDeliveryWorkers::~GenaDeliveryWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_)
    thread.join();
}

void GenaDeliveryWorkers::Post(GenaDelivery delivery) {
  const std::string sid = delivery.headers["SID"];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& waiting = pending_[sid];
    if (waiting.size() >= max_pending_) {
      tavik::core::Logger::GetLogger("SubscriptionManager")
          ->Warning("NOTIFY backlog of %s full, dropping its oldest message", sid.c_str());
      waiting.pop_front();
    }
    // A SID is ready when it has waiting messages and none is being sent.
    if (waiting.empty() && !sending_.count(sid))
      ready_.push_back(sid);
    waiting.push_back(std::move(delivery));
  }
  changed_.notify_all();
}

void GenaDeliveryWorkers::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || (ready_.empty() && sending_.empty()); });
}

void GenaDeliveryWorkers::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (stopping_)
      return;
    const std::string sid = std::move(ready_.front());
    ready_.pop_front();
    auto it = pending_.find(sid);
    GenaDelivery next = std::move(it->second.front());
    it->second.pop_front();
    sending_.insert(sid);
    lock.unlock();
    try {
      send_(next);
    } catch (...) {
      // Sending logs its own failures.
    }
    lock.lock();
    sending_.erase(sid);
    it = pending_.find(sid);
    if (it->second.empty())
      pending_.erase(it);
    else
      ready_.push_back(sid);
    changed_.notify_all();
  }
}

}  // namespace castrel::events
