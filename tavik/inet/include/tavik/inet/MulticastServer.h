#pragma once

#include <condition_variable>

#include "tavik/core/Event.h"
#include "tavik/inet/UdpServer.h"
#include "tavik/osa/TimeSpan.h"

namespace tavik::core {
class Logger;
}

namespace tavik::osa {

// A UdpServer that makes its socket and joins its groups on its own thread
// "MulticastSocketThread", retrying after delays when that fails: the first
// delay before each of the early half of the attempts, the second delay after
// that. The on-start event fires (on that thread) when the receive loop
// begins, the on-error event when every attempt has failed. A receive failure
// counts as a failed attempt.
//
// Stop ends a wait between attempts at once.
class MulticastServer : public UdpServer {
 public:
  MulticastServer(const std::string& address, uint16_t port, unsigned buffer_size, unsigned options,
                  unsigned attempts, const TimeSpan& first_delay, const TimeSpan& second_delay);
  ~MulticastServer() override;

  using UdpServer::Start;
  // Starts the thread (stack at least 32768 bytes); makes no socket itself.
  void Start(IUdpBufferAccept* callback, unsigned stack_size, signed char priority) override;
  void Run() override;
  void Stop() override;

  // The events own the delegates.
  void AddOnStartDelegate(core::IVoidDelegate0* delegate);
  void AddOnErrorDelegate(core::IVoidDelegate0* delegate);
  void RemoveOnStartDelegate(void* target);
  void RemoveOnErrorDelegate(void* target);
  void FireOnStartEvents() const;
  void FireOnErrorEvents() const;

 private:
  // Waits up to `milliseconds` unless stopped; false when stopped.
  bool WaitUnlessStopped(int64_t milliseconds);

  unsigned attempts_;
  TimeSpan first_delay_;
  TimeSpan second_delay_;
  core::Event0 on_start_;
  core::Event0 on_error_;
  core::Logger* logger_;
  bool keep_running_ = false;  // Guarded by state_mutex_.
  std::condition_variable_any stop_cv_;
};

}  // namespace tavik::osa
