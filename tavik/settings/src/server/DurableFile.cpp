#include "DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavik::settings::server {

DurableFile::~DurableFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
  }
}

void DurableFile::Fail(const char* what) {
  error_ = std::string(what) + " " + (temp_.empty() ? path_ : temp_) + ": " + std::strerror(errno);
}

bool DurableFile::Open(const std::string& path) {
  path_ = path;
  // A link is written through, as truncating it would: the file it names is
  // replaced, and the link stays.
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved != nullptr) {
      path_ = resolved;
      std::free(resolved);
    }
  }
  std::string name = path_ + ".tmp.XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    Fail("cannot create");
    return false;
  }
  fd_ = fd;
  temp_ = name;
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    ::fchmod(fd_, st.st_mode & 07777);
    // Keeping the owner needs privileges; without them the file is ours.
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
      errno = 0;
    }
  } else {
    ::fchmod(fd_, 0644);
  }
  return true;
}

bool DurableFile::Write(const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail("cannot write");
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool DurableFile::Commit() {
  if (::fsync(fd_) != 0) {
    Fail("cannot sync");
    return false;
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    Fail("cannot close");
    return false;
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    Fail("cannot rename");
    return false;
  }
  temp_.clear();
  // Makes the rename itself durable.
  std::string dir = path_;
  const std::size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace tavik::settings::server
