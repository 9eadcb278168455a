#include "tavik/core/Logger.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "tavik/core/CompositeAppender.h"
#include "tavik/core/FileAppender.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/StdoutAppender.h"
#include "tavik/core/StringUtil.h"
#include "tavik/core/SyslogAppender.h"
#include "tavik/osa/AtomicFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Thread.h"

namespace tavik::core {
namespace {

constexpr const char* kUnknownThread = "!!UNKNOWN!!";

// The message of one line. Messages carry texts of clients (user names,
// URLs): a line feed or another control character in them would forge a line
// of its own or steer a terminal, so they are written as \n, \r or \xNN. Line
// feeds that end the message are dropped: every appender ends its line.
std::string FormatLine(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string FormatLine(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) {
    return std::string();
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

void Append(const ILogAppender& appender, Logger::LogLevel level, const char* thread_name,
            const char* logger_name, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Append(const ILogAppender& appender, Logger::LogLevel level, const char* thread_name,
            const char* logger_name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  appender.AppendV(level, thread_name, logger_name, format, args);
  va_end(args);
}

const char* const kLevelNames[] = {"FATAL",  "ALERT", "CRIT",  "ERROR", "WARN",
                                   "NOTICE", "INFO",  "DEBUG", "TRACE"};

struct Registry {
  CompositeAppender composite;
  // Owns the loggers.
  std::map<std::string, Logger*> loggers;
};

// The level new loggers take. Constant-initialised, so loggers made while the
// library is still being loaded already see it.
std::atomic<Logger::LogLevel> g_default_level{Logger::kError};

// Guards g_registry, its map and the calls into its composite made here. A
// plain mutex initialised statically, so that it works before and after any
// static constructor runs.
pthread_mutex_t g_registry_lock = PTHREAD_MUTEX_INITIALIZER;
// Guarded by g_registry_lock.
Registry* g_registry = nullptr;

class RegistryLock {
 public:
  RegistryLock() {
    if (pthread_mutex_lock(&g_registry_lock) != 0) {
      throw tavik::osa::Exception(std::string("pthread_mutex_lock failed"));
    }
  }
  ~RegistryLock() { pthread_mutex_unlock(&g_registry_lock); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

  Registry& Get() {
    if (g_registry == nullptr) {
      g_registry = new Registry();
    }
    return *g_registry;
  }
};

template <class Appender, class... Args>
void AddOwned(Args&&... args) {
  auto appender = std::make_unique<Appender>(std::forward<Args>(args)...);
  Logger::AddAppender(appender.get(), true);
  appender.release();
}

bool HasLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

Logger* Logger::GetLogger(const std::string& name) {
  RegistryLock lock;
  Registry& registry = lock.Get();
  auto it = registry.loggers.find(name);
  if (it != registry.loggers.end()) {
    return it->second;
  }
  auto logger = std::make_unique<Logger>(name, &registry.composite);
  Logger* result = logger.get();
  registry.loggers.emplace(name, result);
  logger.release();
  return result;
}

Logger* Logger::CreateLogger(const std::string& name, ILogAppender* appender) {
  return new Logger(name, appender);
}

void Logger::AddAppender(const ILogAppender* appender, bool owned) {
  RegistryLock lock;
  lock.Get().composite.AddAppender(appender, owned);
}

bool Logger::RemoveAppender(const ILogAppender* appender) {
  RegistryLock lock;
  return lock.Get().composite.RemoveAppender(appender);
}

void Logger::ClearAppenders() {
  RegistryLock lock;
  lock.Get().composite.Clear();
}

void Logger::Shutdown() {
  RegistryLock lock;
  Registry& registry = lock.Get();
  for (auto& entry : registry.loggers) {
    delete entry.second;
  }
  registry.loggers.clear();
  registry.composite.Clear();
  delete g_registry;
  g_registry = nullptr;
}

void Logger::SetLevelDefault(LogLevel level, bool apply_to_existing) {
  g_default_level.store(level, std::memory_order_relaxed);
  if (apply_to_existing) {
    RegistryLock lock;
    for (auto& entry : lock.Get().loggers) {
      entry.second->SetLevel(level);
    }
  }
}

Logger::LogLevel Logger::GetLevel(const std::string& name) {
  for (int level = kFatal; level <= kTrace; ++level) {
    if (name == kLevelNames[level]) {
      return static_cast<LogLevel>(level);
    }
  }
  throw tavik::osa::Exception(std::string("Invalid log level"));
}

const char* Logger::GetLevelString(LogLevel level) {
  if (level < kFatal || level > kTrace) {
    return "UNKNOWN";
  }
  return kLevelNames[level];
}

void Logger::ConfigureLogging(const IniFile& ini, const std::string& group) {
  if (ini.GetValueOrDefault(group, "log.stdout") == "true") {
    AddOwned<StdoutAppender>();
  }
  std::string path;
  if (ini.TryGetValue(path, group, "log.file")) {
    AddOwned<FileAppender>(path.c_str());
  }
  if (ini.GetValueOrDefault(group, "log.syslog") == "true") {
    AddOwned<SyslogAppender>(ini, group);
  }
  if (ini.HasValue(group, "log.level")) {
    SetLevelDefault(static_cast<LogLevel>(ini.GetInt(group, "log.level")), true);
  } else {
    SetLevelDefault(kWarning, false);
  }
}

void Logger::EnableDebugLogging() {
  ClearAppenders();
  IniFile ini;
  ini.SetValue("log", "log.stdout", "true");
  ini.SetValue("log", "log.level", "10");
  ConfigureLogging(ini, "log");
}

int Logger::ModifyLogRotateConf(const std::string& log_file_path, const std::string& owner) {
  return ModifyLogRotateConf(log_file_path, owner, kLogRotateConf, kLogRotateWork);
}

int Logger::ModifyLogRotateConf(const std::string& log_file_path, const std::string& owner,
                                const std::string& conf_path, const std::string& work_path) {
  // Both lines must fit the 100-byte lines of the format, and neither text
  // may break the line structure the log rotation reads.
  const std::string marker = "#created by tavik::core::Logger for " + owner + "\n";
  const std::string entry = log_file_path + " { }\n";
  if (marker.size() > 99 || entry.size() > 99 || HasLineBreak(owner) ||
      HasLineBreak(log_file_path) || log_file_path.find_first_of("{}") != std::string::npos) {
    return -1;
  }

  std::ifstream in(conf_path, std::ios::in | std::ios::binary);
  struct stat conf_info {};
  if (!in.is_open() || ::stat(conf_path.c_str(), &conf_info) != 0) {
    return -1;
  }
  std::string conf;
  StringUtil::ReadToEnd(in, conf);
  if (in.bad()) {
    return -1;
  }

  // Only a line that is exactly the owner's marker counts: another owner's
  // marker that merely contains this owner's name stays untouched.
  const std::string marker_line = marker.substr(0, marker.size() - 1);
  std::string updated;
  updated.reserve(conf.size() + marker.size() + entry.size());
  bool found = false;
  bool skip_next = false;
  std::string::size_type pos = 0;
  while (pos < conf.size()) {
    std::string::size_type end = conf.find('\n', pos);
    end = end == std::string::npos ? conf.size() : end + 1;
    const std::string line = conf.substr(pos, end - pos);
    pos = end;
    if (skip_next) {
      skip_next = false;  // the old entry line
      continue;
    }
    updated += line;
    if (!found && (line == marker || line == marker_line)) {
      found = true;
      if (line.back() != '\n') {
        updated += '\n';
      }
      updated += entry;
      skip_next = true;
    }
  }
  if (!found) {
    // Keep an unterminated last line from running into the marker.
    if (!updated.empty() && updated.back() != '\n') {
      updated += '\n';
    }
    updated += marker;
    updated += entry;
  }

  // The work file is created without following a link and renamed over
  // the configuration, which keeps its permissions.
  if (!tavik::osa::AtomicFile::Replace(conf_path, updated, work_path).ok()) {
    return -1;
  }
  return 0;
}

Logger::Logger(const std::string& name, const ILogAppender* appender)
    : level_(g_default_level.load(std::memory_order_relaxed)), name_(name), appender_(appender) {}

Logger::~Logger() {
  appender_ = nullptr;
}

void Logger::LogMessageV(LogLevel level, const char* format, va_list args) const {
  const char* thread_name = kUnknownThread;
  try {
    // The calling thread's Thread lives at least as long as the thread runs.
    if (const tavik::osa::Thread* thread = tavik::osa::Thread::CurrentThread::ThreadPtr()) {
      thread_name = thread->GetName().c_str();
    }
  } catch (...) {
    thread_name = kUnknownThread;
  }
  try {
    if (appender_ != nullptr) {
      const std::string line = FormatLine(format, args);
      Append(*appender_, level, thread_name, StringUtil::ToCStr(name_, "??"), "%s", line.c_str());
    }
  } catch (...) {
    // A line that cannot be written is lost; logging never fails its caller.
  }
}

}  // namespace tavik::core
