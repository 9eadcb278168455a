#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavik/core/IMemoryHandle.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/osa/Exception.h"

namespace tavik::pemberk::testing {

// The text of the framework exception `action` throws, or "(nothing thrown)".
template <typename F>
std::string ExceptionText(F&& action) {
  try {
    action();
  } catch (const tavik::osa::Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Heap memory that counts its handle's destructions; the length may be made
// to throw, as a handle whose backing store has gone would.
class CountingHandle : public core::IMemoryHandle {
 public:
  CountingHandle(std::uint32_t length, std::atomic<int>* destroyed, bool length_throws = false)
      : bytes_(length), destroyed_(destroyed), length_throws_(length_throws) {}
  ~CountingHandle() override { ++*destroyed_; }

  bool IsAddressable() const override { return true; }
  const unsigned char* GetPtr() const override { return bytes_.data(); }
  unsigned char* GetWritablePtr() override { return bytes_.data(); }
  std::uint32_t GetLength() const override {
    if (length_throws_) {
      throw osa::Exception("length unavailable");
    }
    return static_cast<std::uint32_t>(bytes_.size());
  }
  void Realloc(unsigned) override { throw osa::Exception("fixed"); }

 private:
  std::vector<unsigned char> bytes_;
  std::atomic<int>* destroyed_;
  bool length_throws_;
};

// Captures every logger's lines at all levels while it lives.
class LogCapture {
 public:
  LogCapture() {
    core::Logger::SetLevelDefault(core::Logger::kTrace, true);
    core::Logger::AddAppender(&memory_, false);
  }
  ~LogCapture() { core::Logger::RemoveAppender(&memory_); }

  bool Contains(const std::string& text) const { return Count(text) > 0; }
  // The number of lines holding `text`.
  int Count(const std::string& text) const {
    int count = 0;
    for (int i = 0; i < memory_.GetMessageCount(); ++i) {
      if (memory_.GetMessage(i).find(text) != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

 private:
  core::MemoryAppender memory_;
};

}  // namespace tavik::pemberk::testing
