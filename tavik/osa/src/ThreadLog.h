#pragma once

namespace tavik::osa::detail {

// Lines about threads, written by the framework's thread code on the
// main-thread logger.
void LogThreadError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogThreadWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogThreadDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavik::osa::detail
