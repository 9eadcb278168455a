#pragma once

#include <string>

#include "tavik/core/ILogAppender.h"

namespace tavik::core {

class IniFile;

// Sends lines to the system log, facility daemon, as
// "(%5.5s) %20.20s [%5.5s] :: " (thread, logger and level names, padded and
// cut to those widths) followed by the message, in at most 1023 characters.
// FATAL to INFO map onto the priorities emergency to informational; every
// other level is sent as debug.
//
// The system log connection is process-wide: a second appender replaces the
// identity of the first, and destroying either closes the connection for
// both until it is opened again.
class SyslogAppender : public ILogAppender {
 public:
  static constexpr std::size_t kLineSize = 1024;

  // The identity is "log.syslog.ident" of the group when present, else the
  // group name.
  SyslogAppender(const IniFile& ini, const std::string& group);
  ~SyslogAppender() override;
  SyslogAppender(const SyslogAppender&) = delete;
  SyslogAppender& operator=(const SyslogAppender&) = delete;

  void AppendV(Logger::LogLevel level, const char* thread_name, const char* logger_name,
               const char* format, va_list args) const override
      __attribute__((format(printf, 5, 0)));

  // The system log priority of a level (without the facility).
  static int Priority(Logger::LogLevel level);
  // Builds the text that AppendV sends into `line` (kLineSize bytes).
  static void FormatLine(char* line, Logger::LogLevel level, const char* thread_name,
                         const char* logger_name, const char* format, va_list args)
      __attribute__((format(printf, 5, 0)));

 private:
  // The system logger keeps a pointer to this text.
  const std::string ident_;
};

}  // namespace tavik::core
