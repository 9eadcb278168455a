#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tavik/core/CompositeAppender.h"
#include "tavik/core/FileAppender.h"
#include "tavik/core/ILogAppender.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/core/NullAppender.h"
#include "tavik/core/StderrAppender.h"
#include "tavik/core/StdoutAppender.h"
#include "tavik/core/SyslogAppender.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace tavik::core {
namespace {

const char* OrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

std::string SyslogIdent(const IniFile& ini, const std::string& group) {
  if (ini.HasValue(group, "log.syslog.ident")) {
    return ini.GetValue(group, "log.syslog.ident");
  }
  return group;
}

}  // namespace

ILogAppender::~ILogAppender() = default;

FileAppender::FileAppender(const char* path) : file_(nullptr), owns_(true) {
  file_ = path != nullptr ? std::fopen(path, "a") : nullptr;
  if (file_ == nullptr) {
    throw tavik::osa::Exception("Failed to open file " + std::string(OrEmpty(path)) + "for mode" +
                                "a");
  }
}

FileAppender::FileAppender(FILE* file, bool owns) : file_(file), owns_(owns) {
  if (file_ == nullptr) {
    throw tavik::osa::Exception(std::string("pFile") + " must not be NULL");
  }
}

FileAppender::~FileAppender() {
  if (owns_ && file_ != nullptr) {
    std::fclose(file_);
  }
}

void FileAppender::AppendV(Logger::LogLevel level, const char* thread_name, const char* logger_name,
                           const char* format, va_list args) const {
  // One lock of the stream for the whole line, so that direct users on
  // several threads do not get their lines mixed.
  flockfile(file_);
  std::fprintf(file_, "(%5s) %20s [%5s] :: ", OrEmpty(thread_name), OrEmpty(logger_name),
               Logger::GetLevelString(level));
  std::vfprintf(file_, format, args);
  std::fputc('\n', file_);
  std::fflush(file_);
  funlockfile(file_);
}

StdoutAppender::StdoutAppender() : FileAppender(stdout, false) {}
StdoutAppender::~StdoutAppender() = default;

StderrAppender::StderrAppender() : FileAppender(stderr, false) {}
StderrAppender::~StderrAppender() = default;

SyslogAppender::SyslogAppender(const IniFile& ini, const std::string& group)
    : ident_(SyslogIdent(ini, group)) {
  openlog(ident_.c_str(), LOG_CONS, LOG_DAEMON);
}

SyslogAppender::~SyslogAppender() {
  closelog();
}

int SyslogAppender::Priority(Logger::LogLevel level) {
  return level >= Logger::kFatal && level <= Logger::kInfo ? static_cast<int>(level) : LOG_DEBUG;
}

void SyslogAppender::FormatLine(char* line, Logger::LogLevel level, const char* thread_name,
                                const char* logger_name, const char* format, va_list args) {
  line[0] = '\0';
  const int prefix =
      std::snprintf(line, kLineSize, "(%5.5s) %20.20s [%5.5s] :: ", OrEmpty(thread_name),
                    OrEmpty(logger_name), Logger::GetLevelString(level));
  if (prefix < 0 || static_cast<std::size_t>(prefix) >= kLineSize) {
    return;
  }
  std::vsnprintf(line + prefix, kLineSize - static_cast<std::size_t>(prefix), format, args);
}

void SyslogAppender::AppendV(Logger::LogLevel level, const char* thread_name,
                             const char* logger_name, const char* format, va_list args) const {
  char line[kLineSize];
  FormatLine(line, level, thread_name, logger_name, format, args);
  syslog(LOG_DAEMON | Priority(level), "%s\n", line);
}

class MemoryAppender::Impl {
 public:
  // Threads append while a test reads or clears.
  std::mutex mutex;
  std::vector<std::string> messages;  // Guarded by mutex.
};

MemoryAppender::MemoryAppender() : impl_(std::make_unique<Impl>()) {}
MemoryAppender::~MemoryAppender() = default;

void MemoryAppender::AppendV(Logger::LogLevel /*level*/, const char* /*thread_name*/,
                             const char* /*logger_name*/, const char* format, va_list args) const {
  char message[1024];
  message[0] = '\0';
  std::vsnprintf(message, sizeof(message), format, args);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->messages.emplace_back(message);
}

std::string MemoryAppender::GetMessage(int index) const {
  if (index < 0) {
    throw std::out_of_range("MemoryAppender::GetMessage: index " + std::to_string(index));
  }
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->messages.at(static_cast<std::size_t>(index));
}

int MemoryAppender::GetMessageCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<int>(impl_->messages.size());
}

void MemoryAppender::Clear() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->messages.clear();
}

NullAppender::NullAppender() = default;
NullAppender::~NullAppender() = default;

void NullAppender::AppendV(Logger::LogLevel /*level*/, const char* /*thread_name*/,
                           const char* /*logger_name*/, const char* /*format*/,
                           va_list /*args*/) const {}

class CompositeAppender::CompositeAppenderImpl {
 public:
  struct Entry {
    const ILogAppender* appender;
    bool owned;
  };

  CompositeAppenderImpl() : mutex(nullptr) {}

  // Guarded by mutex.
  std::vector<Entry> entries;
  tavik::osa::Mutex mutex;
};

CompositeAppender::CompositeAppender() : impl_(std::make_unique<CompositeAppenderImpl>()) {}

CompositeAppender::~CompositeAppender() {
  try {
    Clear();
  } catch (...) {
  }
}

void CompositeAppender::AppendV(Logger::LogLevel level, const char* thread_name,
                                const char* logger_name, const char* format, va_list args) const {
  tavik::osa::MutexAutoLock lock(&impl_->mutex, tavik::osa::Mutex::kInfinite, true);
  for (const CompositeAppenderImpl::Entry& entry : impl_->entries) {
    // Every destination reads the arguments from the start, and a va_list
    // cannot be read twice on every platform (x86-64 among them).
    va_list copy;
    va_copy(copy, args);
    try {
      entry.appender->AppendV(level, thread_name, logger_name, format, copy);
    } catch (...) {
      // That destination loses the line; the others still get it.
    }
    va_end(copy);
  }
}

void CompositeAppender::AddAppender(const ILogAppender* appender, bool owned) {
  tavik::osa::MutexAutoLock lock(&impl_->mutex, tavik::osa::Mutex::kInfinite, true);
  impl_->entries.push_back({appender, owned});
}

bool CompositeAppender::RemoveAppender(const ILogAppender* appender) {
  tavik::osa::MutexAutoLock lock(&impl_->mutex, tavik::osa::Mutex::kInfinite, true);
  auto& entries = impl_->entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->appender == appender) {
      entries.erase(it);
      return true;
    }
  }
  return false;
}

void CompositeAppender::Clear() {
  tavik::osa::MutexAutoLock lock(&impl_->mutex, tavik::osa::Mutex::kInfinite, true);
  std::vector<CompositeAppenderImpl::Entry> entries;
  entries.swap(impl_->entries);
  // An appender added as owned twice is still deleted once.
  std::set<const ILogAppender*> deleted;
  for (const auto& entry : entries) {
    if (entry.owned && deleted.insert(entry.appender).second) {
      delete entry.appender;
    }
  }
}

}  // namespace tavik::core
