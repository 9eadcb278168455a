#pragma once

#include <cstdarg>

namespace vmark::rtp {

// The library writes its log lines through one function of the program's,
// with the cookie the object was built with (its log channel), a syslog
// priority (LOG_WARNING, LOG_NOTICE, LOG_DEBUG) and a printf format with its
// arguments. Until one is installed, and for a null cookie, nothing is written.
using LogFunction = void (*)(void* cookie, int priority, const char* format, va_list arguments);

// Installs the log function (nullptr: log nowhere); safe from any thread.
void SetLogFunction(LogFunction function);

}  // namespace vmark::rtp
