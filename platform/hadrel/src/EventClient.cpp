#include "tavik/hadrel/EventClient.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/hadrel/EventBlock.h"
#include "tavik/hadrel/EventText.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel {
namespace {

// Bytes kept while waiting for the end of a block; the daemon never writes
// blocks this long, so more means a writer that never ends its block.
constexpr std::size_t kMaxPending = 4 * 1024 * 1024;

// How long a block that a concurrent writer made too long for the free room
// may take to go in whole.
constexpr auto kFinishLimit = std::chrono::seconds(1);

std::atomic<unsigned> g_fifo_counter{0};

// The client whose reader thread this is, while it runs.
thread_local const void* t_reader_of = nullptr;

std::string ErrnoText(int error) {
  return std::generic_category().message(error);
}

bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void CheckName(const std::string& name) {
  if (name.empty()) {
    throw tavik::osa::Exception("EventClient: the event name is empty");
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ']' || c == '/' || IsControl(c)) {
      throw tavik::osa::Exception(
          "EventClient: the event name \"%s\" holds byte 0x%02x at %zu (no ']', '/' or control "
          "characters)",
          EventBlockReader::Quote(name).c_str(), static_cast<unsigned char>(c), i);
    }
  }
}

void CheckKey(const std::string& key) {
  if (key.empty()) {
    throw tavik::osa::Exception("EventClient: an event key is empty");
  }
  if (!IsAsciiAlnum(key[0])) {
    throw tavik::osa::Exception(
        "EventClient: the event key \"%s\" does not begin with a letter or digit",
        EventBlockReader::Quote(key).c_str());
  }
  if (key.find('=') != std::string::npos) {
    throw tavik::osa::Exception("EventClient: the event key \"%s\" holds '='",
                                EventBlockReader::Quote(key).c_str());
  }
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Room in the FIFO that a write of any size is sure to find. Linux keeps a
// FIFO's bytes in page-sized slots and frees a slot only once it is read
// whole; a write is merged into the last slot only when it fits there, so two
// neighbouring slots hold more than a page between them. Bytes waiting in the
// FIFO therefore fill at most 2 * ceil(used / page) + 2 slots.
std::size_t SureRoom(int fd) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  int used = 0;
  if (capacity <= 0 || ::ioctl(fd, FIONREAD, &used) != 0 || used < 0) {
    return 0;
  }
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
  const std::size_t slots = static_cast<std::size_t>(capacity) / page;
  std::size_t occupied = 0;
  if (used > 0) {
    occupied = 2 * ((static_cast<std::size_t>(used) + page - 1) / page) + 2;
  }
  return occupied >= slots ? 0 : (slots - occupied) * page;
}

// A write with SIGPIPE held back, so that a daemon that ends between open and
// write makes the write fail with EPIPE instead of ending this process.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set;
  sigset_t old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  const ssize_t n = ::write(fd, data, size);
  const int error = errno;
  if (n < 0 && error == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = error;
  return n;
}

// The offset just past the "." line ending the first complete block from
// `start`, if the buffer holds one.
std::optional<std::size_t> FindBlockEnd(const std::string& buffer, std::size_t start) {
  std::size_t line = start;
  for (;;) {
    const std::size_t nl = buffer.find('\n', line);
    if (nl == std::string::npos) {
      return std::nullopt;
    }
    if (nl == line + 1 && buffer[line] == '.') {
      return nl + 1;
    }
    line = nl + 1;
  }
}

// The reading side of one subscription: its FIFO, the wake-up descriptor and
// the thread.
struct Reader {
  std::string path;
  Fd fifo;
  Fd wake;
  std::atomic<bool> stop{false};
  std::thread thread;

  Reader(std::string p, int fifo_fd, int wake_fd)
      : path(std::move(p)), fifo(fifo_fd), wake(wake_fd) {}
};

}  // namespace

class EventClient::Impl {
 public:
  explicit Impl(std::string name)
      : name_(std::move(name)), logger_(tavik::core::Logger::GetLogger("hadrel-client")) {}

  const std::string& Name() const { return name_; }

  void Fire(const EventDataMap& data) const;
  void Subscribe(IEventCallback* callback);
  void UnSubscribe(IEventCallback* callback);
  void Shutdown();

 private:
  std::shared_ptr<Reader> StartReader();
  void RemoveStaleFifos() const;
  // Stops the reader without waiting for its thread; holds mutex_.
  void RetireReader();
  // Joins every retired thread except the calling one.
  void JoinRetired(bool detach_self);
  void Run(const std::shared_ptr<Reader>& reader);
  void Dispatch(const Reader& reader, const EventBlock& block);
  bool OnReaderThread() const { return t_reader_of == this; }

  const std::string name_;
  tavik::core::Logger* logger_;
  std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<IEventCallback*> callbacks_;
  // Guarded by mutex_.
  std::shared_ptr<Reader> reader_;
  // Stopped readers whose threads are still to be joined. Guarded by mutex_.
  std::vector<std::shared_ptr<Reader>> retired_;
  // Held by the reader thread while a callback runs; UnSubscribe from other
  // threads waits on it, so no call reaches a callback once it is removed.
  std::mutex dispatch_mutex_;
};

void EventClient::Impl::Fire(const EventDataMap& data) const {
  EventBlockData escaped;
  for (const auto& [key, value] : data) {
    CheckKey(key);
    std::string k = EscapeEventText(key);
    std::string v = EscapeEventText(value);
    if (k.size() + 1 + v.size() > EventBlockReader::kMaxLine) {
      // The daemon drops longer lines: the event would arrive without it.
      throw tavik::osa::Exception(
          "EventClient: the pair of key \"%s\" takes %zu bytes, more than the %zu the event "
          "monitor reads",
          EventBlockReader::Quote(key).c_str(), k.size() + 1 + v.size(),
          EventBlockReader::kMaxLine);
    }
    escaped.emplace(std::move(k), std::move(v));
  }
  const std::string block = FormatEventBlock(name_, escaped);

  Fd fd(::open(kEventFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENXIO) {
      throw tavik::osa::Exception(
          "EventClient: the event monitor is not running (nothing reads %s)", kEventFifo);
    }
    throw tavik::osa::Exception("EventClient: cannot open the event FIFO %s: %s", kEventFifo,
                                ErrnoText(error).c_str());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    throw tavik::osa::Exception("EventClient: %s is not a FIFO", kEventFifo);
  }
  if (block.size() > PIPE_BUF) {
    // Only writes up to PIPE_BUF are atomic: a longer block goes in only when
    // all of it fits, so that it is never left cut in the FIFO.
    const std::size_t room = SureRoom(fd.get());
    if (room < block.size()) {
      throw tavik::osa::Exception(
          "EventClient: the event FIFO %s lacks room for a %zu-byte block (%zu bytes free)",
          kEventFifo, block.size(), room);
    }
  }
  std::size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + kFinishLimit;
  while (written < block.size()) {
    const ssize_t n = WriteWithoutSigpipe(fd.get(), block.data() + written, block.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    const int error = errno;
    if (n < 0 && error == EINTR) {
      continue;
    }
    if (written == 0) {
      if (error == EAGAIN) {
        throw tavik::osa::Exception("EventClient: the event FIFO %s is full", kEventFifo);
      }
      throw tavik::osa::Exception("EventClient: writing to the event FIFO %s failed: %s",
                                  kEventFifo, ErrnoText(error).c_str());
    }
    // Another writer took the room between the check and the write: the
    // block is started, and the daemon keeps reading, so finish it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd.get(), POLLOUT, 0};
    if (error != EAGAIN || left.count() <= 0 ||
        ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      throw tavik::osa::Exception(
          "EventClient: only %zu of the %zu bytes of the block went into %s", written, block.size(),
          kEventFifo);
    }
  }
}

void EventClient::Impl::RemoveStaleFifos() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string prefix = name_ + ".";
  const pid_t self = ::getpid();
  for (const auto& entry : fs::directory_iterator(kSubscriberDirectory, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    // The rest must be exactly "<pid>.<counter>".
    const std::string rest = file.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size() ||
        rest.find_first_not_of("0123456789", dot + 1) != std::string::npos ||
        rest.find_first_not_of("0123456789") != dot || dot > 9) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, dot)));
    if (pid <= 0 || pid == self) {
      continue;
    }
    if (::kill(pid, 0) == 0 || errno != ESRCH) {
      continue;
    }
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      logger_->Information("EventClient: removing %s left by ended process %d",
                           entry.path().c_str(), static_cast<int>(pid));
      ::unlink(entry.path().c_str());
    }
  }
}

std::shared_ptr<Reader> EventClient::Impl::StartReader() {
  if (::mkdir(kSubscriberDirectory, 0755) != 0 && errno != EEXIST) {
    throw tavik::osa::Exception("EventClient: cannot make %s: %s", kSubscriberDirectory,
                                ErrnoText(errno).c_str());
  }
  RemoveStaleFifos();
  const std::string path = std::string(kSubscriberDirectory) + "/" + name_ + "." +
                           std::to_string(::getpid()) + "." + std::to_string(g_fifo_counter++);
  if (::mkfifo(path.c_str(), 0666) != 0) {
    int error = errno;
    struct stat st {};
    // Left by an ended process that had this process's id: this process
    // never used the counter value.
    if (error == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) &&
        ::unlink(path.c_str()) == 0 && ::mkfifo(path.c_str(), 0666) == 0) {
      error = 0;
    }
    if (error != 0) {
      throw tavik::osa::Exception("EventClient: cannot make the FIFO %s: %s", path.c_str(),
                                  ErrnoText(error).c_str());
    }
  }
  // Read and write: the FIFO never reads as ended between the daemon's
  // writes.
  const int fifo = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fifo < 0) {
    const int error = errno;
    ::unlink(path.c_str());
    throw tavik::osa::Exception("EventClient: cannot open the FIFO %s: %s", path.c_str(),
                                ErrnoText(error).c_str());
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  auto reader = std::make_shared<Reader>(path, fifo, wake);
  if (wake < 0) {
    ::unlink(path.c_str());
    throw tavik::osa::Exception("EventClient: eventfd failed: %s", ErrnoText(errno).c_str());
  }
  try {
    reader->thread = std::thread([this, reader] { Run(reader); });
  } catch (const std::exception& e) {
    ::unlink(path.c_str());
    throw tavik::osa::Exception("EventClient: cannot start the reader thread: %s", e.what());
  }
  return reader;
}

void EventClient::Impl::RetireReader() {
  if (reader_ == nullptr) {
    return;
  }
  reader_->stop = true;
  const uint64_t one = 1;
  (void)::write(reader_->wake.get(), &one, sizeof one);
  // Removed at once: the daemon stops filling it, and a later Subscribe
  // makes a new one.
  ::unlink(reader_->path.c_str());
  retired_.push_back(std::move(reader_));
  reader_.reset();
}

void EventClient::Impl::JoinRetired(bool detach_self) {
  std::vector<std::shared_ptr<Reader>> to_join;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if ((*it)->thread.get_id() == std::this_thread::get_id()) {
        if (detach_self) {
          (*it)->thread.detach();
          it = retired_.erase(it);
        } else {
          ++it;
        }
        continue;
      }
      to_join.push_back(std::move(*it));
      it = retired_.erase(it);
    }
  }
  for (auto& reader : to_join) {
    if (reader->thread.joinable()) {
      reader->thread.join();
    }
  }
}

void EventClient::Impl::Subscribe(IEventCallback* callback) {
  if (callback == nullptr) {
    throw tavik::osa::Exception("EventClient: Subscribe of a null callback");
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(callbacks_.begin(), callbacks_.end(), callback) != callbacks_.end()) {
      return;
    }
    if (reader_ == nullptr) {
      reader_ = StartReader();
    }
    callbacks_.push_back(callback);
  }
  JoinRetired(false);
}

void EventClient::Impl::UnSubscribe(IEventCallback* callback) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
    if (it == callbacks_.end()) {
      return;
    }
    callbacks_.erase(it);
    if (callbacks_.empty()) {
      RetireReader();
    }
  }
  if (!OnReaderThread()) {
    // Waits for a callback that is running now.
    std::lock_guard<std::mutex> barrier(dispatch_mutex_);
  }
  JoinRetired(false);
}

void EventClient::Impl::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.clear();
    RetireReader();
  }
  JoinRetired(true);
}

void EventClient::Impl::Run(const std::shared_ptr<Reader>& reader) {
  t_reader_of = this;
  const std::string thread_name = ("hadrel:" + name_).substr(0, 15);
  pthread_setname_np(pthread_self(), thread_name.c_str());
  EventBlockReader decoder;
  std::string buffer;
  while (!reader->stop) {
    pollfd fds[2] = {{reader->fifo.get(), POLLIN, 0}, {reader->wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      logger_->Error("EventClient %s: poll failed: %s", name_.c_str(), ErrnoText(errno).c_str());
      return;
    }
    if ((fds[0].revents & POLLIN) == 0) {
      continue;
    }
    char chunk[8192];
    ssize_t n = 0;
    while ((n = ::read(reader->fifo.get(), chunk, sizeof chunk)) > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    while (!reader->stop) {
      const auto end = FindBlockEnd(buffer, start);
      if (!end) {
        break;
      }
      std::size_t pos = start;
      std::optional<EventBlock> block =
          decoder.ReadBlock([&buffer, &pos, last = *end]() -> std::optional<char> {
            if (pos >= last) {
              return std::nullopt;
            }
            return buffer[pos++];
          });
      start = *end;
      // The daemon writes to every FIFO whose path holds the type: only the
      // exact type is this client's.
      if (block && block->type == name_) {
        Dispatch(*reader, *block);
      }
    }
    buffer.erase(0, start);
    if (buffer.size() > kMaxPending) {
      logger_->Warning("EventClient %s: %zu bytes without the end of a block dropped",
                       name_.c_str(), buffer.size());
      buffer.clear();
    }
  }
}

void EventClient::Impl::Dispatch(const Reader& reader, const EventBlock& block) {
  EventDataMap properties;
  for (const auto& [key, value] : block.data) {
    properties[UnescapeEventText(key)] = UnescapeEventText(value);
  }
  std::vector<IEventCallback*> snapshot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot = callbacks_;
  }
  for (IEventCallback* callback : snapshot) {
    std::lock_guard<std::mutex> dispatching(dispatch_mutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (reader.stop ||
          std::find(callbacks_.begin(), callbacks_.end(), callback) == callbacks_.end()) {
        continue;
      }
    }
    try {
      callback->OnEventFire(name_, properties);
    } catch (const std::exception& e) {
      logger_->Error("EventClient %s: callback failed: %s", name_.c_str(), e.what());
    } catch (...) {
      logger_->Error("EventClient %s: callback failed with an unknown exception", name_.c_str());
    }
  }
}

EventClient::EventClient(const std::string& name) {
  CheckName(name);
  impl_ = std::make_unique<Impl>(name);
}

EventClient::~EventClient() {
  impl_->Shutdown();
}

const std::string& EventClient::GetName() const {
  return impl_->Name();
}

void EventClient::FireEvent(const EventDataMap& data) {
  impl_->Fire(data);
}

void EventClient::Subscribe(IEventCallback* callback) {
  impl_->Subscribe(callback);
}

void EventClient::UnSubscribe(IEventCallback* callback) {
  impl_->UnSubscribe(callback);
}

}  // namespace tavik::hadrel
