#include "tavik/hadrel/source/EventServerSource.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tavik/core/Logger.h"
#include "tavik/hadrel/EventHandler.h"
#include "tavik/hadrel/event/MotionEvent.h"
#include "tavik/hadrel/source/FdInputBuffer.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel::source {

class EventServerSource::Observer : public IEventBlockObserver {
 public:
  explicit Observer(tavik::core::Logger* logger) : logger_(logger) {}
  void OnLine(const std::string& line) override {
    logger_->Trace("Got line: %s", EventBlockReader::Quote(line).c_str());
  }
  void OnType(const std::string& type) override {
    logger_->Debug("\tEvent type: %s", type.c_str());
  }
  void OnHeaderWithoutBracket(const std::string& /*line*/) override {
    logger_->Debug("\tFind didn't find a ]");
  }
  void OnWarning(const std::string& text) override {
    logger_->Warning("EventServerSource: %s", text.c_str());
  }

 private:
  tavik::core::Logger* logger_;
};

EventServerSource::EventServerSource()
    : handlers_map_lock_("EventServerSource::HandlersMapLock"),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      observer_(std::make_unique<Observer>(GetLogger())),
      reader_(std::make_unique<EventBlockReader>(observer_.get())) {
  if (wake_fd_ < 0) {
    throw tavik::osa::Exception("EventServerSource: eventfd failed: %s",
                                std::generic_category().message(errno).c_str());
  }
}

EventServerSource::~EventServerSource() {
  if (thread_ != nullptr) {
    try {
      StopListening();
    } catch (...) {
      // A destructor never throws.
    }
  }
  ::close(wake_fd_);
}

void EventServerSource::Configure(const ConfigGroup& group) {
  EventSource::Configure(group);
  auto* logger = GetLogger();
  logger->Information("Configuring EventServer");
  if (!tavik::core::IniFile::TryGetValueFromGroup(path_, group, "Path")) {
    logger->Debug("Could not find fifo Path, using default");
    path_ = kDefaultPath;
  }
  logger->Information("Creating FIFO: %s", path_.c_str());
  // An existing FIFO is reused; any other failure shows when the worker opens
  // the path.
  (void)::mkfifo(path_.c_str(), 0666);
  logger->Information("Configured EventServer");
}

void EventServerSource::AddHandler(EventHandler* handler, const std::string& event_id) {
  tavik::osa::MutexAutoLock lock(&handlers_map_lock_);
  GetLogger()->Debug("\t\tEventServerSource::AddHandler: Adding handler to event: %s",
                     event_id.c_str());
  handlers_by_event_[event_id].push_back(handler);
}

void EventServerSource::StartListening() {
  if (!IsConfigured()) {
    throw tavik::osa::Exception("EventServerSource::StartListening not configured");
  }
  if (GetCurrentThread() != nullptr) {
    throw tavik::osa::Exception("EventServerSource::StartListening already running");
  }
  stop_requested_ = false;
  uint64_t drained = 0;
  while (::read(wake_fd_, &drained, sizeof drained) > 0) {
  }
  thread_ = std::make_unique<tavik::osa::Thread>("EventServerSource", this, 1024, 0);
  thread_->Run();
  GetLogger()->Information("EventServerSource started");
}

void EventServerSource::Stop() {
  GetLogger()->Debug("EventServerSource::Stop()");
  stop_requested_ = true;
  running_ = false;
  const uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
  if (tavik::osa::Thread* thread = GetCurrentThread()) {
    try {
      thread->Signal(SIGALRM);
    } catch (const std::exception&) {
      // The worker has ended already.
    }
  }
}

void EventServerSource::StopListening() {
  Stop();
  if (thread_ != nullptr) {
    thread_->Join();
    thread_.reset();
  }
  GetLogger()->Information("EventServerSource stopped");
}

void EventServerSource::Run() {
  auto* logger = GetLogger();
  logger->Information("Opening FIFO: %s", path_.c_str());
  // Read and write: the server is a writer itself, so the FIFO never reads
  // as ended when outside writers close.
  const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    logger->Error("EventServerSource: Unable to open FIFO for reading: %s: %s", path_.c_str(),
                  std::generic_category().message(errno).c_str());
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    // Anything else reads as always ready and would make the wait spin.
    logger->Error("EventServerSource: Unable to open FIFO for reading: %s: %s", path_.c_str(),
                  "not a FIFO");
    ::close(fd);
    return;
  }
  running_ = true;
  // The stop request, not running_, ends the loop: a stop that came before
  // this point must not be undone by setting running_.
  while (!stop_requested_) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 5000);
    if (ready < 1) {
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      uint64_t drained = 0;
      (void)::read(wake_fd_, &drained, sizeof drained);
      continue;
    }
    logger->Trace("Select returned");
    if ((fds[0].revents & POLLIN) == 0) {
      continue;
    }
    try {
      ReadOnePass(fd);
    } catch (const tavik::osa::Signal& e) {
      logger->Debug("%s", e.what());
      stop_requested_ = true;
    } catch (const std::exception& e) {
      logger->Error("%s", e.what());
    }
  }
  running_ = false;
  logger->Debug("DONE");
  logger->Information("Exiting eventserversource run loop.");
  ::close(fd);
}

void EventServerSource::ReadOnePass(int fd) {
  FdInputStream stream(fd);
  std::optional<EventBlock> block = reader_->ReadBlock([&stream]() -> std::optional<char> {
    const auto c = stream.get();
    if (c == std::char_traits<char>::eof()) {
      return std::nullopt;
    }
    return static_cast<char>(c);
  });
  if (!block) {
    return;
  }
  auto data_it = block->data.find("region");
  const std::string id = (block->type == "MotionDetection" && data_it != block->data.end())
                             ? data_it->second
                             : block->type;
  block->data["eventId"] = id;
  block->data["eventType"] = block->type;
  event::MotionEvent event(block->data);
  GetLogger()->Information("EventServerSource: Received event: %s", block->type.c_str());
  FireEvent(event);
}

void EventServerSource::FireEvent(Event& event) {
  if (!IsConfigured()) {
    throw tavik::osa::Exception("EventServerSource: not configured");
  }
  if (!event.HasData()) {
    throw tavik::osa::Exception("EventServerSource: server improperly used");
  }
  auto* logger = GetLogger();
  logger->Debug("EventServerSource: Firing event through base class");
  // The base holds its handler lock while its handlers run, so that one
  // source passes one event at a time to its attached handlers in order.
  EventSource::FireEvent(event);
  const auto id_it = event.GetData().find("eventId");
  const std::string id = id_it == event.GetData().end() ? std::string() : id_it->second;
  logger->Debug("EventServerSource: Event has eventID of: %s", id.c_str());
  if (id.empty()) {
    return;
  }
  // The map's lock guards only the lookup: a handler may run an upload
  // program for a long time, and registering handlers must not wait on it.
  // Handlers outlive the sources they are attached to, so the copied
  // pointers stay valid.
  std::vector<EventHandler*> handlers;
  {
    tavik::osa::MutexAutoLock lock(&handlers_map_lock_);
    const auto it = handlers_by_event_.find(id);
    if (it == handlers_by_event_.end()) {
      return;
    }
    handlers = it->second;
  }
  for (EventHandler* handler : handlers) {
    logger->Information("EventServerSource: Event %s is being fired", id.c_str());
    DispatchToHandler(*logger, *handler, event);
  }
}

}  // namespace tavik::hadrel::source
