#include "ApplicationVcp2Cookie.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "Wire.h"
#include "vcp2/message/vcp2_log.h"
#include "vcp2/message/vcp2_router_0000.h"

namespace {

constexpr const char* kSendCommand =
    "int applicationVcp2Cookie::sendCommand(vcp2_message*, vcp2_message*)";
constexpr const char* kSendCommandAsync =
    "int applicationVcp2Cookie::sendCommandAsync(vcp2_message*, void (*)(void*, vcp2_message*))";
constexpr const char* kRegisterCallback =
    "int applicationVcp2Cookie::_registerCallback(vcp2_message_routing*, void (*)(void*, "
    "vcp2_message*), bool)";
constexpr const char* kUnregisterCallback =
    "int applicationVcp2Cookie::_unregisterCallback(vcp2_message_routing*, void (*)(void*, "
    "vcp2_message*))";
constexpr const char* kBlockedCallback =
    "void applicationVcp2Cookie::blockedCallback(vcp2_message*)";
constexpr const char* kCommandSend = "bool applicationZmqContainer::commandSend(vcp2_message*)";

// Each calling thread's own wake descriptor (an eventfd), made on its first
// blocking call and closed when the thread ends; -1 when none can be made.
class ThreadWake {
 public:
  ThreadWake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ThreadWake() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  ThreadWake(const ThreadWake&) = delete;
  ThreadWake& operator=(const ThreadWake&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

int ThreadWakeFd() {
  thread_local ThreadWake wake;
  return wake.fd();
}

vcp2_message_routing EventKey(vcp2_address peripheral_address) {
  vcp2_message_routing key;
  std::memset(&key, 0, sizeof key);
  key.peripheral_address = peripheral_address;
  key.type = VCP2_MESSAGE_TYPE_EVENT;
  return key;
}

}  // namespace

bool _vcp2CompareRouting::operator()(const vcp2_message_routing& a,
                                     const vcp2_message_routing& b) const {
  const std::uint16_t pa = a.peripheral_address, pb = b.peripheral_address;
  if (pa != pb) {
    return pa < pb;
  }
  const std::uint8_t ta = a.type, tb = b.type;
  if (ta != tb) {
    return ta < tb;
  }
  const std::uint32_t ua = a.uuid, ub = b.uuid;
  return ua < ub;
}

// ------------------------------------------------------------ poll handler

applicationResponsePollHandler::applicationResponsePollHandler(int fd, std::function<void()> run)
    : pollHandler(fd), run_(std::move(run)) {}

void applicationResponsePollHandler::run() {
  run_();
}

// ------------------------------------------------------------ container

applicationZmqContainer::applicationZmqContainer(const std::string& endpoint, void* log_cookie,
                                                 applicationVcp2Cookie* owner)
    : log_cookie_(log_cookie), owner_(owner), context_(1) {
  try {
    transport_ = std::make_unique<vmark::lib::zmqTransport>(log_cookie, &context_);
    dealer_ = vmark::lib::createIpcSocket(context_, zmq::socket_type::dealer);
    dealer_->connect(endpoint);
    dealer_fd_ = dealer_->get(zmq::sockopt::fd);
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event watch{};
    watch.events = EPOLLIN;
    if (epoll_fd_ < 0 || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, dealer_fd_, &watch) != 0) {
      throw std::runtime_error(std::string("epoll failed: ") + std::strerror(errno));
    }
    queue_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (queue_fd_ < 0) {
      throw std::runtime_error(std::string("eventfd failed: ") + std::strerror(errno));
    }
    transport_->addPollHandler(
        std::make_shared<applicationResponsePollHandler>(epoll_fd_, [this] { pollDealer(); }));
    transport_->addPollHandler(
        std::make_shared<applicationResponsePollHandler>(queue_fd_, [this] { pollQueue(); }));
  } catch (const std::exception& e) {
    vcp2_log(log_cookie, VCP2_LOG_PRIORITY_ERR, "applicationZmqContainer: socket create failed: %s",
             e.what());
    if (queue_fd_ >= 0) {
      ::close(queue_fd_);
    }
    if (epoll_fd_ >= 0) {
      ::close(epoll_fd_);
    }
    dealer_.reset();
    transport_.reset();
    throw;
  }
}

applicationZmqContainer::~applicationZmqContainer() {
  stop();
  // The handlers go with the transport; the DEALER next, the context (which
  // waits for every socket) last.
  transport_.reset();
  dealer_.reset();
  ::close(queue_fd_);
  ::close(epoll_fd_);
}

void applicationZmqContainer::start() {
  transport_->start();
}

void applicationZmqContainer::stop() {
  if (transport_) {
    transport_->stop();
  }
}

void applicationZmqContainer::takeIn() {
  // The descriptor only says that the socket has news: what there is to read
  // is what the socket's events say, until they say nothing is left.
  while (dealer_->get(zmq::sockopt::events) & ZMQ_POLLIN) {
    std::vector<zmq::message_t> parts = vcp2::transport::ReceiveParts(*dealer_);
    vcp2_message frame;
    if (parts.size() != 1 || !vcp2::transport::ToFrame(parts.front(), &frame, log_cookie_,
                                                       "applicationResponsePollHandler")) {
      continue;
    }
    vcp2::transport::DumpFrame(log_cookie_,
                               "applicationResponsePollHandler: RESPONSE/EVENT RECEIVE", frame);
    owner_->frameReceived(frame);
  }
}

bool applicationZmqContainer::commandSend(vcp2_message* frame, bool waits) {
  if (frame == nullptr) {
    return false;
  }
  vcp2::transport::DumpFrame(log_cookie_, "applicationCommandPollHandler: COMMAND SEND", *frame);
  std::lock_guard<std::mutex> lock(socket_mutex_);
  try {
    dealer_->send(zmq::buffer(frame, sizeof *frame), zmq::send_flags::none);
  } catch (const std::exception& e) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "applicationZmqContainer:%s send failed: %s",
             kCommandSend, e.what());
    return false;
  }
  if (waits && waiting_++ == 0) {
    // Waiters watch the descriptor themselves: the poll thread looks away
    // until the last of them is done, so that it does not wake with them.
    (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, dealer_fd_, nullptr);
  }
  try {
    // The send may have consumed the descriptor's news of frames that came
    // meanwhile: take them in now, or nobody would hear of them.
    takeIn();
  } catch (const std::exception& e) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "applicationZmqContainer: receive failed: %s",
             e.what());
  }
  return true;
}

void applicationZmqContainer::endWait() {
  std::lock_guard<std::mutex> lock(socket_mutex_);
  if (--waiting_ == 0) {
    epoll_event watch{};
    watch.events = EPOLLIN;
    (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, dealer_fd_, &watch);
  }
}

bool applicationZmqContainer::waitForInput(int wake_fd, bool dealer_too) {
  pollfd fds[2] = {{wake_fd, POLLIN, 0}, {dealer_fd_, POLLIN, 0}};
  if (::poll(fds, dealer_too ? 2 : 1, -1) < 0) {
    return true;  // EINTR: the caller looks again
  }
  if (fds[0].revents & POLLIN) {
    std::uint64_t count = 0;
    (void)!::read(wake_fd, &count, sizeof count);
  }
  if (!dealer_too || !(fds[1].revents & POLLIN)) {
    return true;
  }
  try {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    takeIn();
    return true;
  } catch (const std::exception& e) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "applicationZmqContainer: receive failed: %s",
             e.what());
    return false;
  }
}

void applicationZmqContainer::wakePollThread() {
  const std::uint64_t one = 1;
  while (::write(queue_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void applicationZmqContainer::pollDealer() {
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    takeIn();
  }
  owner_->deliverQueued();
}

void applicationZmqContainer::pollQueue() {
  std::uint64_t count = 0;
  (void)!::read(queue_fd_, &count, sizeof count);
  owner_->deliverQueued();
}

// ------------------------------------------------------------ handle

applicationVcp2Cookie::applicationVcp2Cookie(const char* url, void* log_cookie)
    : log_cookie_(log_cookie) {
  container_ = std::make_unique<applicationZmqContainer>(
      vcp2::transport::Endpoint(url, vcp2::transport::kApplicationEndpoint,
                                vcp2::transport::kApplicationPort),
      log_cookie, this);
  container_->start();
}

applicationVcp2Cookie::~applicationVcp2Cookie() {
  container_->stop();
  {
    std::lock_guard<std::mutex> lock(delegate_mutex_);
    delegates_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(waiter_mutex_);
    waiters_.clear();
  }
  container_.reset();
}

void applicationVcp2Cookie::eraseWaiter(const vcp2_message_routing& key) {
  std::lock_guard<std::mutex> lock(waiter_mutex_);
  waiters_.erase(key);
}

int applicationVcp2Cookie::sendCommand(vcp2_message* command, vcp2_message* response) {
  if (command == nullptr || response == nullptr) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: invalid params", kSendCommand);
    return -1;
  }
  const int wake_fd = ThreadWakeFd();
  if (wake_fd < 0) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: wake descriptor failed", kSendCommand);
    return -1;
  }
  _vcp2Blocked waiter;
  waiter.response = response;
  waiter.wake_fd = wake_fd;
  waiter.thread = std::this_thread::get_id();

  vcp2_message_routing key = command->route;
  key.type = VCP2_MESSAGE_TYPE_RESPONSE;
  {
    std::lock_guard<std::mutex> lock(waiter_mutex_);
    if (!waiters_.emplace(key, &waiter).second) {
      vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR,
               "%s: blocked map insert failed, route perAddr:type:uuid 0x%04X:0x%02X:0x%08X "
               "already exists",
               kSendCommand, key.peripheral_address, key.type, key.uuid);
      return -1;
    }
  }
  if (_registerCallback(&key, &applicationVcp2Cookie::blockedCallbackWrap, true) != 0) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: register callback failed", kSendCommand);
    eraseWaiter(key);
    return -1;
  }
  if (!container_->commandSend(command, true)) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: send command failed", kSendCommand);
    _unregisterCallback(&key, &applicationVcp2Cookie::blockedCallbackWrap);
    eraseWaiter(key);
    return -1;
  }
  // No time limit: some peripheral operations take as long as they take.
  // The caller takes in what arrives itself; whoever else takes its response
  // in signals its wake descriptor.
  bool dealer_too = true;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(waiter.mutex);
      if (waiter.done) {
        break;
      }
    }
    if (dealer_too && !container_->waitForInput(wake_fd, true)) {
      // The socket failed this caller: the poll thread watches it again, and
      // whoever takes the response in wakes the caller.
      dealer_too = false;
      container_->endWait();
    } else if (!dealer_too) {
      container_->waitForInput(wake_fd, false);
    }
  }
  if (dealer_too) {
    container_->endWait();
  }
  return 0;
}

void applicationVcp2Cookie::blockedCallbackWrap(void* handle, vcp2_message* frame) {
  static_cast<applicationVcp2Cookie*>(handle)->blockedCallback(frame);
}

void applicationVcp2Cookie::blockedCallback(vcp2_message* frame) {
  std::lock_guard<std::mutex> lock(waiter_mutex_);
  auto found = waiters_.find(frame->route);
  if (found == waiters_.end()) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_DEBUG, "%s: msg not found in blocked map",
             kBlockedCallback);
    return;
  }
  _vcp2Blocked* waiter = found->second;
  // Out of the table before the waiter can return and end its stack frame.
  waiters_.erase(found);
  std::lock_guard<std::mutex> waiter_lock(waiter->mutex);
  if (waiter->response == nullptr) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_DEBUG, "%s: null msg in blocked", kBlockedCallback);
  } else {
    std::memcpy(waiter->response, frame, sizeof *frame);
  }
  waiter->done = true;
  if (waiter->thread != std::this_thread::get_id()) {
    const std::uint64_t one = 1;
    while (::write(waiter->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

bool applicationVcp2Cookie::wakeBlockedCaller(vcp2_message* frame) {
  std::lock_guard<std::mutex> lock(delegate_mutex_);
  auto range = delegates_.equal_range(frame->route);
  if (range.first == range.second || std::next(range.first) != range.second ||
      range.first->second.callback != &applicationVcp2Cookie::blockedCallbackWrap) {
    return false;
  }
  delegates_.erase(range.first);
  blockedCallback(frame);
  return true;
}

void applicationVcp2Cookie::frameReceived(const vcp2_message& received) {
  vcp2_message frame = received;
  // Events are keyed without a uuid.
  if (frame.route.type == VCP2_MESSAGE_TYPE_EVENT) {
    frame.route.uuid = 0;
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // With frames before it still on their way through the delegates, the
    // response waits its turn: a caller never returns before the callbacks
    // of what arrived ahead of its response.
    if (backlog_ == 0 && frame.route.type == VCP2_MESSAGE_TYPE_RESPONSE &&
        wakeBlockedCaller(&frame)) {
      return;
    }
    queue_.push_back(frame);
    ++backlog_;
  }
  if (!container_->onPollThread()) {
    container_->wakePollThread();
  }
}

void applicationVcp2Cookie::deliverQueued() {
  for (;;) {
    vcp2_message frame;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (queue_.empty()) {
        return;
      }
      frame = queue_.front();
      queue_.pop_front();
    }
    callAllDelegates(&frame);
    std::lock_guard<std::mutex> lock(queue_mutex_);
    --backlog_;
  }
}

int applicationVcp2Cookie::sendCommandAsync(vcp2_message* command,
                                            vcp2_transport_callback callback) {
  if (command == nullptr || callback == nullptr) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: invalid params", kSendCommandAsync);
    return -1;
  }
  vcp2_message_routing key = command->route;
  key.type = VCP2_MESSAGE_TYPE_RESPONSE;
  if (_registerCallback(&key, callback, true) != 0) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: register callback failed", kSendCommandAsync);
    return -1;
  }
  if (!container_->commandSend(command)) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: write command failed", kSendCommandAsync);
    _unregisterCallback(&key, callback);
    return -1;
  }
  return 0;
}

int applicationVcp2Cookie::registerEventCallback(vcp2_address peripheral_address,
                                                 vcp2_transport_callback callback) {
  vcp2_message_routing key = EventKey(peripheral_address);
  return _registerCallback(&key, callback, false);
}

int applicationVcp2Cookie::unregisterEventCallback(vcp2_address peripheral_address,
                                                   vcp2_transport_callback callback) {
  vcp2_message_routing key = EventKey(peripheral_address);
  return _unregisterCallback(&key, callback);
}

int applicationVcp2Cookie::routerEventCommand(vcp2_address peripheral_address, bool subscribe) {
  vcp2_message command;
  vcp2_message response;
  if (subscribe) {
    vcp2_router_0000_initialize_register_event_command(&command, VCP2_ROUTER_PERIPHERAL_ADDRESS,
                                                       peripheral_address);
  } else {
    vcp2_router_0000_initialize_unregister_event_command(&command, VCP2_ROUTER_PERIPHERAL_ADDRESS,
                                                         peripheral_address);
  }
  // A uuid of the handle's own sequence: a fixed one would collide with the
  // handle's other commands to the router and with a concurrent registration.
  command.route.uuid = getUuid();
  if (sendCommand(&command, &response) != 0) {
    return 1;
  }
  const int answer = subscribe ? vcp2_router_0000_retrieve_register_event_response(&response)
                               : vcp2_router_0000_retrieve_unregister_event_response(&response);
  return answer == 0 ? 0 : 2;
}

int applicationVcp2Cookie::_registerCallback(vcp2_message_routing* key,
                                             vcp2_transport_callback callback, bool one_shot) {
  if (key == nullptr || callback == nullptr) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: invalid params", kRegisterCallback);
    return -1;
  }
  std::unique_lock<std::mutex> lock(delegate_mutex_);
  auto contains_equal = [&] {
    auto range = delegates_.equal_range(*key);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.callback == callback && it->second.one_shot == one_shot) {
        return true;
      }
    }
    return false;
  };
  if (contains_equal()) {
    return 0;
  }
  if (delegates_.count(*key) == 0 && key->type == VCP2_MESSAGE_TYPE_EVENT) {
    key->uuid = 0;
    const vcp2_address address = key->peripheral_address;
    // Without the delegate lock while the router answers: its response is
    // delivered through the delegate table.
    lock.unlock();
    const int result = routerEventCommand(address, true);
    lock.lock();
    if (result == 1) {
      vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR,
               "%s: send_command register event for pa %04X failed", kRegisterCallback, address);
      return -1;
    }
    if (result == 2) {
      vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: register event for pa %04X failed",
               kRegisterCallback, address);
      return -1;
    }
    // Another thread may have added the same callback meanwhile.
    if (contains_equal()) {
      return 0;
    }
  }
  delegates_.emplace(*key, _vcp2Delegate{this, callback, one_shot});
  return 0;
}

int applicationVcp2Cookie::_unregisterCallback(vcp2_message_routing* key,
                                               vcp2_transport_callback callback) {
  if (key == nullptr || callback == nullptr) {
    vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: invalid params", kUnregisterCallback);
    return -1;
  }
  bool last_removed = false;
  {
    std::lock_guard<std::mutex> lock(delegate_mutex_);
    auto range = delegates_.equal_range(*key);
    bool removed = false;
    for (auto it = range.first; it != range.second;) {
      if (it->second.callback == callback) {
        it = delegates_.erase(it);
        removed = true;
      } else {
        ++it;
      }
    }
    last_removed = removed && delegates_.count(*key) == 0;
  }
  // The router keeps one registration per application and address: it is
  // withdrawn only with the address's last callback, so the others go on
  // receiving.
  if (last_removed && key->type == VCP2_MESSAGE_TYPE_EVENT) {
    const vcp2_address address = key->peripheral_address;
    const int result = routerEventCommand(address, false);
    if (result == 1) {
      vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR,
               "%s: send_command unregister event for pa %04X failed", kUnregisterCallback,
               address);
    } else if (result == 2) {
      vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: unregister event for pa %04X failed",
               kUnregisterCallback, address);
    }
  }
  return 0;
}

void applicationVcp2Cookie::callAllDelegates(vcp2_message* frame) {
  std::lock_guard<std::mutex> lock(delegate_mutex_);
  auto range = delegates_.equal_range(frame->route);
  for (auto it = range.first; it != range.second;) {
    const _vcp2Delegate delegate = it->second;
    try {
      delegate.callback(delegate.handle, frame);
    } catch (...) {
      // Callbacks are C functions; one that throws anyway must not end the
      // poll thread or keep a one-shot entry.
      vcp2_log(log_cookie_, VCP2_LOG_PRIORITY_ERR, "%s: a callback threw",
               "void applicationVcp2Cookie::callAllDelegates(vcp2_message*)");
    }
    if (delegate.one_shot) {
      it = delegates_.erase(it);
    } else {
      ++it;
    }
  }
}

void callAllDelegates_wrap(void* handle, vcp2_message* frame) {
  if (handle != nullptr) {
    static_cast<applicationVcp2Cookie*>(handle)->callAllDelegates(frame);
  }
}
