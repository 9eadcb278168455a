#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

namespace tavik::core {

class ILogAppender;
class IniFile;

// A named source of log messages with its own level.
//
// Programs get loggers by name from a process-wide registry (GetLogger); all
// registered loggers write through one process-wide composite appender to
// which the program attaches destinations (AddAppender, or ConfigureLogging
// from a settings group). Until a program configures logging, loggers exist at
// level ERROR and their lines go nowhere.
//
// Any thread may log at any time; writing a line never throws. Levels are read
// and written without a lock (a change becomes visible to other threads
// without ordering guarantees). The static operations that touch the registry
// hold its lock; Shutdown must not run while other threads still log.
class Logger {
 public:
  // A smaller number is more severe; a logger writes a message whose level is
  // at most its own. Levels above kTrace let everything through.
  enum LogLevel : int32_t {
    kFatal = 0,
    kAlert = 1,
    kCritical = 2,
    kError = 3,
    kWarning = 4,
    kNotice = 5,
    kInfo = 6,
    kDebug = 7,
    kTrace = 8,
  };

  // The registered logger of that name, created with the current default
  // level on first use. Valid until Shutdown.
  static Logger* GetLogger(const std::string& name);
  // An unregistered logger with the default level that writes to `appender`
  // only. The caller deletes it; the appender must outlive it.
  static Logger* CreateLogger(const std::string& name, ILogAppender* appender);
  // Attaches a destination to the process's composite appender; an owned one
  // is deleted when the destinations are cleared.
  static void AddAppender(const ILogAppender* appender, bool owned);
  // Detaches the first entry of the appender without deleting it; false when
  // there is none.
  static bool RemoveAppender(const ILogAppender* appender);
  // Detaches every destination, deleting the owned ones.
  static void ClearAppenders();
  // Deletes every registered logger and destination. Earlier logger pointers
  // dangle; a later GetLogger starts an empty registry.
  static void Shutdown();
  // The level new loggers take; with `apply_to_existing` every registered
  // logger takes it too (loggers of CreateLogger are not touched).
  static void SetLevelDefault(LogLevel level, bool apply_to_existing);
  // The level named exactly (case-sensitive) "FATAL" ... "TRACE"; anything
  // else throws tavik::osa::Exception "Invalid log level".
  static LogLevel GetLevel(const std::string& name);
  // The level's name; "UNKNOWN" outside 0..8.
  static const char* GetLevelString(LogLevel level);

  // Adds destinations from one settings group (it never removes any):
  // "log.stdout" exactly "true" adds standard output, "log.file" a file
  // appended to, "log.syslog" exactly "true" the system log (identity
  // "log.syslog.ident" or the group name). "log.level" (an int) becomes the
  // level of every logger, existing and new; without it loggers created from
  // now on take WARN. Throws for a file that cannot be opened or a level that
  // is not a number; destinations added before that stay.
  static void ConfigureLogging(const IniFile& ini, const std::string& group);
  // Everything to standard output and nowhere else.
  static void EnableDebugLogging();

  // Registers `log_file_path` with the system's log rotation in
  // "/etc/logrotate.conf": under the marker line
  // "#created by tavik::core::Logger for <owner>" stands the entry line
  // "<path> { }". An existing marker of the owner keeps its place and gets the
  // new entry in place of the line after it; otherwise both lines are added
  // at the end. The file is replaced as one step (work file, sync, rename).
  // Returns 0 when the entry is in place; -1 when the configuration cannot be
  // read or written, or when the path or owner cannot form the lines (99
  // characters each at most, no line breaks, no braces in the path), in which
  // case nothing changes.
  static int ModifyLogRotateConf(const std::string& log_file_path, const std::string& owner);
  // The same on another configuration and work file.
  static int ModifyLogRotateConf(const std::string& log_file_path, const std::string& owner,
                                 const std::string& conf_path, const std::string& work_path);

  static constexpr const char* kLogRotateConf = "/etc/logrotate.conf";
  static constexpr const char* kLogRotateWork = "/etc/logrotateTemp.conf";

  Logger(const std::string& name, const ILogAppender* appender);
  virtual ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetLevel(LogLevel level) { level_.store(level, std::memory_order_relaxed); }
  LogLevel GetLevel() const { return level_.load(std::memory_order_relaxed); }
  bool IsEnabled(LogLevel level) const { return GetLevel() >= level; }
  bool IsTraceEnabled() const { return IsEnabled(kTrace); }

  void Fatal(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    MessageV(kFatal, format, args);
    va_end(args);
  }
  void Error(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    MessageV(kError, format, args);
    va_end(args);
  }
  void Warning(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    MessageV(kWarning, format, args);
    va_end(args);
  }
  void Notice(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    MessageV(kNotice, format, args);
    va_end(args);
  }
  void Information(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    MessageV(kInfo, format, args);
    va_end(args);
  }
  void Debug(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    MessageV(kDebug, format, args);
    va_end(args);
  }
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    MessageV(kTrace, format, args);
    va_end(args);
  }

  // Writes the line when the level is enabled; nothing is formatted otherwise.
  void MessageV(LogLevel level, const char* format, va_list args) const
      __attribute__((format(printf, 3, 0))) {
    if (IsEnabled(level)) {
      LogMessageV(level, format, args);
    }
  }
  // Writes the line whatever the level, with the calling thread's name ("!!UNKNOWN!!" for threads
  // the framework did not create); control characters escaped (\n, \r, \xNN). Never throws.
  void LogMessageV(LogLevel level, const char* format, va_list args) const
      __attribute__((format(printf, 3, 0)));

 private:
  std::atomic<LogLevel> level_;
  const std::string name_;
  const ILogAppender* appender_;
};

}  // namespace tavik::core
