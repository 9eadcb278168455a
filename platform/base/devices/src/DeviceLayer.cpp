#include "tavik/platform/DeviceLayer.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tavik::platform {
namespace {

struct Simulated {
  int control = -1;
  int memory = -1;   // the simulator's memory file, once asked for
  std::mutex mutex;  // one request at a time on the control connection
};

std::mutex g_mutex;
std::map<int, std::shared_ptr<Simulated>> g_simulated;  // Guarded by g_mutex.

std::shared_ptr<Simulated> Find(int fd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto found = g_simulated.find(fd);
  return found == g_simulated.end() ? nullptr : found->second;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

int OpenSimulated(const std::string& node, int flags) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (node.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, node.c_str(), node.size() + 1);
  const int control = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (control < 0) {
    return -1;
  }
  int pair[2];
  if (::connect(control, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    const int error = errno;
    ::close(control);
    errno = error;
    return -1;
  }
  char hello[8] = {'O', 'P', 'E', 'N'};
  const std::uint32_t open_flags = static_cast<std::uint32_t>(flags);
  std::memcpy(hello + 4, &open_flags, 4);
  iovec part{hello, sizeof hello};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = sizeof space;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &pair[1], sizeof(int));
  const ssize_t sent = ::sendmsg(control, &message, MSG_NOSIGNAL);
  ::close(pair[1]);
  if (sent != static_cast<ssize_t>(sizeof hello)) {
    const int error = sent < 0 ? errno : EIO;
    ::close(control);
    ::close(pair[0]);
    errno = error;
    return -1;
  }
  if ((flags & O_NONBLOCK) != 0) {
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  }
  auto simulated = std::make_shared<Simulated>();
  simulated->control = control;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_simulated[pair[0]] = simulated;
  return pair[0];
}

// SPI_IOC_MESSAGE(n): the argument is n transfer descriptors pointing at
// buffers, so the request carries per transfer its length (u32), speed (u32),
// word size (u8) and bytes out; the answer carries the bytes clocked in.
bool IsSpiMessage(unsigned long request) {
  return _IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 &&
         _IOC_DIR(request) == _IOC_WRITE && _IOC_SIZE(request) > 0 &&
         _IOC_SIZE(request) % sizeof(spi_ioc_transfer) == 0;
}

int SpiMessage(Simulated& simulated, unsigned long request, void* argument) {
  if (argument == nullptr) {
    errno = EFAULT;
    return -1;
  }
  const std::size_t count = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
  auto* transfers = static_cast<spi_ioc_transfer*>(argument);
  std::vector<std::uint8_t> out(4);
  const std::uint32_t number = static_cast<std::uint32_t>(request);
  std::memcpy(out.data(), &number, 4);
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const spi_ioc_transfer& t = transfers[i];
    std::uint8_t head[9];
    std::memcpy(head, &t.len, 4);
    std::memcpy(head + 4, &t.speed_hz, 4);
    head[8] = t.bits_per_word;
    out.insert(out.end(), head, head + 9);
    const auto* tx = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(t.tx_buf));
    if (tx != nullptr) {
      out.insert(out.end(), tx, tx + t.len);
    } else {
      out.insert(out.end(), t.len, 0);
    }
    total += t.len;
  }
  std::lock_guard<std::mutex> lock(simulated.mutex);
  if (::send(simulated.control, out.data(), out.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(out.size())) {
    errno = EIO;
    return -1;
  }
  std::vector<std::uint8_t> answer(8 + total + 1);
  ssize_t got;
  do {
    got = ::recv(simulated.control, answer.data(), answer.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 8) {
    errno = EIO;
    return -1;
  }
  std::int32_t result;
  std::int32_t error;
  std::memcpy(&result, answer.data(), 4);
  std::memcpy(&error, answer.data() + 4, 4);
  if (result < 0) {
    errno = error;
    return result;
  }
  if (got != static_cast<ssize_t>(8 + total)) {
    errno = EIO;
    return -1;
  }
  std::size_t offset = 8;
  for (std::size_t i = 0; i < count; ++i) {
    auto* rx = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(transfers[i].rx_buf));
    if (rx != nullptr) {
      std::memcpy(rx, answer.data() + offset, transfers[i].len);
    }
    offset += transfers[i].len;
  }
  return result;
}

// Records whose size their request number does not tell: the snapshot
// device's numbers encode the size of a pointer.
std::size_t RecordSize(unsigned long request) {
  switch (static_cast<std::uint32_t>(request)) {
    case 0x80045304u:  // seek
      return 8;
    case 0x80045303u:  // get format
    case 0x80045307u:  // get frame
      return 88;
    default:
      return _IOC_SIZE(request);
  }
}

// Asks the simulator for its memory file; -1 with errno on failure.
// Under simulated.mutex.
int ReceiveMemory(Simulated& simulated) {
  const std::uint32_t number = kMapMemoryRequest;
  if (::send(simulated.control, &number, 4, MSG_NOSIGNAL) != 4) {
    errno = EIO;
    return -1;
  }
  std::uint8_t answer[8];
  iovec part{answer, sizeof answer};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = sizeof space;
  ssize_t got;
  do {
    got = ::recvmsg(simulated.control, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  int memory = -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      std::memcpy(&memory, CMSG_DATA(header), sizeof(int));
    }
  }
  std::int32_t result = -1;
  std::int32_t error = EIO;
  if (got == 8) {
    std::memcpy(&result, answer, 4);
    std::memcpy(&error, answer + 4, 4);
  }
  if (result < 0 || memory < 0) {
    if (memory >= 0) {
      ::close(memory);
    }
    errno = result < 0 ? error : EIO;
    return -1;
  }
  return memory;
}

}  // namespace

std::string PlatformRoot() {
  const char* root = std::getenv("TAVIK_PLATFORM_ROOT");
  return root == nullptr ? std::string() : std::string(root);
}

std::string DevicePath(const std::string& path) {
  const std::string root = PlatformRoot();
  if (root.empty() || !(StartsWith(path, "/sys/") || StartsWith(path, "/dev/"))) {
    return path;
  }
  return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + path;
}

int DeviceOpen(const std::string& path, int flags) {
  const std::string node = DevicePath(path);
  struct stat status {};
  if (::stat(node.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
    return OpenSimulated(node, flags);
  }
  return ::open(node.c_str(), flags | O_CLOEXEC);
}

int DeviceIoctl(int fd, unsigned long request, void* argument) {
  auto simulated = Find(fd);
  if (simulated == nullptr) {
    return ::ioctl(fd, request, argument);
  }
  if (IsSpiMessage(request)) {
    return SpiMessage(*simulated, request, argument);
  }
  const std::size_t size = RecordSize(request);
  if (size > 0 && argument == nullptr) {
    errno = EFAULT;
    return -1;
  }
  std::vector<std::uint8_t> out(4 + size);
  const std::uint32_t number = static_cast<std::uint32_t>(request);
  std::memcpy(out.data(), &number, 4);
  if (size > 0) {
    std::memcpy(out.data() + 4, argument, size);
  }
  std::lock_guard<std::mutex> lock(simulated->mutex);
  if (::send(simulated->control, out.data(), out.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(out.size())) {
    errno = EIO;
    return -1;
  }
  std::vector<std::uint8_t> answer(8 + size + 1);
  ssize_t got;
  do {
    got = ::recv(simulated->control, answer.data(), answer.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(8 + size)) {
    errno = EIO;
    return -1;
  }
  std::int32_t result;
  std::int32_t error;
  std::memcpy(&result, answer.data(), 4);
  std::memcpy(&error, answer.data() + 4, 4);
  if ((_IOC_DIR(request) & _IOC_READ) != 0 && size > 0) {
    std::memcpy(argument, answer.data() + 8, size);
  }
  if (result < 0) {
    errno = error;
  }
  return result;
}

void* DeviceMmap(int fd, unsigned long offset, unsigned long length, int protection, int flags) {
  auto simulated = Find(fd);
  if (simulated == nullptr) {
    return ::mmap(nullptr, length, protection, flags, fd, static_cast<off_t>(offset));
  }
  int memory;
  {
    std::lock_guard<std::mutex> lock(simulated->mutex);
    if (simulated->memory < 0) {
      simulated->memory = ReceiveMemory(*simulated);
      if (simulated->memory < 0) {
        return MAP_FAILED;
      }
    }
    memory = simulated->memory;
  }
  return ::mmap(nullptr, length, protection, flags, memory, static_cast<off_t>(offset));
}

int DeviceClose(int fd) {
  std::shared_ptr<Simulated> simulated;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_simulated.find(fd);
    if (found != g_simulated.end()) {
      simulated = found->second;
      g_simulated.erase(found);
    }
  }
  if (simulated != nullptr) {
    std::lock_guard<std::mutex> lock(simulated->mutex);
    ::close(simulated->control);
    if (simulated->memory >= 0) {
      ::close(simulated->memory);  // mappings made from it stay valid
    }
  }
  return ::close(fd);
}

bool IsSimulatedDevice(int fd) {
  return Find(fd) != nullptr;
}

}  // namespace tavik::platform
