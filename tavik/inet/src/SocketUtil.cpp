#include "SocketUtil.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace tavik::osa::detail {

std::string SystemErrorText(const char* call, int err) {
  return std::string(call) + ": errno(" + std::to_string(err) + "): " + std::strerror(err);
}

void ThrowSystemError(const char* call) {
  throw SocketException(SystemErrorText(call, errno), SocketException::kSystemError);
}

namespace {

// Directories at or below the socket directory must be real directories:
// a link there would let whoever planted it receive the connections of local
// services. A directory of ours left world-writable by an older start-up is
// tightened.
void CheckSocketDirectory(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    return;  // bind or connect reports the missing directory
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    throw SocketException("Socket directory is not a directory: " + dir,
                          SocketException::kRequestError);
  }
  if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX) && st.st_uid == geteuid()) {
    chmod(dir.c_str(), 0755);
  }
}

}  // namespace

std::string MakeLocalSocketPath(const std::string& name) {
  if (name.empty()) {
    return std::string();
  }
  const std::string base(kLocalSocketDir);
  std::string path = name.compare(0, base.size(), base) == 0 ? name : base + name;
  if (path.size() > 107) {
    throw SocketException("Address Too Long", SocketException::kRequestError);
  }
  for (unsigned char c : path) {
    if (c < 0x20 || c > 0x7E) {
      throw SocketException("Address Contains Invalid Character", SocketException::kRequestError);
    }
  }
  // The base without its trailing slash: checks start there.
  const std::size_t checked_from = base.size() - 1;
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos;
       pos = path.find('/', pos + 1)) {
    const std::string dir = path.substr(0, pos);
    mkdir(dir.c_str(), 0755);
    if (dir.size() >= checked_from) {
      CheckSocketDirectory(dir);
    }
  }
  return path;
}

bool HaveIpv6() {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_ADDRCONFIG;
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo* result = nullptr;
  if (getaddrinfo(nullptr, "49152", &hints, &result) != 0) {
    return false;
  }
  freeaddrinfo(result);
  return true;
}

int PollTimeout(unsigned seconds) {
  if (seconds == ~0u) {
    return -1;
  }
  if (seconds > static_cast<unsigned>(INT_MAX / 1000)) {
    return INT_MAX;
  }
  return static_cast<int>(seconds) * 1000;
}

void MakeWakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fds[0] = fds[1] = -1;
    throw SocketException("Failed to create pipe", SocketException::kSystemError);
  }
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
}

void CloseWakePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) {
      close(fds[i]);
      fds[i] = -1;
    }
  }
}

}  // namespace tavik::osa::detail
