#include "tavik/osa/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace tavik::osa {

namespace {

bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the temporary file; returns its descriptor or -1 with errno set.
int CreateTemp(const std::string& path, const std::string& work_path, std::string& temp) {
  if (!work_path.empty()) {
    temp = work_path;
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  }
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  return fd;
}

}  // namespace

AtomicFile::Result AtomicFile::Replace(const std::string& requested, std::string_view data,
                                       const std::string& work_path, int new_file_mode) {
  Result result;
  std::string path = requested;
  // Write through a symbolic link, as opening the path for writing would.
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  struct stat old_info {};
  const bool existed = ::stat(path.c_str(), &old_info) == 0;

  std::string temp;
  const int fd = CreateTemp(path, work_path, temp);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  result.opened = true;
  if (existed) {
    // Keep who may read the file. A writer that may not change the owner
    // keeps the file as its own; a failed chmod leaves the default mode.
    if (::fchown(fd, old_info.st_uid, old_info.st_gid) != 0) {
    }
    if (::fchmod(fd, old_info.st_mode & 07777) != 0) {
    }
  } else if (new_file_mode != kUmaskedMode) {
    if (::fchmod(fd, static_cast<mode_t>(new_file_mode) & 07777) != 0) {
    }
  }
  int error = 0;
  if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temp.c_str());
    result.error = error;
    return result;
  }
  // Make the rename itself durable.
  const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return result;
}

}  // namespace tavik::osa
