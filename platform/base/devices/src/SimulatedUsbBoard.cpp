#include "tavik/platform/SimulatedUsbBoard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "tavik/platform/vuar.h"

namespace tavik::platform {
namespace {

struct Client {
  int control = -1;
  int data = -1;  // the opener's end of the data pair, received with "OPEN"
  std::set<std::uint32_t> registered;
};

std::size_t RecordSize(std::uint32_t number) {
  return _IOC_SIZE(number);
}

}  // namespace

std::array<char, 16> BoardName(const std::string& text) {
  std::array<char, 16> name{};
  std::memcpy(name.data(), text.data(), std::min<std::size_t>(text.size(), name.size()));
  return name;
}

class SimulatedUsbBoard::Impl {
 public:
  std::mutex mutex_;
  std::map<std::uint32_t, int> failures_;  // Guarded by mutex_.
  std::vector<Request> requests_;          // Guarded by mutex_.
  std::map<int, Client> clients_;          // Guarded by mutex_.
  std::vector<Alarm> alarms_;              // Guarded by mutex_.
  std::vector<Relay> relays_;              // Guarded by mutex_.

  Impl(std::string node, std::vector<Alarm> alarms, std::vector<Relay> relays)
      : alarms_(std::move(alarms)), relays_(std::move(relays)), node_(std::move(node)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listen_ < 0 || node_.size() >= sizeof address.sun_path) {
      Close();
      throw std::runtime_error("cannot create the board's node " + node_);
    }
    std::memcpy(address.sun_path, node_.c_str(), node_.size() + 1);
    ::unlink(node_.c_str());
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 16) != 0) {
      const std::string error = std::strerror(errno);
      Close();
      throw std::runtime_error("cannot bind the board's node " + node_ + ": " + error);
    }
    thread_ = std::thread([this] { Serve(); });
  }

  ~Impl() {
    const char byte = 'q';
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [fd, client] : clients_) {
      ::close(client.control);
      if (client.data >= 0) {
        ::close(client.data);
      }
    }
    Close();
    ::unlink(node_.c_str());
  }

  int Send(std::uint32_t type, std::uint32_t index, std::uint32_t state, bool any) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type == VUAR_ALARM && index < alarms_.size()) {
      alarms_[index].active = state != 0;
    }
    const vuar_event event{type, index, state};
    int count = 0;
    for (auto& [fd, client] : clients_) {
      if (client.data >= 0 && (any || client.registered.count(type) != 0)) {
        count += ::send(client.data, &event, sizeof event, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                 static_cast<ssize_t>(sizeof event);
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
        for (auto& [fd, client] : clients_) {
          fds.push_back({fd, POLLIN, 0});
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
          clients_[fd].control = fd;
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
    auto found = clients_.find(fd);
    if (found != clients_.end()) {
      if (found->second.data >= 0) {
        ::close(found->second.data);
      }
      clients_.erase(found);
    }
    ::close(fd);
  }

  void Receive(int fd) {
    std::uint8_t buffer[256];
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
      Client& client = clients_[fd];
      if (client.data >= 0) {
        ::close(client.data);
      }
      client.data = passed;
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back({number, record});
      auto failure = failures_.find(number);
      if (failure != failures_.end()) {
        result = -1;
        error = failure->second;
        failures_.erase(failure);
      } else {
        error = Answer(fd, number, record);
        result = error == 0 ? 0 : -1;
      }
    }
    std::vector<std::uint8_t> answer(8);
    std::memcpy(answer.data(), &result, 4);
    std::memcpy(answer.data() + 4, &error, 4);
    answer.insert(answer.end(), record.begin(), record.end());
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  template <typename T>
  static T Load(const std::vector<std::uint8_t>& record) {
    T value;
    std::memcpy(&value, record.data(), sizeof value);
    return value;
  }
  template <typename T>
  static void Store(std::vector<std::uint8_t>& record, const T& value) {
    std::memcpy(record.data(), &value, sizeof value);
  }

  // Answers one request into the record; 0 or an errno. Called under mutex_.
  int Answer(int fd, std::uint32_t number, std::vector<std::uint8_t>& record) {
    static const std::uint32_t kTable[] = {
        VUAR_REGISTER_EVENT,  VUAR_UNREGISTER_EVENT, VUAR_GET_ALARM_STATE,  VUAR_GET_ALARM_COUNT,
        VUAR_GET_ALARM_INFO,  VUAR_GET_ALARM_PARAMS, VUAR_SET_ALARM_PARAMS, VUAR_GET_RELAY_COUNT,
        VUAR_GET_RELAY_INFO,  VUAR_GET_RELAY_PARAMS, VUAR_SET_RELAY_PARAMS, VUAR_GET_RELAY_STATE,
        VUAR_SET_RELAY_STATE, VUAR_TRIGGER_RELAY};
    if (std::find(std::begin(kTable), std::end(kTable), number) == std::end(kTable)) {
      return ENOTTY;
    }
    if (record.size() != RecordSize(number)) {
      return EINVAL;
    }
    const std::uint32_t first = Load<std::uint32_t>(record);
    const bool alarm_ok = first < alarms_.size();
    const bool relay_ok = first < relays_.size();
    switch (number) {
      case VUAR_REGISTER_EVENT:
        if (first != VUAR_ALARM && first != VUAR_CONFIGURATION) {
          return EINVAL;
        }
        clients_[fd].registered.insert(first);
        return 0;
      case VUAR_UNREGISTER_EVENT:
        return clients_[fd].registered.erase(first) == 1 ? 0 : EINVAL;
      case VUAR_GET_ALARM_COUNT:
        Store(record, static_cast<std::uint32_t>(alarms_.size()));
        return 0;
      case VUAR_GET_RELAY_COUNT:
        Store(record, static_cast<std::uint32_t>(relays_.size()));
        return 0;
      case VUAR_TRIGGER_RELAY:
        if (!relay_ok) {
          return EINVAL;
        }
        ++relays_[first].triggers;
        return 0;
      default:
        break;
    }
    if (number == VUAR_GET_ALARM_STATE || number == VUAR_GET_ALARM_INFO ||
        number == VUAR_GET_ALARM_PARAMS || number == VUAR_SET_ALARM_PARAMS) {
      if (!alarm_ok) {
        return EINVAL;
      }
      Alarm& alarm = alarms_[first];
      if (number == VUAR_GET_ALARM_STATE) {
        Store(record, vuar_state{first, alarm.active ? 1u : 0u});
      } else if (number == VUAR_GET_ALARM_INFO) {
        vuar_info info{first, {}, alarm.value};
        std::memcpy(info.name, alarm.name.data(), 16);
        Store(record, info);
      } else if (number == VUAR_GET_ALARM_PARAMS) {
        Store(record, vuar_alarm_params{first, alarm.flags, alarm.parameter});
      } else {
        const auto params = Load<vuar_alarm_params>(record);
        alarm.flags = params.flags;
        alarm.parameter = params.value;
      }
      return 0;
    }
    if (!relay_ok) {
      return EINVAL;
    }
    Relay& relay = relays_[first];
    if (number == VUAR_GET_RELAY_INFO) {
      vuar_info info{first, {}, relay.value};
      std::memcpy(info.name, relay.name.data(), 16);
      Store(record, info);
    } else if (number == VUAR_GET_RELAY_PARAMS) {
      Store(record, vuar_relay_params{first, relay.param1, relay.param2, relay.param3});
    } else if (number == VUAR_SET_RELAY_PARAMS) {
      const auto params = Load<vuar_relay_params>(record);
      relay.param1 = params.param1;
      relay.param2 = params.param2;
      relay.param3 = params.param3;
    } else if (number == VUAR_GET_RELAY_STATE) {
      Store(record, vuar_state{first, relay.on ? 1u : 0u});
    } else {  // VUAR_SET_RELAY_STATE
      relay.on = Load<vuar_state>(record).state != 0;
    }
    return 0;
  }
};

SimulatedUsbBoard::SimulatedUsbBoard(std::string node, std::vector<Alarm> alarms,
                                     std::vector<Relay> relays)
    : impl_(std::make_unique<Impl>(std::move(node), std::move(alarms), std::move(relays))) {}

SimulatedUsbBoard::~SimulatedUsbBoard() = default;

int SimulatedUsbBoard::RaiseAlarm(std::uint32_t index, bool active) {
  return impl_->Send(VUAR_ALARM, index, active ? 1 : 0, false);
}

int SimulatedUsbBoard::SendEvent(std::uint32_t type, std::uint32_t index, std::uint32_t state) {
  const bool any = type != VUAR_ALARM && type != VUAR_CONFIGURATION;
  return impl_->Send(type, index, state, any);
}

void SimulatedUsbBoard::FailNext(std::uint32_t number, int error) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  impl_->failures_[number] = error;
}

std::vector<SimulatedUsbBoard::Request> SimulatedUsbBoard::TakeRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::vector<Request> taken;
  taken.swap(impl_->requests_);
  return taken;
}

int SimulatedUsbBoard::Listeners(std::uint32_t type) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  int count = 0;
  for (auto& [fd, client] : impl_->clients_) {
    count += client.registered.count(type) != 0;
  }
  return count;
}

int SimulatedUsbBoard::Clients() {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return static_cast<int>(impl_->clients_.size());
}

SimulatedUsbBoard::Alarm SimulatedUsbBoard::alarm(std::uint32_t index) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->alarms_.at(index);
}

SimulatedUsbBoard::Relay SimulatedUsbBoard::relay(std::uint32_t index) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->relays_.at(index);
}

}  // namespace tavik::platform
