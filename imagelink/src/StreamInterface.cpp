// The stream interfaces: what the exchange thread lends waits in a stream's
// queue for its one consumer; a record given back goes to the owner through
// the hook its construction set (g_give_back).

#include <chrono>

#include "Internal.h"
#include "imagelink/image_exchange.h"
#include "imagelink/video_settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace imagelink;

}  // namespace

StreamInterface::StreamInterface(unsigned int stream, ImageLink* owner)
    : index_(stream), owner_(owner) {}

StreamInterface::~StreamInterface() = default;

int StreamInterface::sendBuffer(const _image_buffer* record) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(*record);
  }
  condition_.notify_one();
  return 0;
}

int StreamInterface::rcvBuffer(_image_buffer* record, unsigned int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (queue_.empty()) {
    if (condition_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty()) {
      if (timeout_ms == 0 || timed_out_)
        return -1;
      timed_out_ = true;
      Log(4, "strm rcvBuffer timeout idx = %d count = %d", index_, get_check_out_count());
      return -1;
    }
  }
  *record = queue_.front();
  queue_.pop_front();
  if (timed_out_) {
    Log(4, "Recovered from strm rcvBuffer timeout idx = %d count = %d", index_,
        get_check_out_count());
    timed_out_ = false;
  }
  return 0;
}

std::size_t StreamInterface::queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

int StreamInterface::returnBuffer(const _image_buffer* record) {
  if (owner_ == nullptr || g_give_back == nullptr)
    return -1;
  return g_give_back(owner_, index_, record);
}
