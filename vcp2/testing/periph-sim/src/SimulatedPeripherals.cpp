#include "tavik/platform/SimulatedPeripherals.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <mqueue.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ClassPeripherals.h"
#include "vcp2/message/vcp2_message.h"
#include "vcp2/peripheral/vcp2Peripheral.h"

namespace tavik::platform {
namespace {

Frame FrameOf(const vcp2_message& message) {
  Frame frame;
  std::memcpy(frame.data(), &message, frame.size());
  return frame;
}

// The common class at one address; what it sends goes to the sink.
class CommonPeripheral : public vcp2Peripheral {
 public:
  CommonPeripheral(std::uint16_t address, std::function<void(const Frame&)> sink)
      : vcp2Peripheral(nullptr, nullptr, address, 0x7FF0, vcp2_version{0, 1}, vcp2_version{0, 1}, 0,
                       0, 0),
        sink_(std::move(sink)) {}
  int messageSend(vcp2_message* frame) override {
    sink_(FrameOf(*frame));
    return 0;
  }

 private:
  std::function<void(const Frame&)> sink_;
};

Frame EventFrame(std::uint16_t address, std::uint8_t id, const std::vector<std::uint8_t>& payload) {
  vcp2_message event;
  vcp2_initialize_message_struct(&event, address, VCP2_MESSAGE_TYPE_EVENT, id);
  std::memcpy(event.cre.e.payload, payload.data(),
              std::min<std::size_t>(payload.size(), VCP2_MESSAGE_PAYLOAD_SIZE));
  return FrameOf(event);
}

}  // namespace

class SimulatedMicrocontroller::Impl {
 public:
  explicit Impl(Options options) : options_(std::move(options)) {
    auto state = NewImagingState();
    const FrameSink sink = [this](const Frame& frame) { QueueLocked(frame); };
    for (std::uint16_t address : options_.addresses) {
      peripherals_[address] =
          std::make_unique<ClassPeripheral>(address, 0x7FF0, sink, state, scripts_);
    }
    if (options_.imaging) {
      for (const auto& [address, class_id] : kImagingPeripherals) {
        peripherals_[address] =
            std::make_unique<ClassPeripheral>(address, class_id, sink, state, scripts_);
      }
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listen_ < 0 || options_.node.size() >= sizeof address.sun_path) {
      throw std::runtime_error("cannot create " + options_.node);
    }
    std::memcpy(address.sun_path, options_.node.c_str(), options_.node.size() + 1);
    ::unlink(options_.node.c_str());
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 8) != 0) {
      throw std::runtime_error("cannot bind " + options_.node + ": " + std::strerror(errno));
    }
    thread_ = std::thread([this] { Serve(); });
  }

  ~Impl() {
    const char byte = 'q';
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
    for (int fd : clients_) {
      ::close(fd);
    }
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::unlink(options_.node.c_str());
  }

  // Called with mutex_ held.
  void QueueLocked(const Frame& frame) {
    queue_.push_back(frame);
    if (!options_.line_fifo.empty()) {
      const int fd = ::open(options_.line_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        const char level = '1';
        (void)!::write(fd, &level, 1);
        ::close(fd);
      }
    }
  }

  std::mutex mutex_;
  std::deque<Frame> queue_;                            // Guarded by mutex_.
  std::vector<SimulatedMicrocontroller::Received> received_;  // Guarded by mutex_.
  // Answers scripted per (address, opcode). Guarded by mutex_.
  std::shared_ptr<std::map<std::pair<std::uint16_t, std::uint8_t>, std::deque<ScriptedAnswer>>>
      scripts_ = std::make_shared<
          std::map<std::pair<std::uint16_t, std::uint8_t>, std::deque<ScriptedAnswer>>>();
  bool silent_ = false;                                // Guarded by mutex_.
  int failure_ = 0;                                    // Guarded by mutex_.
  int transfers_ = 0;                                  // Guarded by mutex_.
  std::pair<std::uint32_t, std::uint8_t> last_{0, 0};  // Guarded by mutex_.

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
    std::uint8_t buffer[4096];
    iovec part{buffer, sizeof buffer};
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
        ::close(passed);  // the data channel: this device only takes requests
      }
    }
    if (got == 8 && std::memcmp(buffer, "OPEN", 4) == 0) {
      return true;
    }
    std::int32_t result = -1;
    std::int32_t error = ENOTTY;
    std::vector<std::uint8_t> in;
    std::uint32_t number = 0;
    if (got >= 4) {
      std::memcpy(&number, buffer, 4);
    }
    if (_IOC_TYPE(number) == SPI_IOC_MAGIC && _IOC_NR(number) == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t offset = 4;
      std::int32_t total = 0;
      bool valid = true;
      while (offset < static_cast<std::size_t>(got)) {
        if (offset + 9 > static_cast<std::size_t>(got)) {
          valid = false;
          break;
        }
        std::uint32_t length;
        std::memcpy(&length, buffer + offset, 4);
        std::memcpy(&last_.first, buffer + offset + 4, 4);
        last_.second = buffer[offset + 8];
        offset += 9;
        if (offset + length > static_cast<std::size_t>(got)) {
          valid = false;
          break;
        }
        Transfer(buffer + offset, length, in);
        offset += length;
        total += static_cast<std::int32_t>(length);
      }
      if (failure_ != 0) {
        result = -1;
        error = failure_;
        in.clear();
      } else if (valid) {
        result = total;
        error = 0;
      } else {
        result = -1;
        error = EINVAL;
        in.clear();
      }
    }
    std::vector<std::uint8_t> answer(8);
    std::memcpy(answer.data(), &result, 4);
    std::memcpy(answer.data() + 4, &error, 4);
    answer.insert(answer.end(), in.begin(), in.end());
    return ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) >= 0;
  }

  // One transfer: clocks out what waits, then takes the command. Called with
  // mutex_ held.
  void Transfer(const std::uint8_t* out, std::uint32_t length, std::vector<std::uint8_t>& in) {
    ++transfers_;
    if (failure_ != 0) {
      return;
    }
    Frame next{};
    if (length == 32 && !queue_.empty()) {
      next = queue_.front();
      queue_.pop_front();
    }
    in.insert(in.end(), next.begin(), next.begin() + std::min<std::uint32_t>(length, 32));
    if (length > 32) {
      in.insert(in.end(), length - 32, 0);
    }
    if (length != 32) {
      return;
    }
    Frame command;
    std::memcpy(command.data(), out, 32);
    if (command == Frame{}) {
      return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    received_.push_back({static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000u,
                         command});
    vcp2_message frame;
    std::memcpy(&frame, out, 32);
    auto peripheral = peripherals_.find(frame.route.peripheral_address);
    if (!silent_ && frame.route.type == VCP2_MESSAGE_TYPE_COMMAND &&
        peripheral != peripherals_.end()) {
      peripheral->second->command(&frame);
    }
  }

  Options options_;
  std::map<std::uint16_t, std::unique_ptr<ClassPeripheral>> peripherals_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::vector<int> clients_;  // serve thread only
  std::thread thread_;
};

SimulatedMicrocontroller::SimulatedMicrocontroller(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
SimulatedMicrocontroller::~SimulatedMicrocontroller() = default;

void SimulatedMicrocontroller::Event(std::uint16_t address, std::uint8_t id,
                                     const std::vector<std::uint8_t>& payload) {
  Queue(EventFrame(address, id, payload));
}

void SimulatedMicrocontroller::Queue(const Frame& frame) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->QueueLocked(frame);
}

void SimulatedMicrocontroller::SetSilent(bool silent) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->silent_ = silent;
}

void SimulatedMicrocontroller::SetFailure(int error) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->failure_ = error;
}

std::vector<Frame> SimulatedMicrocontroller::TakeReceived() {
  std::vector<Frame> frames;
  for (const auto& received : TakeReceivedWithTimes()) {
    frames.push_back(received.frame);
  }
  return frames;
}

std::vector<SimulatedMicrocontroller::Received> SimulatedMicrocontroller::TakeReceivedWithTimes() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::vector<Received> taken;
  taken.swap(impl_->received_);
  return taken;
}

void SimulatedMicrocontroller::Answer(std::uint16_t address, std::uint8_t opcode,
                                      const std::vector<std::uint8_t>& payload) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  (*impl_->scripts_)[{address, opcode}].push_back({false, 0, payload});
}

void SimulatedMicrocontroller::AnswerError(std::uint16_t address, std::uint8_t opcode,
                                           std::uint16_t id,
                                           const std::vector<std::uint8_t>& detail) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  (*impl_->scripts_)[{address, opcode}].push_back({true, id, detail});
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> SimulatedMicrocontroller::ImagingAddresses() {
  return kImagingPeripherals;
}

int SimulatedMicrocontroller::Transfers() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->transfers_;
}

std::size_t SimulatedMicrocontroller::Queued() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->queue_.size();
}

std::pair<std::uint32_t, std::uint8_t> SimulatedMicrocontroller::LastTransferSettings() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->last_;
}

class SimulatedQueuePeer::Impl {
 public:
  explicit Impl(Options options) : options_(std::move(options)) {
    for (std::uint16_t address : options_.addresses) {
      peripherals_[address] =
          std::make_unique<CommonPeripheral>(address, [this](const Frame& frame) { Send(frame); });
    }
    mq_unlink("/VCP2_Commands");
    mq_unlink("/VCP2_ResponseEvents");
    mq_attr commands{};
    commands.mq_maxmsg = 10;
    commands.mq_msgsize = 32;
    mq_attr responses{};
    responses.mq_maxmsg = 10;
    responses.mq_msgsize = options_.response_message_size;
    commands_ = mq_open("/VCP2_Commands", O_RDONLY | O_CREAT | O_CLOEXEC, 0600, &commands);
    responses_ = mq_open("/VCP2_ResponseEvents", O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600,
                         &responses);
    if (commands_ == -1 || responses_ == -1) {
      const std::string error = std::strerror(errno);
      Close();
      throw std::runtime_error("cannot create the message queues: " + error);
    }
    for (int i = 0; i < options_.stale; ++i) {
      vcp2_message stale;
      vcp2_initialize_message_struct(&stale, 0x0400, VCP2_MESSAGE_TYPE_RESPONSE, 0);
      stale.route.application_address = 0x0020;
      stale.route.uuid = 0xDEAD0000u + static_cast<std::uint32_t>(i);
      Send(FrameOf(stale));
    }
    thread_ = std::thread([this] { Serve(); });
  }

  ~Impl() {
    running_ = false;
    thread_.join();
    Close();
  }

  void Send(const Frame& frame) {
    std::vector<char> message(static_cast<std::size_t>(options_.response_message_size),
                              static_cast<char>(0xEE));
    std::memcpy(message.data(), frame.data(), std::min<std::size_t>(32, message.size()));
    (void)mq_send(responses_, message.data(), message.size(), 0);
  }

  std::mutex mutex_;
  std::vector<Frame> received_;  // Guarded by mutex_.
  bool silent_ = false;          // Guarded by mutex_.

 private:
  void Close() {
    if (commands_ != -1) {
      mq_close(commands_);
    }
    if (responses_ != -1) {
      mq_close(responses_);
    }
    mq_unlink("/VCP2_Commands");
    mq_unlink("/VCP2_ResponseEvents");
  }

  void Serve() {
    while (running_) {
      timespec deadline{};
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_nsec += 50 * 1000 * 1000;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
      char buffer[32];
      const ssize_t got = mq_timedreceive(commands_, buffer, sizeof buffer, nullptr, &deadline);
      if (got != 32) {
        continue;
      }
      vcp2_message frame;
      std::memcpy(&frame, buffer, 32);
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(FrameOf(frame));
      auto peripheral = peripherals_.find(frame.route.peripheral_address);
      if (!silent_ && peripheral != peripherals_.end()) {
        peripheral->second->command(&frame);
      }
    }
  }

  Options options_;
  std::map<std::uint16_t, std::unique_ptr<CommonPeripheral>> peripherals_;
  mqd_t commands_ = -1;
  mqd_t responses_ = -1;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

SimulatedQueuePeer::SimulatedQueuePeer(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
SimulatedQueuePeer::~SimulatedQueuePeer() = default;

void SimulatedQueuePeer::Event(std::uint16_t address, std::uint8_t id,
                               const std::vector<std::uint8_t>& payload) {
  Send(EventFrame(address, id, payload));
}

void SimulatedQueuePeer::Send(const Frame& frame) {
  impl_->Send(frame);
}

void SimulatedQueuePeer::SetSilent(bool silent) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->silent_ = silent;
}

std::vector<Frame> SimulatedQueuePeer::TakeReceived() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::vector<Frame> taken;
  taken.swap(impl_->received_);
  return taken;
}

}  // namespace tavik::platform
