#pragma once

// Lines that named loggers wrote while the recorder lived.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/core/ILogAppender.h"
#include "tavik/core/Logger.h"

namespace tavik::pemberk::test {

class LogRecorder : public core::ILogAppender {
 public:
  explicit LogRecorder(std::vector<std::string> loggers) : loggers_(std::move(loggers)) {
    for (const auto& name : loggers_) {
      core::Logger::GetLogger(name)->SetLevel(core::Logger::kTrace);
    }
    core::Logger::AddAppender(this, false);
  }
  ~LogRecorder() override { core::Logger::RemoveAppender(this); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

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
    int n = 0;
    for (const auto& l : Lines()) {
      n += l == line ? 1 : 0;
    }
    return n;
  }
  bool Contains(const std::string& part) const {
    for (const auto& l : Lines()) {
      if (l.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  std::vector<std::string> loggers_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> lines_;
};

}  // namespace tavik::pemberk::test
