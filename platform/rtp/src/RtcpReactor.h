#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vmark::rtp {

// The one thread of the process that reads the RTCP sockets of every sender.
// Shared by the senders: the first one starts it, the last one stops it.
//
// Thread-safe. Callbacks run on the reactor's thread, one at a time.
class RtcpReactor {
 public:
  // Called when the descriptor is readable.
  using Callback = std::function<void(int fd)>;

  static std::shared_ptr<RtcpReactor> Get();

  RtcpReactor();
  ~RtcpReactor();
  RtcpReactor(const RtcpReactor&) = delete;
  RtcpReactor& operator=(const RtcpReactor&) = delete;

  // Watches a descriptor; returns the registration's id. Throws
  // std::system_error when the descriptor cannot be watched.
  std::uint64_t Add(int fd, Callback callback);
  // Stops watching. Once it returns no callback of the registration runs,
  // unless called from a callback itself.
  void Remove(std::uint64_t id);

 private:
  void Run();

  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::map<std::uint64_t, std::pair<int, Callback>> callbacks_;  // Guarded by mutex_.
  std::uint64_t next_id_ = 1;                                    // Guarded by mutex_.
  // Held while a callback runs, so Remove can wait for it.
  std::mutex dispatch_mutex_;
  std::thread thread_;
};

}  // namespace vmark::rtp
