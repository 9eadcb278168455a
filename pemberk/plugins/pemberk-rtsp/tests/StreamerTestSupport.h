#pragma once

// Shared pieces of the streamer tests: pipeline buffers from bytes, a log
// recorder, and time stamps.

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/core/ILogAppender.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StandardHeapMemoryHandle.h"
#include "tavik/pemberk/Buffer.h"

namespace tavik::pemberk::test {

using Bytes = std::vector<unsigned char>;

// A pipeline buffer holding `bytes` with a format code and integer
// properties.
inline std::unique_ptr<Buffer> MakeBuffer(const Bytes& bytes, std::uint32_t fourcc,
                                          const std::map<std::string, int>& properties = {}) {
  auto* handle = core::StandardHeapMemoryHandle::Allocate(
      static_cast<unsigned>(bytes.empty() ? 1 : bytes.size()), true);
  auto buffer = std::make_unique<Buffer>(handle);
  if (!bytes.empty()) {
    std::copy(bytes.begin(), bytes.end(), buffer->GetDataForWrite());
    buffer->ReleaseWritablePtr();
  }
  buffer->Resize(static_cast<std::uint32_t>(bytes.size()));
  buffer->GetFormat().SetFormat(fourcc);
  for (const auto& [name, value] : properties) {
    buffer->GetFormat().Set(name.c_str(), value);
  }
  return buffer;
}

inline Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Keeps the lines of the loggers it watches, at every level. Thread-safe.
class LogRecorder : public core::ILogAppender {
 public:
  explicit LogRecorder(std::vector<std::string> loggers) : loggers_(std::move(loggers)) {
    for (const auto& name : loggers_) {
      core::Logger::GetLogger(name)->SetLevel(core::Logger::kTrace);
    }
    core::Logger::AddAppender(this, false);
  }
  ~LogRecorder() override { core::Logger::RemoveAppender(this); }

  void AppendV(core::Logger::LogLevel, const char*, const char* logger_name, const char* format,
               va_list args) const override {
    bool watched = false;
    for (const auto& name : loggers_) {
      watched = watched || name == logger_name;
    }
    if (!watched) {
      return;
    }
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int Count(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) {
      n += l == line ? 1 : 0;
    }
    return n;
  }

 private:
  std::vector<std::string> loggers_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> lines_;  // Guarded by mutex_.
};

inline timeval FrameTime(int i, int step_ms) {
  const long long us = 1700000000LL * 1000000 + static_cast<long long>(i) * step_ms * 1000;
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

}  // namespace tavik::pemberk::test
