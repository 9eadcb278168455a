#pragma once

// The peripherals behind the POSIX message queues: commands go into
// "/VCP2_Commands", responses and events come back from
// "/VCP2_ResponseEvents", which a watch thread reads. The daemon creates
// neither queue.
//
// command runs on the transport's poll thread, watchCallback on the watch
// thread; the counters are atomic.

#include <mqueue.h>

#include <atomic>
#include <memory>
#include <vector>

#include "vcp2/peripheral/fdWatch.h"
#include "vcp2DaemonPeripheral.h"

class vcp2PosixMessageQueue : public vcp2DaemonPeripheral {
 public:
  // Opens the queues when "posix_message_queue_enable" is true; throws
  // std::runtime_error (logged) when they cannot be used.
  vcp2PosixMessageQueue(void* logCookie, vcp2RouteTable* routeTable);
  ~vcp2PosixMessageQueue() override;

  void command(vcp2_message* frame) override;
  void logTransportStatistics() override;
  static void watchCallback(void* context);
  void watchCallback();

 private:
  [[noreturn]] void fail(const std::string& message);

  mqd_t _commandQueue = -1;
  mqd_t _responseQueue = -1;
  std::unique_ptr<vmark::lib::fdWatch> _watch;
  std::vector<uint8_t> _receiveBuffer;
  uint32_t _receiveSize = 0;
  std::atomic<int> _cmdSent{0};
  std::atomic<int> _respRecv{0};
  std::atomic<int> _eventRecv{0};
};
