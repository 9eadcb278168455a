#include "tavik/pemberk/OverwriteFileSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tavik::pemberk {
namespace {

// Writes all of `length` bytes; false on any error.
bool WriteAll(int fd, const unsigned char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

OverwriteFileSink::OverwriteFileSink(const IPluginConfiguration& config)
    : BasicSinkPlugin(config),
      file_name_(config.GetStringOrDefault("filename", "")),
      temp_file_name_(config.GetStringOrDefault("temp.filename", "")) {
  if (file_name_.empty()) {
    Error("You must provide a valid OutputFileName setting");
  }
  if (temp_file_name_.empty()) {
    temp_file_name_ = file_name_ + ".tmp";
  }
  logger_->Information("Created new OverwriteFileSink for file %s, using temp file %s",
                       file_name_.c_str(), temp_file_name_.c_str());
}

OverwriteFileSink::~OverwriteFileSink() = default;

void OverwriteFileSink::OnBuffer(const Sink* /*sink*/, Buffer* buffer) {
  std::unique_ptr<Buffer> owned(buffer);
  const unsigned char* data = owned->GetLength() > 0 ? owned->GetData() : nullptr;
  // The target is replaced only by a temporary file written and closed
  // without error: a partial buffer must never stand in for the last whole
  // one.
  const int fd = ::open(temp_file_name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    logger_->Warning("Cannot open %s: %s; %s keeps its previous content", temp_file_name_.c_str(),
                     std::strerror(errno), file_name_.c_str());
    return;
  }
  bool ok = WriteAll(fd, data, owned->GetLength());
  int saved_errno = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (ok && std::rename(temp_file_name_.c_str(), file_name_.c_str()) == 0) {
    return;
  }
  if (ok) {
    saved_errno = errno;
  }
  ::unlink(temp_file_name_.c_str());
  logger_->Warning("Cannot write %s: %s; %s keeps its previous content", temp_file_name_.c_str(),
                   std::strerror(saved_errno), file_name_.c_str());
}

}  // namespace tavik::pemberk
