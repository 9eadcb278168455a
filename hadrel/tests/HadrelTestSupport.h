#pragma once

// Test support for the event monitor: a log recorder, a settable clock, a
// recording handler and a temporary directory.

#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/core/ILogAppender.h"
#include "tavik/core/Logger.h"
#include "tavik/hadrel/Clock.h"
#include "tavik/hadrel/Event.h"
#include "tavik/hadrel/EventHandler.h"

namespace tavik::hadrel::testing {

// Like the daemon, test programs catch SIGALRM without action: sources send
// it to their threads to interrupt a wait.
inline const bool kSigalrmCaught = [] {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  return true;
}();

struct LogLine {
  tavik::core::Logger::LogLevel level;
  std::string text;
};

// Records every line of the process's loggers, all levels, while it exists.
class LogRecorder : public tavik::core::ILogAppender {
 public:
  LogRecorder() {
    tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kTrace, true);
    tavik::core::Logger::AddAppender(this, false);
  }
  ~LogRecorder() override { tavik::core::Logger::RemoveAppender(this); }

  void AppendV(tavik::core::Logger::LogLevel level, const char* /*thread_name*/,
               const char* /*logger_name*/, const char* format, va_list args) const override
      __attribute__((format(printf, 5, 0))) {
    char buffer[8192];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, buffer});
  }

  std::vector<LogLine> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The texts of the lines at exactly that level.
  std::vector<std::string> At(tavik::core::Logger::LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& line : Lines()) {
      if (line.level == level) {
        out.push_back(line.text);
      }
    }
    return out;
  }
  bool Contains(const std::string& text) const {
    for (const auto& line : Lines()) {
      if (line.text.find(text) != std::string::npos) {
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
  mutable std::mutex mutex_;
  mutable std::vector<LogLine> lines_;
};

// The clock of events and filters, set to a local time in the zone TZ names.
class TestClock {
 public:
  TestClock() { Clock::SetForTesting(&Now); }
  ~TestClock() { Clock::SetForTesting(nullptr); }

  static void Set(std::time_t t) { now_ = t; }
  // year, month 1-12, day, hour, minute, second in the current zone.
  static void SetLocal(int year, int month, int day, int hour, int minute, int second = 0) {
    tzset();
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    now_ = mktime(&local);
  }

 private:
  static std::time_t Now() { return now_.load(); }
  static inline std::atomic<std::time_t> now_{0};
};

// Sets TZ for its lifetime.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = getenv("TZ")) {
      old_ = old;
      had_ = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

// A handler that records the events it receives (copies), and may throw.
class RecordingHandler : public EventHandler {
 public:
  explicit RecordingHandler(std::string name = "", bool configured = true)
      : name_(std::move(name)), configured_(configured) {}

  bool IsConfigured() const override { return configured_; }
  void PerformAction(Event& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({event.Describe(), event.GetData()});
    if (order_ != nullptr) {
      order_->push_back(name_);
    }
    changed_.notify_all();
  }

  struct Received {
    std::string description;
    Event::Data data;
  };
  std::vector<Received> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits until `count` events have arrived.
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  }
  void RecordOrderIn(std::vector<std::string>* order) { order_ = order; }

 private:
  std::string name_;
  bool configured_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> events_;
  std::vector<std::string>* order_ = nullptr;
};

// A fresh directory under the system's temporary directory.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hadrel-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp");
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace tavik::hadrel::testing
