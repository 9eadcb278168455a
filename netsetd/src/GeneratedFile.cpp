#include "netsetd/GeneratedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "netsetd/Log.h"

namespace netsetd {

class GeneratedFile::Impl {
 public:
  Impl(int dir_fd, std::string folder, std::string name)
      : dir_fd_(dir_fd), name_(std::move(name)), path_(folder + "/" + name_) {}
  ~Impl() {
    if (dir_fd_ >= 0) {
      ::close(dir_fd_);
    }
  }

  bool Close() {
    // A fresh name each time; O_EXCL and O_NOFOLLOW never open something
    // that was planted under it.
    static unsigned counter = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      temp = "." + name_ + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
      fd = ::openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
      if (fd < 0 && errno != EEXIST) {
        break;
      }
    }
    if (fd < 0) {
      netsetd_log(kLogError, "%s: can't create a temporary file for %s: %s", __func__,
                  path_.c_str(), std::strerror(errno));
      return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text_.size()) {
      const ssize_t n = ::write(fd, text_.data() + done, text_.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      ok = n > 0;
      done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(dir_fd_, temp.c_str(), dir_fd_, name_.c_str()) == 0) {
      return true;
    }
    netsetd_log(kLogError, "%s: can't write %s: %s", __func__, path_.c_str(),
                std::strerror(errno));
    ::unlinkat(dir_fd_, temp.c_str(), 0);
    return false;
  }

  int dir_fd_;
  std::string name_;
  std::string path_;
  std::string text_;
  bool closed_ = false;
};

GeneratedFile::GeneratedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GeneratedFile::~GeneratedFile() = default;

void GeneratedFile::Write(const std::string& text) {
  impl_->text_ += text;
}

void GeneratedFile::Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    impl_->text_.append(buffer.data(), static_cast<std::size_t>(size));
  }
  va_end(arguments);
}

bool GeneratedFile::Close() {
  if (impl_->closed_) {
    return false;
  }
  impl_->closed_ = true;
  return impl_->Close();
}

const std::string& GeneratedFile::path() const {
  return impl_->path_;
}

std::unique_ptr<GeneratedFile> GeneratedFile::InDirectory(int dir_fd, const std::string& folder,
                                                          const std::string& name) {
  if (dir_fd < 0) {
    return nullptr;
  }
  return std::unique_ptr<GeneratedFile>(
      new GeneratedFile(std::make_unique<Impl>(dir_fd, folder, name)));
}

int open_netsetd_dir() {
  if (::mkdir(kNetsetdDir, 0755) != 0 && errno != EEXIST) {
    netsetd_log(kLogError, "%s: can't create %s: %s", __func__, kNetsetdDir, std::strerror(errno));
    return -1;
  }
  const int fd = ::open(kNetsetdDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    netsetd_log(kLogError, "%s: refusing %s: it is not a directory owned by this user", __func__,
                kNetsetdDir);
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  // Our own directory, so nobody else may add or swap files in it.
  if ((st.st_mode & 07777) != 0755 && ::fchmod(fd, 0755) != 0) {
    netsetd_log(kLogError, "%s: can't set the mode of %s: %s", __func__, kNetsetdDir,
                std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<GeneratedFile> open_netsetd_file(const char* name) {
  return GeneratedFile::InDirectory(open_netsetd_dir(), kNetsetdDir, name);
}

namespace {

// Makes `path` a link to `target` in one step (a link beside it, renamed
// over it).
bool ReplaceWithLink(const std::string& path, const std::string& target) {
  const std::string temp = path + ".netsetd-link";
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0) {
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<GeneratedFile> open_file(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: no path for file %s", __func__, __LINE__, path);
    return nullptr;
  }
  const std::string name = slash + 1;
  const std::string target = std::string(kNetsetdDir) + "/" + name;
  const int dir_fd = open_netsetd_dir();
  if (dir_fd < 0) {
    return nullptr;
  }
  auto file = GeneratedFile::InDirectory(dir_fd, kNetsetdDir, name);

  struct stat st {};
  bool relink = false;
  if (::lstat(path, &st) != 0) {
    netsetd_log(kLogWarning, "%s: recreating missing %s symlink", __func__, path);
    relink = true;
  } else if (!S_ISLNK(st.st_mode)) {
    netsetd_log(kLogNotice, "%s: changing %s to symlink", __func__, path);
    relink = true;
  } else {
    char old[64];
    const ssize_t n = ::readlink(path, old, sizeof old - 1);
    if (n < 0) {
      netsetd_log(kLogWarning, "%s: correcting %s symlink target from %s to %s", __func__, path,
                  "<unknown>", target.c_str());
      relink = true;
    } else {
      old[n] = '\0';
      if (target != old) {
        netsetd_log(kLogWarning, "%s: correcting %s symlink target from %s to %s", __func__, path,
                    old, target.c_str());
        relink = true;
      }
    }
  }
  if (relink && !ReplaceWithLink(path, target)) {
    netsetd_log(kLogCritical, "%s:%d: can't create %s symlink", __func__, __LINE__, path);
    return nullptr;
  }
  return file;
}

std::unique_ptr<GeneratedFile> open_plain_file(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash[1] == '\0') {
    return nullptr;
  }
  const std::string folder = slash == path ? "/" : std::string(path, slash);
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    return nullptr;
  }
  return GeneratedFile::InDirectory(dir_fd, folder, slash + 1);
}

}  // namespace netsetd
