#include "tavik/platform/SimulatedFpga.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tavik::platform {
namespace {

constexpr std::uint32_t kWindow = SimulatedFpga::kTxFifo;
constexpr std::uint32_t kWindowSize = 0x48 + 8 + 32768;
constexpr std::uint32_t kTxBuffer = 8;
constexpr std::uint32_t kRxCounters = 0x48;
constexpr std::uint32_t kRxBuffer = 0x50;
constexpr std::uint32_t kRxSize = 32768;
// Large enough for the biggest message of the console tool (4106 bytes).
constexpr std::size_t kMessageLimit = 65536;

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace

class SimulatedFpga::Impl {
 public:
  explicit Impl(const std::string& node) : memory_(kWindowSize, 0), node_(node) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listen_ < 0 || node.size() >= sizeof address.sun_path) {
      throw std::runtime_error("cannot create " + node);
    }
    std::memcpy(address.sun_path, node.c_str(), node.size() + 1);
    ::unlink(node.c_str());
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 8) != 0) {
      throw std::runtime_error("cannot bind " + node + ": " + std::strerror(errno));
    }
    serve_ = std::thread([this] { Serve(); });
    processor_ = std::thread([this] { Process(); });
  }

  ~Impl() {
    stop_ = true;
    const char byte = 'q';
    (void)!::write(wake_[1], &byte, 1);
    serve_.join();
    processor_.join();
    for (int fd : clients_) {
      ::close(fd);
    }
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::unlink(node_.c_str());
  }

  std::mutex mutex_;
  std::vector<std::uint8_t> memory_;             // Guarded by mutex_.
  std::vector<std::vector<Transfer>> messages_;  // Guarded by mutex_.
  std::vector<std::string> lines_;               // Guarded by mutex_.
  bool silent_ = false;                          // Guarded by mutex_.

  // Called with mutex_ held.
  std::uint8_t* At(std::uint32_t address, std::uint32_t length) {
    if (address < kWindow || address - kWindow > kWindowSize ||
        length > kWindowSize - (address - kWindow)) {
      return nullptr;
    }
    return memory_.data() + (address - kWindow);
  }

 private:
  void Serve() {
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      for (int fd : clients_) {
        fds.push_back({fd, POLLIN, 0});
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
          clients_.push_back(fd);
        }
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents != 0 && !Handle(fds[i].fd)) {
          ::close(fds[i].fd);
          clients_.erase(std::find(clients_.begin(), clients_.end(), fds[i].fd));
        }
      }
    }
  }

  // One message of a client; false when the client has gone.
  bool Handle(int fd) {
    std::vector<std::uint8_t> buffer(kMessageLimit);
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0) {
      return false;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
        int passed;
        std::memcpy(&passed, CMSG_DATA(header), sizeof passed);
        ::close(passed);  // only requests reach this device
      }
    }
    if (got == 8 && std::memcmp(buffer.data(), "OPEN", 4) == 0) {
      return true;
    }
    std::int32_t result = -1;
    std::int32_t error = ENOTTY;
    std::vector<std::uint8_t> in;
    std::uint32_t number = 0;
    if (got >= 4) {
      std::memcpy(&number, buffer.data(), 4);
    }
    if (_IOC_TYPE(number) == SPI_IOC_MAGIC && _IOC_NR(number) == 0) {
      std::vector<Transfer> transfers;
      std::size_t offset = 4;
      bool valid = true;
      while (offset < static_cast<std::size_t>(got)) {
        if (offset + 9 > static_cast<std::size_t>(got)) {
          valid = false;
          break;
        }
        Transfer t;
        std::memcpy(&t.length, buffer.data() + offset, 4);
        std::memcpy(&t.speed, buffer.data() + offset + 4, 4);
        t.bits = buffer[offset + 8];
        offset += 9;
        if (offset + t.length > static_cast<std::size_t>(got)) {
          valid = false;
          break;
        }
        t.out.assign(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                     buffer.begin() + static_cast<std::ptrdiff_t>(offset + t.length));
        offset += t.length;
        transfers.push_back(std::move(t));
      }
      if (valid) {
        std::lock_guard<std::mutex> lock(mutex_);
        result = 0;
        for (const auto& t : transfers) {
          result += static_cast<std::int32_t>(t.length);
        }
        in = Execute(transfers);
        error = 0;
        // A record for tests and tools, not a log: the oldest go first.
        if (messages_.size() >= 4096) {
          messages_.erase(messages_.begin(), messages_.begin() + 2048);
        }
        messages_.push_back(std::move(transfers));
      } else {
        error = EINVAL;
      }
    }
    std::vector<std::uint8_t> answer(8);
    std::memcpy(answer.data(), &result, 4);
    std::memcpy(answer.data() + 4, &error, 4);
    answer.insert(answer.end(), in.begin(), in.end());
    return ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) >= 0;
  }

  // The bytes clocked in for a message. Called with mutex_ held.
  std::vector<std::uint8_t> Execute(const std::vector<Transfer>& transfers) {
    std::size_t total = 0;
    for (const auto& t : transfers) {
      total += t.length;
    }
    std::vector<std::uint8_t> in(total, 0);
    if (transfers.size() == 1 && transfers[0].length >= 9 && transfers[0].out[0] == 0x2C) {
      const auto& out = transfers[0].out;
      const std::uint32_t n = Le32(&out[1]) + 1;
      const std::uint32_t address = Le32(&out[5]);
      if (n == out.size() - 9) {
        if (std::uint8_t* target = At(address, n)) {
          std::memcpy(target, out.data() + 9, n);
        }
      }
    } else if (transfers.size() == 2 && transfers[0].length == 17 && transfers[0].out[0] == 0xEF) {
      const auto& header = transfers[0].out;
      const std::uint32_t n = std::min(Be32(&header[1]) + 1, transfers[1].length);
      const std::uint32_t address = Be32(&header[5]);
      if (const std::uint8_t* source = At(address, n)) {
        std::memcpy(in.data() + 17, source, n);
      }
    }
    return in;
  }

  // The soft processor: takes lines from the TX FIFO and answers into the RX
  // FIFO.
  void Process() {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> lock(mutex_);
      if (silent_) {
        continue;
      }
      std::uint8_t* tx = memory_.data();
      const std::uint32_t read = Le32(tx);
      const std::uint32_t write = Le32(tx + 4);
      std::uint32_t waiting = write - read;
      if (write < read) {
        waiting = write + 64 - read;
      }
      if (waiting > 0 && waiting <= 64) {
        for (std::uint32_t i = 0; i < waiting; ++i) {
          const char c = static_cast<char>(tx[kTxBuffer + ((read + i) & 0x3F)]);
          if (c == '\n') {
            Run(line_);
            line_.clear();
          } else {
            line_ += c;
          }
        }
        std::memcpy(tx, &write, 4);  // everything up to writeCnt taken
      }
      Flush();
    }
  }

  // Called with mutex_ held.
  void Run(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
      line.pop_back();
    }
    lines_.push_back(line);
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string answer;
    if (command.empty()) {
    } else if (command == "help") {
      answer = "commands: help version echo count\n";
    } else if (command == "version") {
      answer = "fpga soft processor (simulated) 1.0\n";
    } else if (command == "echo") {
      std::string rest;
      std::getline(words, rest);
      answer = (rest.empty() ? rest : rest.substr(1)) + "\n";
    } else if (command == "count") {
      long n = 0;
      words >> n;
      for (long i = 0; i < std::clamp(n, 0L, 100000L); ++i) {
        answer += static_cast<char>('0' + i % 10);
      }
      answer += "\n";
    } else {
      answer = "unknown command: " + command + "\n";
    }
    pending_.insert(pending_.end(), answer.begin(), answer.end());
    pending_.push_back('$');
    pending_.push_back(' ');
  }

  // Moves pending output into the RX FIFO as far as it has room. Called
  // with mutex_ held.
  void Flush() {
    std::uint8_t* rx = memory_.data() + kRxCounters;
    const std::uint32_t read = Le32(rx) & (kRxSize - 1);
    std::uint32_t write = Le32(rx + 4) & (kRxSize - 1);
    while (!pending_.empty()) {
      const std::uint32_t used = (write - read) & (kRxSize - 1);
      if (used == kRxSize - 1) {
        break;
      }
      memory_[kRxBuffer + write] = static_cast<std::uint8_t>(pending_.front());
      pending_.pop_front();
      write = (write + 1) & (kRxSize - 1);
    }
    std::memcpy(rx + 4, &write, 4);  // published after the characters
  }

  std::string node_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::vector<int> clients_;  // serve thread only
  std::atomic<bool> stop_{false};
  std::string line_;          // Guarded by mutex_.
  std::deque<char> pending_;  // Guarded by mutex_.
  std::thread serve_;
  std::thread processor_;
};

SimulatedFpga::SimulatedFpga(const std::string& node) : impl_(std::make_unique<Impl>(node)) {}

SimulatedFpga::~SimulatedFpga() = default;

void SimulatedFpga::SetSilent(bool silent) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->silent_ = silent;
}

void SimulatedFpga::Poke(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  if (std::uint8_t* target = impl_->At(address, static_cast<std::uint32_t>(bytes.size()))) {
    std::memcpy(target, bytes.data(), bytes.size());
  }
}

std::vector<std::uint8_t> SimulatedFpga::Peek(std::uint32_t address, std::uint32_t length) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::vector<std::uint8_t> out(length, 0);
  if (const std::uint8_t* source = impl_->At(address, length)) {
    std::memcpy(out.data(), source, length);
  }
  return out;
}

std::vector<std::vector<SimulatedFpga::Transfer>> SimulatedFpga::TakeMessages() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return std::exchange(impl_->messages_, {});
}

std::vector<std::string> SimulatedFpga::TakeLines() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return std::exchange(impl_->lines_, {});
}

}  // namespace tavik::platform
