#include "tavik/platform/clock/SystemClock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace tavik::platform::clock {
namespace {

// The file is written through a temporary beside it and renamed over it, so
// that a reader sees the previous time or the new one, never a part.
int WriteClockFile(const std::string& path, const timeval& time) {
  std::tm utc{};
  const std::time_t seconds = time.tv_sec;
  if (!gmtime_r(&seconds, &utc)) {
    errno = EINVAL;
    return -1;
  }
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ\n",
                                   utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                   utc.tm_min, utc.tm_sec, static_cast<long>(time.tv_usec));
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) {
    errno = EINVAL;
    return -1;
  }
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return -1;
  const char* rest = text;
  std::size_t left = static_cast<std::size_t>(length);
  while (left > 0) {
    const ssize_t n = write(fd, rest, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      close(fd);
      unlink(temporary.c_str());
      errno = error;
      return -1;
    }
    rest += n;
    left -= static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return -1;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return -1;
  }
  return 0;
}

}  // namespace

int SetSystemClock(const timeval& time) {
  if (time.tv_usec < 0 || time.tv_usec > 999999) {
    errno = EINVAL;
    return -1;
  }
  const char* file = std::getenv(kClockFileVariable);
  if (file && *file)
    return WriteClockFile(file, time);
  return settimeofday(&time, nullptr);
}

}  // namespace tavik::platform::clock
