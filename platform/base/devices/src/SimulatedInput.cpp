#include "tavik/platform/SimulatedInput.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavik::platform {
namespace {

struct Opener {
  int control = -1;
  int data = -1;
};

input_event Record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  input_event record{};
  timeval now{};
  ::gettimeofday(&now, nullptr);
  record.input_event_sec = now.tv_sec;
  record.input_event_usec = now.tv_usec;
  record.type = type;
  record.code = code;
  record.value = value;
  return record;
}

void WriteFile(const std::string& path, const std::string& value) {
  std::ofstream out(path, std::ios::trunc);
  out << value;
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

class SimulatedInputDevice::Impl {
 public:
  std::mutex mutex_;
  std::vector<Opener> openers_;                       // Guarded by mutex_.
  std::array<std::uint8_t, KEY_MAX / 8 + 1> keys_{};  // Guarded by mutex_.

  explicit Impl(std::string node) : node_(std::move(node)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listen_ < 0 || node_.size() >= sizeof address.sun_path) {
      Close();
      throw std::runtime_error("cannot create the input node " + node_);
    }
    std::memcpy(address.sun_path, node_.c_str(), node_.size() + 1);
    std::filesystem::create_directories(std::filesystem::path(node_).parent_path());
    ::unlink(node_.c_str());
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 16) != 0) {
      const std::string error = std::strerror(errno);
      Close();
      throw std::runtime_error("cannot bind the input node " + node_ + ": " + error);
    }
    thread_ = std::thread([this] { Serve(); });
  }

  ~Impl() {
    const char byte = 'q';
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& opener : openers_) {
      ::close(opener.control);
      if (opener.data >= 0) {
        ::close(opener.data);
      }
    }
    Close();
    ::unlink(node_.c_str());
  }

  // Sends the records as one packet to every opener; updates the key state.
  int Send(std::uint16_t code, std::int32_t value, bool with_sync) {
    const input_event records[2] = {Record(EV_KEY, code, value), Record(EV_SYN, SYN_REPORT, 0)};
    const std::size_t size = with_sync ? sizeof records : sizeof records[0];
    std::lock_guard<std::mutex> lock(mutex_);
    if (code < keys_.size() * 8) {
      if (value != 0) {
        keys_[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
      } else {
        keys_[code / 8] &= static_cast<std::uint8_t>(~(1u << (code % 8)));
      }
    }
    int count = 0;
    for (auto& opener : openers_) {
      if (opener.data >= 0) {
        count += ::send(opener.data, records, size, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                 static_cast<ssize_t>(size);
      }
    }
    return count;
  }

 private:
  std::string node_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;

  void Close() {
    if (listen_ >= 0) {
      ::close(listen_);
    }
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  void Serve() {
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& opener : openers_) {
          fds.push_back({opener.control, POLLIN, 0});
        }
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        continue;
      }
      if (fds[0].revents != 0) {
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          openers_.push_back({fd, -1});
        }
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents != 0) {
          Receive(fds[i].fd);
        }
      }
    }
  }

  void Drop(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(openers_.begin(), openers_.end(),
                              [fd](const Opener& o) { return o.control == fd; });
    if (found != openers_.end()) {
      if (found->data >= 0) {
        ::close(found->data);
      }
      openers_.erase(found);
    }
    ::close(fd);
  }

  void Receive(int fd) {
    std::uint8_t buffer[512];
    iovec part{buffer, sizeof buffer};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0) {
      Drop(fd);
      return;
    }
    int passed = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&passed, CMSG_DATA(header), sizeof(int));
      }
    }
    if (got == 8 && std::memcmp(buffer, "OPEN", 4) == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& opener : openers_) {
        if (opener.control == fd) {
          if (opener.data >= 0) {
            ::close(opener.data);
          }
          opener.data = passed;
          passed = -1;
        }
      }
      if (passed >= 0) {
        ::close(passed);
      }
      return;
    }
    if (passed >= 0) {
      ::close(passed);
    }
    if (got < 4) {
      Drop(fd);
      return;
    }
    std::uint32_t number;
    std::memcpy(&number, buffer, 4);
    std::vector<std::uint8_t> record(buffer + 4, buffer + got);
    std::int32_t result = 0;
    std::int32_t error = 0;
    const bool key_state = _IOC_TYPE(number) == 'E' && _IOC_NR(number) == 0x18 &&
                           _IOC_DIR(number) == _IOC_READ && record.size() == _IOC_SIZE(number);
    if (!key_state) {
      result = -1;
      error = ENOTTY;
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      std::fill(record.begin(), record.end(), 0);
      const std::size_t size = std::min(record.size(), keys_.size());
      std::memcpy(record.data(), keys_.data(), size);
      result = static_cast<std::int32_t>(size);
    }
    std::vector<std::uint8_t> answer(8);
    std::memcpy(answer.data(), &result, 4);
    std::memcpy(answer.data() + 4, &error, 4);
    answer.insert(answer.end(), record.begin(), record.end());
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
};

SimulatedInputDevice::SimulatedInputDevice(std::string node)
    : impl_(std::make_unique<Impl>(std::move(node))) {}

SimulatedInputDevice::~SimulatedInputDevice() = default;

int SimulatedInputDevice::Key(std::uint16_t code, std::int32_t value) {
  return impl_->Send(code, value, true);
}

int SimulatedInputDevice::LoneRecord(std::uint16_t code, std::int32_t value) {
  return impl_->Send(code, value, false);
}

int SimulatedInputDevice::Openers() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return static_cast<int>(std::count_if(impl_->openers_.begin(), impl_->openers_.end(),
                                        [](const Opener& o) { return o.data >= 0; }));
}

std::string AddLed(const std::string& root, const std::string& name) {
  const std::string dir = root + "/sys/class/leds/" + name + "/";
  std::filesystem::create_directories(dir);
  WriteFile(dir + "brightness", "0");
  WriteFile(dir + "trigger", "none");
  WriteFile(dir + "delay_on", "0");
  WriteFile(dir + "delay_off", "0");
  return dir;
}

std::string AddHwmon(const std::string& root, const std::string& driver, const std::string& name,
                     const std::map<std::string, std::string>& attributes) {
  const std::string dir = root + "/sys/bus/i2c/drivers/" + driver + "/" + name + "/";
  std::filesystem::create_directories(dir);
  for (const auto& [attribute, value] : attributes) {
    WriteFile(dir + attribute, value);
  }
  return dir;
}

bool SetSysfsValue(const std::string& root, const std::string& relative, const std::string& value) {
  const std::filesystem::path path = std::filesystem::path(relative).lexically_normal();
  if (path.empty() || path.is_absolute() || *path.begin() == "..") {
    return false;
  }
  std::ofstream out(root + "/sys/" + path.string(), std::ios::trunc);
  out << value;
  out.close();
  return !out.fail();
}

}  // namespace tavik::platform
