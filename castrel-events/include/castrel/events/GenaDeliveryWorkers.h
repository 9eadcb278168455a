#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace castrel::events {

struct GenaDelivery;

// Sends the NOTIFYs of the subscriptions on a few threads of their own: those
// of one subscription (one SID) one at a time in the order given, those of
// different subscriptions side by side, so that a subscriber that is slow or
// unreachable holds up its own messages only. Each subscription keeps at most
// `max_pending` waiting messages; beyond that its oldest is dropped with a
// WARNING.
//
// Post and WaitIdle may be called from any thread.
class GenaDeliveryWorkers {
 public:
  using Send = std::function<void(const GenaDelivery&)>;

  GenaDeliveryWorkers(std::size_t threads, std::size_t max_pending, Send send);
  // Ends the threads after the messages being sent; the waiting ones are
  // dropped.
  ~GenaDeliveryWorkers();
  GenaDeliveryWorkers(const GenaDeliveryWorkers&) = delete;
  GenaDeliveryWorkers& operator=(const GenaDeliveryWorkers&) = delete;

  void Post(GenaDelivery delivery);
  // Waits until nothing waits and nothing is being sent.
  void WaitIdle();

 private:
  void Work();

  const std::size_t max_pending_;
  const Send send_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the waiting messages by SID, the SIDs being sent, and
  // the SIDs in the order their first waiting message came.
  std::map<std::string, std::deque<GenaDelivery>> pending_;
  std::set<std::string> sending_;
  std::deque<std::string> ready_;
  bool stopping_ = false;  // Guarded by mutex_.
  std::vector<std::thread> threads_;
};

}  // namespace castrel::events
