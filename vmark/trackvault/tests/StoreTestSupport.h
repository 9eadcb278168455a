#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/FileManager.h"

namespace vmark::trackvault::testing {

// A blob that owns a copy of `text`.
inline Blob Owned(const std::string& text) {
  std::vector<std::uint8_t> image(4 + text.size());
  const std::uint32_t n = static_cast<std::uint32_t>(text.size());
  std::memcpy(image.data(), &n, 4);
  std::memcpy(image.data() + 4, text.data(), text.size());
  Blob b;
  b.read(image.data());
  return b;
}

inline std::string Text(const Blob& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

inline std::string ReadText(const FileManager& fm, unsigned chunk) {
  Blob b;
  fm.read(chunk, b);
  return Text(b);
}

// A text of `n` bytes that names `tag`, so that a mix-up shows.
inline std::string Payload(const std::string& tag, std::size_t n) {
  std::string s = tag + ":";
  while (s.size() < n)
    s += tag;
  s.resize(n);
  return s;
}

// A gate that a thread waits at until opened, with a deadline for the test's
// own waits.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
  }
  void WaitOpen() {
    std::unique_lock<std::mutex> l(m_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(l, [this] { return open_; });
    --waiting_;
  }
  bool WaitForWaiter(std::chrono::seconds deadline = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, deadline, [this] { return waiting_ > 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

}  // namespace vmark::trackvault::testing
