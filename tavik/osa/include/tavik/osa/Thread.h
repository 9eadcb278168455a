#pragma once

#include <pthread.h>

#include <memory>
#include <string>

namespace tavik::osa {

class Thread;

// The body of a framework thread.
//
// The Thread created to run a runnable records itself as the runnable's
// current thread until it is destroyed. Run is called once, on the new
// thread; Stop is called by the owner (never by the Thread) to ask a running
// body to return, from any thread, so it must be thread-safe.
class Runnable {
 public:
  Runnable() = default;
  // A copy belongs to no thread.
  Runnable(const Runnable& other);
  Runnable& operator=(const Runnable& other);
  virtual ~Runnable();

  // The thread's body; the thread ends when it returns. An exception that
  // leaves it is logged and ends the process.
  virtual void Run() = 0;
  // Asks a running body to return.
  virtual void Stop() = 0;

  Thread* GetCurrentThread() const noexcept { return current_thread_; }

 private:
  friend class Thread;
  Thread* current_thread_ = nullptr;
};

// A named thread of the framework.
//
// Created held: the thread exists, with its name, stack and scheduling set,
// but enters its body only when the constructing thread calls Run. The owner
// ends it through the runnable's Stop, waits with Join and only then
// destroys the Thread (the destructor neither stops nor joins).
//
// Every Thread is entered in a process-wide registry under its POSIX
// identifier, so that CurrentThread::ThreadPtr tells any code which framework
// thread it runs on; the thread that loaded the framework is registered under
// kMainThreadName.
//
// Priorities are signed 8-bit: above -21 the normal scheduler (SCHED_OTHER)
// with the value as the nice value (-20 to 19); -21 and below the round-robin
// real-time scheduler, -21 its lowest and -119 its highest priority.
//
// Failures throw tavik::osa::Exception with fixed messages, or LockException
// from the start gate.
class Thread {
 public:
  static constexpr const char* kMainThreadName = "TAVIK";
  static constexpr unsigned kMinStackSize = 65536;

  // Creates the thread, held. The stack request is raised to kMinStackSize
  // and to a multiple of 4096 (GetStackSize returns the result); the thread
  // gets that plus a further 128 KiB, and a 128 KiB guard. The operating
  // system sees the first 15 bytes of the name; GetName returns all of it.
  // `runnable` is not owned and must outlive the thread.
  Thread(const char* name, Runnable* runnable, unsigned stack_size, signed char priority);
  // Adopts the calling thread (running from the start) under
  // kMainThreadName. The framework makes one for its loading thread.
  Thread();
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lets the held thread enter its body. Must be called on the constructing
  // thread (elsewhere it throws LockException "Thread does not own lock" and
  // the thread stays held); a second call throws "Invalid Thread Context".
  void Run();
  // Waits until the thread has ended. Later calls return at once.
  void Join();
  // Sends `sig` to the thread: "invalid pid" when the thread is gone,
  // "invalid signal" for a bad number.
  void Signal(int sig);

  pthread_t GetID() const;
  // Under the normal scheduler only the thread itself can read its nice
  // value; asked from elsewhere this throws.
  signed char GetPriority() const;
  // Under the normal scheduler only the calling thread's nice value can be
  // set; from elsewhere the scheduler changes but the nice value stays.
  void SetPriority(signed char priority);
  unsigned GetStackSize() const;
  unsigned GetMinStackSize() const { return kMinStackSize; }
  const std::string& GetName() const;

  // Operations on the calling thread.
  class CurrentThread {
   public:
    // Throws tavik::osa::Signal (number 2) when interrupted by a signal.
    // `milliseconds` must be at most 4294967.
    static void Sleep(unsigned milliseconds);
    static void MicroSleep(unsigned microseconds);
    static void Yield();
    // The framework Thread of the calling thread, or null for threads that
    // the framework did not create.
    static Thread* ThreadPtr();
    static signed char GetPriority();
    // Returns 0 on success, else the failing system call's result.
    static int SetPriority(signed char priority);
  };

  struct LinuxThreadStruct;

 private:
  static void* TaskEntry(void* context);
  void CheckContext() const;
  bool IsCallingThread() const;

  pthread_t id_{};
  bool started_ = false;
  std::unique_ptr<LinuxThreadStruct> context_;
  unsigned stack_size_ = 0;
  std::string name_;
  Runnable* runnable_ = nullptr;
};

}  // namespace tavik::osa
