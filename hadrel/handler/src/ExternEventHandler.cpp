#include "tavik/hadrel/handler/ExternEventHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/hadrel/Event.h"
#include "tavik/hadrel/EventBlock.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/FileUtils.h"

namespace tavik::hadrel::handler {
namespace {

std::unique_ptr<EventHandler> Create(HadrelEnv* /*env*/) {
  return std::make_unique<ExternEventHandler>();
}

const HandlerRegistrar kRegistrar({"Extern", &Create, 1});

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ExternEventHandler::ExternEventHandler(std::string directory)
    : logger_(tavik::core::Logger::GetLogger("hadrel")), directory_(std::move(directory)) {}

ExternEventHandler::~ExternEventHandler() = default;

bool ExternEventHandler::MatchesFifo(const std::string& path, const std::string& type) {
  return path.find(type) != std::string::npos || path.find("hadrel.any") != std::string::npos;
}

void ExternEventHandler::PerformAction(Event& event) {
  try {
    if (!event.HasData()) {
      throw tavik::osa::Exception("ExternEventHandler: handler improperly used");
    }
    const std::string type = event.GetEventType();
    logger_->Debug("ExternEventHandler::PerformAction: Got event of type: %s", type.c_str());
    std::vector<std::string> paths;
    tavik::osa::FileUtils::ListFiles(directory_, paths);
    if (paths.size() < 2) {
      logger_->Debug("ExternEventHandler::PerformAction: No FIFO's to use for event");
    }
    for (const std::string& path : paths) {
      logger_->Trace("ExternEventHandler::PerformAction: Found FIFO name: %s", path.c_str());
      if (!MatchesFifo(path, type)) {
        continue;
      }
      logger_->Trace("ExternEventHandler::PerformAction: Firing to FIFO name: %s", path.c_str());
      // One stuck reader must not starve the others.
      try {
        FireToFifo(path, event);
      } catch (const std::exception& e) {
        logger_->Error("%s (%s)", e.what(), path.c_str());
      }
    }
    logger_->Debug("ExternEventHandler::PerformAction: Done firing to all FIFO's");
  } catch (const std::exception& e) {
    logger_->Error("%s", e.what());
  } catch (...) {
    logger_->Error("ExternEventHandler: Error, unknown exception caught");
  }
}

void ExternEventHandler::FireToFifo(const std::string& path, const Event& event) {
  const auto& data = event.GetData();
  const auto type_it = data.find("eventType");
  const std::string type = type_it == data.end() ? std::string() : type_it->second;
  logger_->Debug("ExternEventHandler: Firing event with eventType: %s", type.c_str());
  const std::string block = FormatEventBlock(type, data);
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    throw tavik::osa::Exception("FIFO open() failed");
  }
  logger_->Debug("ExternEventHandler: FIFO open() passed");
  const ssize_t written = ::write(fd.get(), block.data(), block.size());
  if (written < 0) {
    throw tavik::osa::Exception("FIFO Write failed");
  }
  if (static_cast<std::size_t>(written) != block.size()) {
    throw tavik::osa::Exception("FIFO write failed to write all data, wrote: %d of %d",
                                static_cast<int>(written), static_cast<int>(block.size()));
  }
  logger_->Debug("ExternEventHandler: External Event fired!");
}

}  // namespace tavik::hadrel::handler
