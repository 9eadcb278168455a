#include "vcp2EepromImplementation.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include "vcp2/message/vcp2_log.h"

namespace {

const char kConstructor[] =
    "fileEepromImplementation::fileEepromImplementation(void*, const std::string&)";
const char kRead[] = "virtual ssize_t fileEepromImplementation::readData(void*, off_t, size_t)";
const char kWrite[] =
    "virtual ssize_t fileEepromImplementation::writeData(const void*, off_t, size_t)";

}  // namespace

vcp2EepromImplementation::~vcp2EepromImplementation() = default;

fileEepromImplementation::fileEepromImplementation(void* logCookie, const std::string& path)
    : vcp2EepromImplementation(logCookie), _path(path), _size(0), _fd(-1) {
  _fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (_fd < 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: Couldn't open %s", kConstructor, path.c_str());
    throw std::invalid_argument("Couldn't open " + path);
  }
  struct stat status {};
  if (::fstat(_fd, &status) != 0) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: Couldn't fstat %s", kConstructor,
             path.c_str());
    ::close(_fd);
    throw std::invalid_argument("Couldn't fstat " + path);
  }
  if (status.st_size > INT_MAX) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: Couldn't create cache of size %d",
             kConstructor, -1);
    ::close(_fd);
    throw std::invalid_argument("Couldn't create cache");
  }
  _size = static_cast<int>(status.st_size);
  _cache.resize(static_cast<size_t>(_size));
  size_t done = 0;
  while (done < _cache.size()) {
    const size_t chunk = std::min<size_t>(4096, _cache.size() - done);
    const ssize_t got = ::read(_fd, _cache.data() + done, chunk);
    if (got != static_cast<ssize_t>(chunk)) {
      vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: cache read failed ret %d %d", kConstructor,
               static_cast<int>(got), errno);
      ::close(_fd);
      throw std::invalid_argument("cache read failed");
    }
    done += chunk;
  }
}

fileEepromImplementation::~fileEepromImplementation() {
  if (_fd >= 0) {
    ::close(_fd);
  }
  _size = 0;
}

bool fileEepromImplementation::inside(off_t offset, size_t count) const {
  // Without wrap-around: offset + count never overflows here.
  return offset >= 0 && count <= static_cast<size_t>(_size) &&
         static_cast<uint64_t>(offset) <= static_cast<uint64_t>(_size) - count;
}

ssize_t fileEepromImplementation::readData(void* buffer, off_t offset, size_t count) {
  if (!inside(offset, count)) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: offset %ld + count %d >= _size %d", kRead,
             static_cast<long>(offset), static_cast<int>(count), _size);
    errno = EINVAL;
    return -1;
  }
  std::memcpy(buffer, _cache.data() + offset, count);
  return static_cast<ssize_t>(count);
}

ssize_t fileEepromImplementation::writeData(const void* data, off_t offset, size_t count) {
  if (!inside(offset, count)) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: offset %ld + count %d >= _size %d", kWrite,
             static_cast<long>(offset), static_cast<int>(count), _size);
    errno = EINVAL;
    return -1;
  }
  if (::lseek(_fd, offset, SEEK_SET) != offset) {
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: lseek failed %d", kWrite, errno);
    return -1;
  }
  const ssize_t written = ::write(_fd, data, count);
  if (written != static_cast<ssize_t>(count)) {
    const int error = written < 0 ? errno : EIO;
    vcp2_log(_logCookie, VCP2_LOG_PRIORITY_ERR, "%s: write failed count %d errno %d", kWrite,
             static_cast<int>(count), error);
    errno = error;
    return -1;
  }
  std::memcpy(_cache.data() + offset, data, count);
  return written;
}
