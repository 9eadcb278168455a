#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "tavik/osa/Semaphore.h"
#include "tavik/osa/Thread.h"
#include "tavik/osa/tMsgQueue.h"
#include "tavik/pemberk/BasicFilterPlugin.h"
#include "tavik/pemberk/PemberkEnv.h"

namespace tavik::pemberk {

// Hands buffers from the delivering threads to a thread of its own, named
// after the plug-in, through a queue of "queue.length" (modulo 65536)
// buffer pointers; everything downstream runs on that thread.
//
// Callers are serialised by a running gate (waited for at most 500 ms),
// which is open only while the thread runs. A buffer that cannot be queued
// is destroyed: with "allow.drop.on.write" it is counted (reported per window
// of 100 offered) and the next buffer queued carries "FirstAfterGap" = 1;
// without, the caller gets "<name>: Receiving thread is not running". A
// failure downstream is reported once through the environment's reporter
// under the plug-in's name, and the queue refuses buffers from then on.
// Destruction pushes everything queued before it downstream, in order.
class QueuePlugin : public BasicFilterPlugin, public osa::Runnable {
 public:
  // `env` may be null (no reporting, no monitoring). Throws "Invalid value
  // of thread.priority" outside -119..20.
  QueuePlugin(PemberkEnv* env, const IPluginConfiguration& config);
  ~QueuePlugin() override;

  void OnBuffer(const Sink* sink, Buffer* buffer) override;
  void Run() override;
  // Does nothing: the queue stops when it is destroyed.
  void Stop() override;

 private:
  void CheckDropStats();
  Buffer* RetrieveNextBuffer();

  osa::Semaphore running_gate_;
  osa::tMsgQueue<Buffer*> queue_;
  std::unique_ptr<osa::Thread> thread_;
  std::string name_;
  int monitor_timeout_;
  bool* alive_ = nullptr;
  bool allow_drop_;
  // Written by the upstream caller (one at a time, see the gate).
  bool gap_pending_ = false;
  int offered_ = 0;
  int dropped_ = 0;
  PemberkEnv* env_;
  // Set by the destructor when the stop marker finds no room.
  std::atomic<bool> stop_requested_{false};
  // Set once the receiving thread has returned from Run.
  std::atomic<bool> finished_{false};
};

}  // namespace tavik::pemberk
