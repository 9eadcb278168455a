#include "tavik/pemberk/QueuePlugin.h"

#include <exception>
#include <memory>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace tavik::pemberk {
namespace {

constexpr unsigned kGateTimeoutMs = 500;
constexpr unsigned kQueueWaitMs = 2000;
constexpr int kDropWindow = 100;

signed char CheckedPriority(int priority) {
  if (priority < -119 || priority > 20) {
    throw osa::Exception("Invalid value of thread.priority");
  }
  return static_cast<signed char>(priority);
}

}  // namespace

QueuePlugin::QueuePlugin(PemberkEnv* env, const IPluginConfiguration& config)
    : BasicFilterPlugin(config),
      running_gate_("QueueSem", 1, 0),
      queue_("QueuePlugin",
             static_cast<unsigned short>(config.GetIntOrDefault("queue.length", 500))),
      env_(env) {
  const std::string name = config.GetPluginName();
  const int stack_bytes = config.GetIntOrDefault("thread.stack.bytes", 2048);
  const signed char priority = CheckedPriority(config.GetIntOrDefault("thread.priority", 0));
  name_ = name;
  thread_ = std::make_unique<osa::Thread>(name_.c_str(), this, static_cast<unsigned>(stack_bytes),
                                          priority);
  monitor_timeout_ = config.GetIntOrDefault("procmon.timeout.seconds", 0);
  allow_drop_ = config.GetIntOrDefault("allow.drop.on.write", 0) != 0;
  logger_->Debug("Created QueuePlugin");
  if (env_ != nullptr && monitor_timeout_ != 0) {
    alive_ = env_->AddMonitorEntry(name_.c_str());
  }
  thread_->Run();
}

QueuePlugin::~QueuePlugin() {
  logger_->Debug("QueuePlugin shutting down");
  try {
    // The thread must be gone before the members it uses: when the queue is
    // full, wait for the thread to make room for the stop marker. The stop
    // request also ends the thread once the queue is empty, for a queue that
    // has no room at all (a length of 0).
    bool reported = false;
    for (;;) {
      try {
        queue_.SendMsg(nullptr);
        break;
      } catch (const osa::Exception&) {
        stop_requested_ = true;
        if (finished_) {
          break;
        }
        if (!reported) {
          logger_->Error("Failed to shut down listener thread");
          reported = true;
        }
        osa::Thread::CurrentThread::MicroSleep(1000);
      }
    }
    thread_->Join();
  } catch (...) {
    logger_->Error("Failed to shut down listener thread");
  }
  if (env_ != nullptr && alive_ != nullptr) {
    try {
      env_->DeleteMonitorEntry(alive_);
    } catch (...) {
      // The monitor goes with the environment.
    }
  }
  alive_ = nullptr;
}

void QueuePlugin::OnBuffer(const Sink* /*sink*/, Buffer* buffer) {
  bool gate_taken = false;
  bool queued = false;
  try {
    running_gate_.Lock(kGateTimeoutMs);
    gate_taken = true;
    ++offered_;
    if (gap_pending_) {
      buffer->GetMetadata().SetValue("FirstAfterGap", 1);
    }
    queue_.SendMsg(buffer);
    queued = true;
    gap_pending_ = false;
    gate_taken = false;
    running_gate_.Release();
  } catch (...) {
    if (gate_taken) {
      try {
        running_gate_.Release();
      } catch (...) {
        // The gate is free already.
      }
    }
    if (!queued) {
      delete buffer;
    }
    if (!allow_drop_) {
      Error("Receiving thread is not running");
    }
    ++dropped_;
    gap_pending_ = true;
  }
  CheckDropStats();
}

void QueuePlugin::Run() {
  logger_->Information("QueuePlugin thread started");
  try {
    running_gate_.Release();
    for (Buffer* buffer = RetrieveNextBuffer(); buffer != nullptr; buffer = RetrieveNextBuffer()) {
      GetSource()->PushBuffer(buffer);
    }
  } catch (const std::exception& e) {
    if (env_ != nullptr) {
      env_->GetPipelineReporter()->ReportFailure(name_, e.what());
    } else {
      logger_->Error("%s", e.what());
    }
  } catch (...) {
    if (env_ != nullptr) {
      env_->GetPipelineReporter()->ReportFailure(name_, "Unknown exception");
    } else {
      logger_->Error("Unknown exception");
    }
  }
  running_gate_.Lock(osa::Mutex::kInfinite);
  try {
    while (queue_.Size() != 0) {
      delete RetrieveNextBuffer();
    }
  } catch (...) {
    logger_->Error("Failed to clear buffers!");
  }
  logger_->Information("QueuePlugin thread terminating");
  finished_ = true;
}

void QueuePlugin::Stop() {}

void QueuePlugin::CheckDropStats() {
  if (offered_ == kDropWindow) {
    if (dropped_ > 0) {
      logger_->Information("Dropped %d of last %d buffers", dropped_, offered_);
    }
    offered_ = 0;
    dropped_ = 0;
  }
}

Buffer* QueuePlugin::RetrieveNextBuffer() {
  Buffer* entry = nullptr;
  for (;;) {
    if (stop_requested_ && queue_.Size() == 0) {
      return nullptr;
    }
    try {
      queue_.GetMsg(entry, kQueueWaitMs);
      break;
    } catch (...) {
      if (monitor_timeout_ != 0) {
        logger_->Information("QueuePlugin timeout");
      }
    }
  }
  if (alive_ != nullptr) {
    *alive_ = true;
  }
  return entry;
}

}  // namespace tavik::pemberk
