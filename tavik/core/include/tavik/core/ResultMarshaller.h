#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace tavik::osa {
class Semaphore;
}

namespace tavik::core {

// The outcome of an asynchronous call, shared by the call and its
// AsyncResult through a reference count; the last reference deletes it.
// Thread-safe.
class ResultMarshaller {
 public:
  // One reference, held by the creator.
  ResultMarshaller();
  virtual ~ResultMarshaller();
  ResultMarshaller(const ResultMarshaller&) = delete;
  ResultMarshaller& operator=(const ResultMarshaller&) = delete;

  void AddRef();
  // Drops a reference; the last one deletes the marshaller.
  void RemoveRef();
  // Drops the call's reference; a call that never finished first fails with
  // "AsyncCall was deleted without having been called".
  void RemoveCallerRef();
  // Waits without limit until the call has finished or failed.
  void Join();
  // Join, then throws tavik::osa::Exception with the failure's text when the
  // call failed. Called at most once.
  void GetResult();
  void OnFinished();
  void OnException(const std::string& text);

 private:
  int references_;  // Changed only through tavik::osa::Interlocked.
  std::atomic<int> finished_;
  bool failed_;        // Written before the done signal is given.
  std::string error_;  // Written before the done signal is given.
  std::unique_ptr<tavik::osa::Semaphore> done_;
};

}  // namespace tavik::core
