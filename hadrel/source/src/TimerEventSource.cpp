#include "tavik/hadrel/source/TimerEventSource.h"

#include <signal.h>

#include <chrono>

#include "tavik/core/Logger.h"
#include "tavik/hadrel/event/TimerEvent.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel::source {

TimerEventSource::TimerEventSource(const std::string& name) : name_(name) {}

TimerEventSource::~TimerEventSource() {
  if (thread_ != nullptr) {
    try {
      StopListening();
    } catch (...) {
      // A destructor never throws.
    }
  }
}

void TimerEventSource::Configure(const ConfigGroup& group) {
  EventSource::Configure(group);
  auto* logger = GetLogger();
  int value = kDefaultInterval;
  try {
    value = tavik::core::IniFile::GetIntFromGroup(group, "Interval.sec");
  } catch (const std::exception&) {
    logger->Debug("\tCan't find Timer::Interval.sec, using default!");
    value = kDefaultInterval;
  }
  if (value < 0) {
    logger->Warning("\tTimer::Interval.sec %d is negative, using default!", value);
    value = kDefaultInterval;
  }
  interval_ = static_cast<unsigned>(value);
  logger->Information("\tTimer Interval: %d", value);
}

void TimerEventSource::StartListening() {
  if (!IsConfigured()) {
    throw tavik::osa::Exception("TimerEventSource::StartListening not configured");
  }
  if (GetCurrentThread() != nullptr) {
    throw tavik::osa::Exception("TimerEventSource::StartListening already running");
  }
  {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    stop_requested_ = false;
  }
  thread_ = std::make_unique<tavik::osa::Thread>("TimerEventSource", this, 1024, 0);
  thread_->Run();
  GetLogger()->Information("TimerEventSource started");
}

void TimerEventSource::Stop() {
  GetLogger()->Debug("TimerEventSource::Stop()");
  running_ = false;
  {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    stop_requested_ = true;
  }
  wake_.notify_all();
  if (tavik::osa::Thread* thread = GetCurrentThread()) {
    try {
      thread->Signal(SIGALRM);
    } catch (const std::exception&) {
      // The worker has ended already.
    }
  }
}

void TimerEventSource::StopListening() {
  Stop();
  if (thread_ != nullptr) {
    thread_->Join();
    thread_.reset();
  }
  GetLogger()->Information("TimerEventSource stopped");
}

bool TimerEventSource::WaitFor(long long ms) {
  std::unique_lock<std::mutex> lock(wait_mutex_);
  // One wait on the steady clock covers any period: no piece limit applies.
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_requested_; });
}

void TimerEventSource::Run() {
  using Clock = std::chrono::steady_clock;
  auto* logger = GetLogger();
  running_ = true;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(wait_mutex_);
      if (stop_requested_) {
        break;
      }
    }
    try {
      logger->Debug("TICK: %u sec", interval_);
      const auto start = Clock::now();
      logger->Debug("firing");
      event::TimerEvent event({{"eventType", name_}});
      FireEvent(event);
      logger->Debug("fired");
      const long long spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      const long long next = static_cast<long long>(interval_) * 1000 - spent;
      logger->Debug("next tick: %lld ms", next);
      if (next > 0) {
        const auto sleep_start = Clock::now();
        if (!WaitFor(next)) {
          break;
        }
        logger->Debug("sleep took %f sec",
                      std::chrono::duration<double>(Clock::now() - sleep_start).count());
      }
    } catch (const tavik::osa::Signal& e) {
      logger->Debug("%s", e.what());
      break;
    } catch (const std::exception& e) {
      logger->Error("%s", e.what());
    }
  }
  running_ = false;
  logger->Debug("DONE");
}

}  // namespace tavik::hadrel::source
