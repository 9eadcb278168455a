#include "tavik/metadata/MetadataComm.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace tavik::metadata {

namespace {

constexpr unsigned kMaxPayload = MetadataComm::kMaxDatagram - MetadataComm::kHeaderSize;

// Waits for `events` on the socket for at most timeout_sec seconds (without
// limit for kNoTimeout): 1 ready, 0 time-out, -1 failure. A signal does not
// end the wait early.
int WaitFor(int fd, short events, unsigned timeout_sec) {
  using Clock = std::chrono::steady_clock;
  const bool unlimited = timeout_sec == MetadataComm::kNoTimeout;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_sec);
  for (;;) {
    int wait_ms = -1;
    if (!unlimited) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    pollfd entry = {fd, events, 0};
    const int result = poll(&entry, 1, wait_ms);
    if (result >= 0) {
      return result > 0 ? 1 : 0;
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

}  // namespace

class MetadataComm::Impl {
 public:
  Impl(const std::string& path, bool receiver)
      : path(path.empty() ? std::string(kIpcDevName) : path),
        receiver(receiver),
        logger(tavik::core::Logger::GetLogger("Metadata")) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // A path longer than the address holds is cut, as the kernel would see it.
    const std::size_t kept = std::min(this->path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, this->path.data(), kept);
    socket_path.assign(address.sun_path, strnlen(address.sun_path, sizeof(address.sun_path)));
  }

  ~Impl() {
    if (socket_fd >= 0) {
      close(socket_fd);
    }
    RemoveOwnSocketFile();
  }

  bool EnsureIoBuffer() {
    if (!io_buffer) {
      io_buffer.reset(new (std::nothrow) unsigned char[kMaxDatagram]);
    }
    return io_buffer != nullptr;
  }

  // Opens the socket; a receiving end also binds it to the path, replacing a
  // socket left there but no other kind of file. False when that fails.
  bool EnsureSocket() {
    if (socket_fd >= 0) {
      return true;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return false;
    }
    if (receiver) {
      struct stat existing;
      if (lstat(socket_path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
        unlink(socket_path.c_str());
      }
      struct stat bound;
      if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
          lstat(socket_path.c_str(), &bound) != 0) {
        logger->Warning("cannot bind %s: %s", socket_path.c_str(), std::strerror(errno));
        close(fd);
        return false;
      }
      bound_device = bound.st_dev;
      bound_inode = bound.st_ino;
      bound_path = true;
    }
    socket_fd = fd;
    return true;
  }

  // Removes the path only while it is still the socket this end bound.
  void RemoveOwnSocketFile() {
    if (!bound_path) {
      return;
    }
    struct stat current;
    if (lstat(socket_path.c_str(), &current) == 0 && S_ISSOCK(current.st_mode) &&
        current.st_dev == bound_device && current.st_ino == bound_inode) {
      unlink(socket_path.c_str());
    }
    bound_path = false;
  }

  const std::string path;
  const bool receiver;
  tavik::osa::Mutex mutex;
  std::unique_ptr<unsigned char[]> io_buffer;  // Guarded by mutex.
  std::size_t received_length = 0;             // Guarded by mutex.
  sockaddr_un address;
  std::string socket_path;  // The path as the address holds it.
  int socket_fd = -1;       // Guarded by mutex.
  bool bound_path = false;
  dev_t bound_device = 0;
  ino_t bound_inode = 0;
  tavik::core::Logger* logger;
};

MetadataComm::MetadataComm(const std::string& path, bool receiver)
    : impl_(std::make_unique<Impl>(path, receiver)) {
  if (receiver) {
    // A failure shows at the first receive, which tries again.
    impl_->EnsureSocket();
  }
}

MetadataComm::~MetadataComm() = default;

unsigned MetadataComm::GetMaxChunkSize() const {
  return kMaxPayload;
}

int MetadataComm::SendMetadataChunk(const tMetadataChunkHeader& header, unsigned char* data,
                                    unsigned short length) {
  tavik::osa::MutexAutoLock lock(&impl_->mutex);
  if (length > kMaxPayload) {
    throw tavik::osa::Exception(std::string("SendMetadataChunk too big"));
  }
  if (!impl_->EnsureIoBuffer()) {
    return -1;
  }
  if (!impl_->EnsureSocket()) {
    return -4;
  }
  unsigned char* buffer = impl_->io_buffer.get();
  std::memcpy(buffer, &header, kHeaderSize);
  if (length > 0) {
    std::memcpy(buffer + kHeaderSize, data, length);
  }
  const std::size_t size = kHeaderSize + length;
  ssize_t sent;
  do {
    sent = sendto(impl_->socket_fd, buffer, size, MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&impl_->address), sizeof(impl_->address));
  } while (sent < 0 && errno == EINTR);
  if (sent == static_cast<ssize_t>(size)) {
    return length;
  }
  const int error = errno;
  impl_->logger->Information("errno = %d", error);
  // ECONNREFUSED: a socket file is there but nobody reads it any more.
  return error == ENOENT || error == ECONNREFUSED ? -4 : -1;
}

int MetadataComm::ReceiveMetadataChunk(tMetadataChunkHeader& header, unsigned char* dst,
                                       unsigned short dst_length, unsigned short& length,
                                       unsigned timeout_sec) {
  tavik::osa::MutexAutoLock lock(&impl_->mutex);
  header.packageType = 0;
  length = 0;
  if (!impl_->receiver) {
    return -1;
  }
  if (!impl_->EnsureIoBuffer()) {
    return -1;
  }
  if (!impl_->EnsureSocket()) {
    return -4;
  }
  if (timeout_sec != kNoTimeout) {
    const int ready = WaitFor(impl_->socket_fd, POLLIN, timeout_sec);
    if (ready <= 0) {
      return ready;
    }
  }
  ssize_t received;
  do {
    received = recv(impl_->socket_fd, impl_->io_buffer.get(), kMaxDatagram, 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    impl_->received_length = 0;
    return -1;
  }
  impl_->received_length = static_cast<std::size_t>(received);
  if (impl_->received_length >= kHeaderSize) {
    length = static_cast<unsigned short>(impl_->received_length - kHeaderSize);
  }
  return ReadMetadataChunk(header, dst, dst_length);
}

int MetadataComm::ReadMetadataChunk(tMetadataChunkHeader& header, unsigned char* dst,
                                    unsigned short dst_length) const {
  tavik::osa::MutexAutoLock lock(&impl_->mutex);
  if (!impl_->io_buffer || impl_->received_length < kHeaderSize) {
    return -1;
  }
  std::memcpy(&header, impl_->io_buffer.get(), kHeaderSize);
  const std::size_t payload = impl_->received_length - kHeaderSize;
  if (dst == nullptr || dst_length < payload) {
    return -2;
  }
  std::memcpy(dst, impl_->io_buffer.get() + kHeaderSize, payload);
  return static_cast<int>(payload);
}

int MetadataComm::WaitForSend(unsigned timeout_sec) {
  tavik::osa::MutexAutoLock lock(&impl_->mutex);
  if (!impl_->EnsureSocket()) {
    return -4;
  }
  return WaitFor(impl_->socket_fd, POLLOUT, timeout_sec);
}

void MetadataComm::LockIoBuf() {
  impl_->mutex.Lock(tavik::osa::Mutex::kInfinite);
}

void MetadataComm::ReleaseIoBuf() {
  impl_->mutex.Release();
}

}  // namespace tavik::metadata
