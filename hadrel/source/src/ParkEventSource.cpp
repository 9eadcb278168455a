#include "tavik/hadrel/source/ParkEventSource.h"

#include <signal.h>

#include <chrono>

#include "tavik/core/Delegate.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/hadrel/event/ParkEvent.h"
#include "tavik/hadrel/source/MotionStateCommon.h"
#include "tavik/interfaces/IMotionStateProvider.h"
#include "tavik/osa/Exception.h"
#include "tavik/stl/CheckNull.h"

namespace tavik::hadrel::source {

ParkEventSource::ParkEventSource(const std::string& name, HadrelEnv* env)
    : logger_(tavik::core::Logger::GetLogger("ParkEventSource")),
      motion_state_(MotionStateCommon::GetInstance(tavik::stl::CheckNull("pEnv", env))),
      name_(name) {
  motion_state_->GetClient()->OnIdleChange().AddDelegate(
      tavik::core::CreateDelegate(this, &ParkEventSource::HandleIdleStateChange));
}

ParkEventSource::~ParkEventSource() {
  try {
    motion_state_->GetClient()->OnIdleChange().RemoveDelegate(this);
  } catch (...) {
    // A destructor never throws.
  }
  if (thread_ != nullptr) {
    try {
      StopListening();
    } catch (...) {
      // A destructor never throws.
    }
  }
}

void ParkEventSource::Configure(const ConfigGroup& group) {
  EventSource::Configure(group);
  int dwell = static_cast<int>(kDefaultDwellTime);
  try {
    dwell = tavik::core::IniFile::GetIntFromGroup(group, "DwellTime.sec");
  } catch (const std::exception&) {
    logger_->Debug("\tCan't find Park::DwellTime.sec, using default!");
    dwell = static_cast<int>(kDefaultDwellTime);
  }
  dwell_time_ = static_cast<unsigned>(dwell);
  logger_->Information("\tPark DwellTime: %d", dwell);
  int current = 0;
  try {
    current = motion_state_->GetClient()->GetCurrentIdleState();
  } catch (const std::exception&) {
    logger_->Warning("Failed when querying current idle state.");
    return;
  }
  HandleIdleStateChange(current);
}

void ParkEventSource::HandleIdleStateChange(int state) {
  logger_->Debug("ParkEventSource::HandleIdleStateChange %d", state);
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (state == 0) {
    idle_seconds_ = 0;
    armed_ = true;
  } else {
    armed_ = false;
  }
}

void ParkEventSource::StartListening() {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    stop_requested_ = false;
  }
  thread_ = std::make_unique<tavik::osa::Thread>("ParkEventSource", this, 1024, 0);
  thread_->Run();
  logger_->Information("ParkEventSource started");
}

void ParkEventSource::Stop() {
  logger_->Debug("ParkEventSource::Stop()");
  running_ = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    stop_requested_ = true;
  }
  wake_.notify_all();
}

void ParkEventSource::StopListening() {
  Stop();
  if (thread_ != nullptr) {
    thread_->Join();
    thread_.reset();
  }
  logger_->Information("ParkEventSource stopped");
}

bool ParkEventSource::WaitSecond() {
  std::unique_lock<std::mutex> lock(state_mutex_);
  return !wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_requested_; });
}

void ParkEventSource::Run() {
  logger_->Debug("ParkEventSource::Run");
  running_ = true;
  while (running_) {
    try {
      bool fire = false;
      {
        // The check and the step are one move, so a report in between is
        // never overwritten by the step.
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (stop_requested_) {
          break;
        }
        if (armed_ && idle_seconds_ >= dwell_time_) {
          armed_ = false;
          fire = true;
        }
        ++idle_seconds_;
      }
      if (fire) {
        event::ParkEvent event({{"eventType", name_}});
        FireEvent(event);
        logger_->Debug("fired");
      }
      if (running_ && !WaitSecond()) {
        break;
      }
    } catch (const tavik::osa::Signal& e) {
      logger_->Debug("%s", e.what());
      running_ = false;
    } catch (const std::exception& e) {
      logger_->Error("%s", e.what());
      running_ = false;
    }
  }
  running_ = false;
  logger_->Debug("DONE");
}

}  // namespace tavik::hadrel::source
