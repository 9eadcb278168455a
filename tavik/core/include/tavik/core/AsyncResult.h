#pragma once

namespace tavik::core {

class ResultMarshaller;

// The caller's side of an asynchronous call made by CreateAsyncCall.
// Owned by the caller; may be used on any thread.
class AsyncResult {
 public:
  // Takes over one reference to `marshaller`.
  explicit AsyncResult(ResultMarshaller* marshaller);
  ~AsyncResult();
  AsyncResult(const AsyncResult&) = delete;
  AsyncResult& operator=(const AsyncResult&) = delete;

  // Waits without limit until the call has run, then returns, or throws
  // tavik::osa::Exception with the text of the call's failure (the task's
  // exception, "unknown exception", or "AsyncCall was deleted without having
  // been called"). Called at most once.
  void GetResult();

 private:
  ResultMarshaller* marshaller_;
};

}  // namespace tavik::core
