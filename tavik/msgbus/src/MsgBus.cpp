#include "tavik/msgbus/MsgBus.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MsgBusMsgImpl.h"
#include "tavik/core/Logger.h"
#include "tavik/msgbus/MessageDispatcher.h"
#include "tavik/msgbus/MsgBusMsg.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Semaphore.h"
#include "tavik/osa/Thread.h"

namespace tavik::msgbus {

namespace {

constexpr unsigned kThreadStack = 32768;
constexpr unsigned short kMaxPendingWakeups = 100;

// Open connections; the bus library's global state is released at exit only
// when none is left (releasing it under a live connection would pull the
// ground from under its threads).
std::atomic<int> g_open_connections{0};

struct BusLibrary {
  BusLibrary() {
    // The bus library must be thread-safe before any connection is opened.
    dbus_threads_init_default();
    std::atexit([] {
      if (g_open_connections.load() == 0)
        dbus_shutdown();
    });
  }
};

const BusLibrary kBusLibrary;

// The rule of one handler registration.
std::string MatchRule(const std::string& interface, const std::string& member) {
  return "interface='" + interface + "',member='" + member + "'";
}

std::string OrEmpty(const char* text) {
  return text ? std::string(text) : std::string();
}

// The header fields the bus daemon insists on. A message without them would
// make the daemon drop the whole connection (and the process with it), so it
// is refused here instead.
bool HasRequiredFields(DBusMessage* m) {
  switch (dbus_message_get_type(m)) {
    case DBUS_MESSAGE_TYPE_METHOD_CALL:
      return dbus_message_get_path(m) != nullptr && dbus_message_get_member(m) != nullptr;
    case DBUS_MESSAGE_TYPE_SIGNAL:
      return dbus_message_get_path(m) != nullptr && dbus_message_get_interface(m) != nullptr &&
             dbus_message_get_member(m) != nullptr;
    default:
      return true;
  }
}

class ScopedError {
 public:
  ScopedError() { dbus_error_init(&error_); }
  ~ScopedError() { dbus_error_free(&error_); }
  ScopedError(const ScopedError&) = delete;
  ScopedError& operator=(const ScopedError&) = delete;
  DBusError* get() { return &error_; }
  bool IsSet() const { return dbus_error_is_set(&error_); }
  std::string Message() const { return OrEmpty(error_.message); }
  std::string Name() const { return OrEmpty(error_.name); }

 private:
  DBusError error_;
};

}  // namespace

// Watches the connection's descriptors with poll on the thread
// "DBusWatcher" and hands ready descriptors to the bus library.
//
// Lock order: the bus lock before the watch lock. The bus library calls the
// watch functions (UpdateWatch) from inside its own calls, that is with the
// bus lock held, and UpdateWatch takes the watch lock; so the wait loop
// never waits for the bus lock while it holds the watch lock. Watches are
// looked up again under the bus lock before they are handled, because the
// bus library may drop a watch (and free it) whenever it holds that lock.
class DBusWatcher : public tavik::osa::Runnable {
 public:
  DBusWatcher(MsgBus::MsgBusImpl* owner, tavik::osa::Mutex* bus_mutex);
  ~DBusWatcher() override;
  DBusWatcher(const DBusWatcher&) = delete;
  DBusWatcher& operator=(const DBusWatcher&) = delete;

  void Start() { thread_->Run(); }
  void Run() override;
  void Stop() override { WritePipe('q'); }

  void UpdateWatch(DBusWatch* watch, bool removing);

  static dbus_bool_t AddWatch(DBusWatch* watch, void* data) {
    static_cast<DBusWatcher*>(data)->UpdateWatch(watch, false);
    return TRUE;
  }
  static void RemoveWatch(DBusWatch* watch, void* data) {
    static_cast<DBusWatcher*>(data)->UpdateWatch(watch, true);
  }
  static void ToggleWatch(DBusWatch* watch, void* data) {
    static_cast<DBusWatcher*>(data)->UpdateWatch(watch, false);
  }

 private:
  void WritePipe(char command);
  void HandleReady(int fd, bool readable, unsigned extra_flags);
  void UpdateSide(std::map<int, DBusWatch*>& table, std::set<int>& set, const char* what, int fd,
                  DBusWatch* watch, bool enabled);

  tavik::core::Logger* logger_;
  MsgBus::MsgBusImpl* owner_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<tavik::osa::Thread> thread_;
  bool started_ = false;
  tavik::osa::Mutex watch_mutex_;
  // The bus library keeps separate read and write watches on one descriptor,
  // so each direction has its own table.
  std::map<int, DBusWatch*> read_watches_;   // Guarded by watch_mutex_.
  std::map<int, DBusWatch*> write_watches_;  // Guarded by watch_mutex_.
  std::set<int> read_set_;                   // Guarded by watch_mutex_.
  std::set<int> write_set_;                  // Guarded by watch_mutex_.
  tavik::osa::Mutex* bus_mutex_;
};

class MsgBus::MsgBusImpl : public tavik::osa::Runnable {
 public:
  explicit MsgBusImpl(MsgBus* owner);
  ~MsgBusImpl() override;

  void Run() override;
  void Stop() override {
    running_ = false;
    WakeDispatchThread();
  }

  void SendMsg(const MsgBusMsg& msg);
  void SendMsgWaitForReply(const MsgBusMsg& msg, MsgBusMsg*& reply, int timeout_ms);
  void SendReply(const MsgBusMsg& msg);
  void StartServer();
  void StopServer();
  bool IsRunning() const { return listen_thread_ != nullptr; }
  void RegisterDestinationName(const std::string& name);
  void UnregisterDestinationName(const std::string& name);
  void RegisterMessageHandler(const std::string& member, const std::string& interface,
                              IMessageHandler* handler, MessageKind kind);
  void UnregisterMessageHandler(IMessageHandler* handler);

  void WakeDispatchThread() noexcept {
    try {
      wakeups_.Release();
    } catch (...) {
    }
  }

 private:
  static DBusHandlerResult MessageFilterFunction(DBusConnection* connection, DBusMessage* message,
                                                 void* data);
  DBusHandlerResult HandleDBusMessage(DBusMessage* message);
  bool DispatchMsg(const MsgBusMsg& msg);
  static DBusConnection* Connect();

  MsgBus* owner_;
  tavik::core::Logger* logger_;
  DBusConnection* connection_;
  tavik::osa::Mutex bus_mutex_;
  std::unique_ptr<DBusWatcher> watcher_;
  std::atomic<bool> running_{true};
  // One count per pending wake-up of the listen thread; a Release beyond
  // the maximum throws and is dropped.
  tavik::osa::Semaphore wakeups_;
  MessageDispatcher dispatcher_;
  std::unique_ptr<tavik::osa::Thread> listen_thread_;
  bool filter_installed_ = false;  // Guarded by bus_mutex_.
};

// ---------------------------------------------------------------------------
// DBusWatcher

DBusWatcher::DBusWatcher(MsgBus::MsgBusImpl* owner, tavik::osa::Mutex* bus_mutex)
    : logger_(tavik::core::Logger::GetLogger("DBusWatcher")),
      owner_(owner),
      watch_mutex_("_watchMutex"),
      bus_mutex_(bus_mutex) {
  if (pipe2(pipe_, O_CLOEXEC) != 0)
    throw tavik::osa::Exception(std::string("pipe failed"));
  // A full pipe already holds a wake-up; writers must never wait on it (they
  // may hold the bus lock the wait loop is waiting for).
  fcntl(pipe_[1], F_SETFL, fcntl(pipe_[1], F_GETFL) | O_NONBLOCK);
  try {
    thread_ = std::make_unique<tavik::osa::Thread>("DBusWatcher", this, kThreadStack, 0);
  } catch (...) {
    close(pipe_[0]);
    close(pipe_[1]);
    throw;
  }
}

DBusWatcher::~DBusWatcher() {
  try {
    Stop();
    thread_->Join();
  } catch (...) {
  }
  thread_.reset();
  close(pipe_[0]);
  close(pipe_[1]);
}

void DBusWatcher::WritePipe(char command) {
  for (;;) {
    const ssize_t n = write(pipe_[1], &command, 1);
    if (n == 1)
      return;
    if (n < 0 && errno == EINTR)
      continue;
    // EAGAIN: the pipe is full of wake-ups already. A lost 'q' cannot
    // happen in practice (the loop drains a byte per pass), but give the
    // reader a moment instead of spinning.
    if (command != 'q')
      return;
    poll(nullptr, 0, 1);
  }
}

void DBusWatcher::UpdateSide(std::map<int, DBusWatch*>& table, std::set<int>& set, const char* what,
                             int fd, DBusWatch* watch, bool enabled) {
  if (enabled) {
    table[fd] = watch;
    set.insert(fd);
    logger_->Trace("watching for %s on fd %d", what, fd);
    return;
  }
  auto it = table.find(fd);
  if (it != table.end() && it->second == watch) {
    table.erase(it);
    if (set.erase(fd) > 0)
      logger_->Trace("cancelling watch for %s on fd %d", what, fd);
  }
}

void DBusWatcher::UpdateWatch(DBusWatch* watch, bool removing) {
  const unsigned flags = dbus_watch_get_flags(watch);
  const int fd = dbus_watch_get_unix_fd(watch);
  const bool enabled = !removing && dbus_watch_get_enabled(watch);
  {
    tavik::osa::MutexAutoLock lock(&watch_mutex_);
    if (flags & DBUS_WATCH_WRITABLE) {
      UpdateSide(write_watches_, write_set_, "write", fd, watch, enabled);
    }
    if (flags & DBUS_WATCH_READABLE) {
      UpdateSide(read_watches_, read_set_, "read", fd, watch, enabled);
    }
  }
  WritePipe('r');
}

void DBusWatcher::HandleReady(int fd, bool readable, unsigned extra_flags) {
  tavik::osa::MutexAutoLock bus_lock(bus_mutex_);
  DBusWatch* watch = nullptr;
  {
    tavik::osa::MutexAutoLock lock(&watch_mutex_);
    auto& table = readable ? read_watches_ : write_watches_;
    auto it = table.find(fd);
    if (it == table.end())
      return;  // dropped meanwhile
    watch = it->second;
  }
  dbus_watch_handle(watch, (readable ? DBUS_WATCH_READABLE : DBUS_WATCH_WRITABLE) | extra_flags);
}

void DBusWatcher::Run() {
  logger_->Information("Run thread started");
  for (;;) {
    // poll rather than select: select's fixed sets end at descriptor 1023,
    // and a busy program's bus descriptor may lie beyond.
    std::vector<pollfd> fds;
    fds.push_back({pipe_[0], POLLIN, 0});
    {
      tavik::osa::MutexAutoLock lock(&watch_mutex_);
      for (int fd : read_set_)
        fds.push_back({fd, POLLIN, 0});
      for (int fd : write_set_)
        fds.push_back({fd, POLLOUT, 0});
    }
    const int n = poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      logger_->Error("select returned -1");
      poll(nullptr, 0, 10);  // a persistent failure must not spin the CPU
      continue;
    }
    if (fds[0].revents != 0) {
      char command = 0;
      if (read(pipe_[0], &command, 1) != 1) {
        logger_->Error("read pipe failed");
        continue;
      }
      if (command == 'q')
        break;
      if (command != 'r')
        logger_->Error("unknown command %c", command);
      continue;
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      const short revents = fds[i].revents;
      if (revents == 0)
        continue;
      // Hang-ups and errors reach the bus library with the watch of the
      // direction asked for, so that it notices the closed connection.
      unsigned extra = 0;
      if (revents & POLLHUP)
        extra |= DBUS_WATCH_HANGUP;
      if (revents & POLLERR)
        extra |= DBUS_WATCH_ERROR;
      HandleReady(fds[i].fd, fds[i].events == POLLIN, extra);
    }
    owner_->WakeDispatchThread();
  }
  logger_->Information("Run thread shutting down");
}

// ---------------------------------------------------------------------------
// MsgBusImpl

namespace {

std::string LoggerName(const void* self) {
  std::ostringstream name;
  name << "MsgBus " << self;
  return name.str();
}

}  // namespace

DBusConnection* MsgBus::MsgBusImpl::Connect() {
  ScopedError error;
  DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, error.get());
  if (error.IsSet()) {
    if (connection != nullptr) {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
    }
    throw tavik::osa::Exception("dbus_bus_get_private failed: " + error.Message());
  }
  if (connection == nullptr) {
    throw tavik::osa::Exception(std::string("dbus_bus_get_private returned NULL"));
  }
  return connection;
}

MsgBus::MsgBusImpl::MsgBusImpl(MsgBus* owner)
    : owner_(owner),
      logger_(tavik::core::Logger::GetLogger(LoggerName(this))),
      connection_(Connect()),
      bus_mutex_("_busMutex"),
      wakeups_("_dispatchAvailable", kMaxPendingWakeups, 0) {
  ++g_open_connections;
  try {
    watcher_ = std::make_unique<DBusWatcher>(this, &bus_mutex_);
    tavik::osa::MutexAutoLock lock(&bus_mutex_);
    // The bus library reports the connection's existing watches at once.
    if (!dbus_connection_set_watch_functions(connection_, &DBusWatcher::AddWatch,
                                             &DBusWatcher::RemoveWatch, &DBusWatcher::ToggleWatch,
                                             watcher_.get(), nullptr)) {
      throw tavik::osa::Exception(std::string("dbus_connection_set_watch_functions failed"));
    }
  } catch (...) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    --g_open_connections;
    throw;
  }
  watcher_->Start();
}

MsgBus::MsgBusImpl::~MsgBusImpl() {
  try {
    StopServer();
  } catch (...) {
  }
  listen_thread_.reset();
  {
    tavik::osa::MutexAutoLock lock(&bus_mutex_, tavik::osa::Mutex::kInfinite, false);
    dbus_connection_close(connection_);
    dbus_connection_set_watch_functions(connection_, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_unref(connection_);
  }
  watcher_.reset();
  --g_open_connections;
}

void MsgBus::MsgBusImpl::Run() {
  logger_->Trace("In MsgBus listen thread...");
  {
    tavik::osa::MutexAutoLock lock(&bus_mutex_);
    // One filter for the connection's life: a second one would hand every
    // unhandled message to the dispatcher twice.
    if (!filter_installed_) {
      filter_installed_ =
          dbus_connection_add_filter(connection_, &MessageFilterFunction, this, nullptr);
    }
  }
  try {
    while (running_) {
      wakeups_.Lock(tavik::osa::Mutex::kInfinite);
      tavik::osa::MutexAutoLock lock(&bus_mutex_);
      while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
      }
    }
  } catch (const std::exception& e) {
    logger_->Error("Run caught exception: %s", e.what());
  }
  logger_->Trace("Listen loop exiting.");
}

DBusHandlerResult MsgBus::MsgBusImpl::MessageFilterFunction(DBusConnection* /*connection*/,
                                                            DBusMessage* message, void* data) {
  return static_cast<MsgBusImpl*>(data)->HandleDBusMessage(message);
}

DBusHandlerResult MsgBus::MsgBusImpl::HandleDBusMessage(DBusMessage* message) {
  // Released while handlers run, so that they can use this connection; the
  // dispatch loop holds it exactly once.
  bus_mutex_.Release();
  bool handled = false;
  try {
    auto impl = std::make_unique<MsgBusMsgImpl>(message, false);
    MsgBusMsg msg(impl.release());
    handled = DispatchMsg(msg);
  } catch (const std::exception& e) {
    logger_->Error("Error handling incoming message: %s", e.what());
  } catch (...) {
    logger_->Error("Error handling incoming message: %s", "unknown");
  }
  try {
    bus_mutex_.Lock();
  } catch (...) {
  }
  return handled ? DBUS_HANDLER_RESULT_HANDLED : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

bool MsgBus::MsgBusImpl::DispatchMsg(const MsgBusMsg& msg) {
  logger_->Trace("Received a %s with name=%s on interface %s from %s", msg.GetType().c_str(),
                 msg.GetName().c_str(), msg.GetInterface().c_str(), msg.GetSender().c_str());
  DBusMessage* m = msg.GetDBusMessage();
  switch (dbus_message_get_type(m)) {
    case DBUS_MESSAGE_TYPE_METHOD_RETURN:
      logger_->Warning("Just rcvd a method reply, we're not supposed to!");
      return false;
    case DBUS_MESSAGE_TYPE_ERROR: {
      ScopedError error;
      dbus_set_error_from_message(error.get(), m);
      logger_->Error("Got ERROR: %s: %s", error.Name().c_str(), error.Message().c_str());
      return false;
    }
    default:
      break;
  }
  if (msg.GetName() == "NameLost") {
    std::string name;
    msg >> name;
    logger_->Information("Lost connection name: %s", name.c_str());
    return false;
  }
  return dispatcher_.DispatchMessage(*owner_, msg);
}

void MsgBus::MsgBusImpl::SendMsg(const MsgBusMsg& msg) {
  logger_->Trace("Sending %s on interface %s", msg.GetName().c_str(), msg.GetInterface().c_str());
  DBusMessage* m = msg.GetDBusMessage();
  if (!HasRequiredFields(m)) {
    throw tavik::osa::Exception(std::string("dbus_connection_send failed"));
  }
  // A message that was sent or received before is locked: the bus library
  // would end the process on a change to it.
  if (dbus_message_get_serial(m) == 0)
    dbus_message_set_no_reply(m, TRUE);
  tavik::osa::MutexAutoLock lock(&bus_mutex_);
  if (!dbus_connection_send(connection_, m, nullptr)) {
    throw tavik::osa::Exception(std::string("dbus_connection_send failed"));
  }
  dbus_connection_flush(connection_);
}

void MsgBus::MsgBusImpl::SendMsgWaitForReply(const MsgBusMsg& msg, MsgBusMsg*& reply,
                                             int timeout_ms) {
  logger_->Trace("in SendMsgWaitForReply()...");
  logger_->Trace("Sending %s from interface %s", msg.GetName().c_str(), msg.GetInterface().c_str());
  DBusMessage* m = msg.GetDBusMessage();
  const std::string prefix = "DBUS call " + msg.GetInterface() + "::" + msg.GetName() + " failed: ";
  if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL || !HasRequiredFields(m)) {
    throw tavik::osa::Exception(prefix + "not a complete method call");
  }
  if (timeout_ms < -1) {
    // The bus library ends the process on any other negative time-out.
    throw tavik::osa::Exception(prefix + "invalid time-out " + std::to_string(timeout_ms));
  }
  ScopedError error;
  DBusMessage* answer = nullptr;
  {
    tavik::osa::MutexAutoLock lock(&bus_mutex_);
    answer = dbus_connection_send_with_reply_and_block(connection_, m, timeout_ms, error.get());
  }
  WakeDispatchThread();
  if (error.IsSet()) {
    if (answer != nullptr)
      dbus_message_unref(answer);
    throw tavik::osa::Exception(prefix + error.Message());
  }
  if (answer == nullptr)
    throw tavik::osa::Exception(std::string("failed to get reply"));
  logger_->Trace("Creating MsgBusMsg");
  auto impl = std::make_unique<MsgBusMsgImpl>(answer, true);
  auto result = std::make_unique<MsgBusMsg>(impl.release());
  logger_->Trace("Reply: %s with name=%s on interface %s from %s", result->GetType().c_str(),
                 result->GetName().c_str(), result->GetInterface().c_str(),
                 result->GetSender().c_str());
  logger_->Trace("SendMsgWaitForReply() done.");
  reply = result.release();
}

void MsgBus::MsgBusImpl::SendReply(const MsgBusMsg& msg) {
  {
    tavik::osa::MutexAutoLock lock(&bus_mutex_);
    if (!dbus_connection_send(connection_, msg.GetDBusMessage(), nullptr)) {
      throw tavik::osa::Exception(std::string("dbus_connection_send() error: Out of Memory!"));
    }
  }
  logger_->Trace("Done sending reply");
}

void MsgBus::MsgBusImpl::StartServer() {
  running_ = true;
  if (listen_thread_) {
    logger_->Warning("listen thread already running");
    return;
  }
  auto thread = std::make_unique<tavik::osa::Thread>("MsgBusListenThread", this, kThreadStack, 0);
  thread->Run();
  listen_thread_ = std::move(thread);
}

void MsgBus::MsgBusImpl::StopServer() {
  if (!listen_thread_)
    return;
  logger_->Trace("stopping the listen thread...");
  Stop();
  logger_->Trace("joining the listen thread...");
  listen_thread_->Join();
  logger_->Trace("_pListenThread is joined.");
  listen_thread_.reset();
}

void MsgBus::MsgBusImpl::RegisterDestinationName(const std::string& name) {
  logger_->Trace("calling dbus_bus_request_name() with name = %s", name.c_str());
  if (!dbus_validate_bus_name(name.c_str(), nullptr)) {
    throw tavik::osa::Exception("dbus_bus_request_name failed for " + name +
                                ": not a valid bus name");
  }
  ScopedError error;
  int result = 0;
  {
    tavik::osa::MutexAutoLock lock(&bus_mutex_);
    result = dbus_bus_request_name(connection_, name.c_str(),
                                   DBUS_NAME_FLAG_REPLACE_EXISTING | DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                   error.get());
  }
  if (error.IsSet()) {
    throw tavik::osa::Exception("dbus_bus_request_name failed for " + name + ": " +
                                error.Message());
  }
  if (result != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER &&
      result != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
    throw tavik::osa::Exception(std::string("error requesting name or not primary owner"));
  }
}

void MsgBus::MsgBusImpl::UnregisterDestinationName(const std::string& name) {
  if (!dbus_validate_bus_name(name.c_str(), nullptr)) {
    logger_->Error("dbus_bus_release_name(%s) failed: %s", name.c_str(), "not a valid bus name");
    return;
  }
  ScopedError error;
  {
    tavik::osa::MutexAutoLock lock(&bus_mutex_);
    dbus_bus_release_name(connection_, name.c_str(), error.get());
  }
  if (error.IsSet()) {
    logger_->Error("dbus_bus_release_name(%s) failed: %s", name.c_str(), error.Message().c_str());
  }
}

void MsgBus::MsgBusImpl::RegisterMessageHandler(const std::string& member,
                                                const std::string& interface,
                                                IMessageHandler* handler, MessageKind kind) {
  logger_->Information("Registering interface %s and name %s for callback", interface.c_str(),
                       member.c_str());
  dispatcher_.AddMessageHandler(member, interface, handler, kind);
  const std::string rule = MatchRule(interface, member);
  ScopedError error;
  if (!IsValidUtf8(rule.c_str())) {
    // The bus library would end the process on such a rule.
    logger_->Error("dbus_bus_add_match(%s) failed: %s", rule.c_str(), "rule is not valid UTF-8");
  } else {
    {
      tavik::osa::MutexAutoLock lock(&bus_mutex_);
      dbus_bus_add_match(connection_, rule.c_str(), error.get());
    }
    if (error.IsSet()) {
      logger_->Error("dbus_bus_add_match(%s) failed: %s", rule.c_str(), error.Message().c_str());
    }
  }
  logger_->Trace("Match rule applied: %s", rule.c_str());
}

void MsgBus::MsgBusImpl::UnregisterMessageHandler(IMessageHandler* handler) {
  try {
    std::string member;
    std::string interface;
    if (!dispatcher_.GetNameAndInterfaceForHandler(member, interface, handler))
      return;
    const std::string rule = MatchRule(interface, member);
    logger_->Trace("Calling dbus_bus_remove_match(%s)", rule.c_str());
    if (IsValidUtf8(rule.c_str())) {
      ScopedError error;
      {
        tavik::osa::MutexAutoLock lock(&bus_mutex_);
        dbus_bus_remove_match(connection_, rule.c_str(), error.get());
      }
      if (error.IsSet()) {
        logger_->Error("dbus_bus_remove_match(%s) failed: %s", rule.c_str(),
                       error.Message().c_str());
      }
    }
    logger_->Trace("Match rule removed: %s", rule.c_str());
    dispatcher_.RemoveMessageHandler(handler);
  } catch (const std::exception& e) {
    logger_->Error("Failed to unregister message handler: %s", e.what());
  } catch (...) {
    logger_->Error("Failed to unregister message handler: %s", "unknown");
  }
}

// ---------------------------------------------------------------------------
// MsgBus

MsgBus::MsgBus() : impl_(std::make_unique<MsgBusImpl>(this)) {}

MsgBus::~MsgBus() = default;

void MsgBus::SendMsg(const MsgBusMsg& msg) {
  impl_->SendMsg(msg);
}

void MsgBus::SendMsgWaitForReply(const MsgBusMsg& msg, MsgBusMsg*& reply, int timeoutMs) {
  impl_->SendMsgWaitForReply(msg, reply, timeoutMs);
}

void MsgBus::SendReply(const MsgBusMsg& msg) {
  impl_->SendReply(msg);
}

void MsgBus::StartServer() {
  impl_->StartServer();
}

void MsgBus::StartServer(const std::string& name) {
  RegisterDestinationName(name);
  StartServer();
}

void MsgBus::StopServer() {
  impl_->StopServer();
}

void MsgBus::StopServer(const std::string& name) {
  StopServer();
  UnregisterDestinationName(name);
}

void MsgBus::RegisterDestinationName(const std::string& name) {
  impl_->RegisterDestinationName(name);
}

void MsgBus::UnregisterDestinationName(const std::string& name) {
  impl_->UnregisterDestinationName(name);
}

bool MsgBus::IsRunning() const {
  return impl_->IsRunning();
}

void MsgBus::RegisterMessageHandler(const std::string& member, const std::string& interface,
                                    IMessageHandler* handler) {
  impl_->RegisterMessageHandler(member, interface, handler, MessageKind::kAny);
}

void MsgBus::RegisterMessageHandlerFor(MessageKind kind, const std::string& member,
                                       const std::string& interface, IMessageHandler* handler) {
  impl_->RegisterMessageHandler(member, interface, handler, kind);
}

void MsgBus::UnregisterMessageHandler(IMessageHandler* handler) {
  impl_->UnregisterMessageHandler(handler);
}

}  // namespace tavik::msgbus
