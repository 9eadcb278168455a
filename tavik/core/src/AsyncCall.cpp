#include "tavik/core/AsyncCall.h"

#include <exception>
#include <string>

#include "tavik/core/ResultMarshaller.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Interlocked.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Semaphore.h"

namespace tavik::core {

ResultMarshaller::ResultMarshaller()
    : references_(1),
      finished_(0),
      failed_(false),
      done_(std::make_unique<tavik::osa::Semaphore>("ResultMarshaller", 1, 0)) {}

ResultMarshaller::~ResultMarshaller() = default;

void ResultMarshaller::AddRef() {
  tavik::osa::Interlocked::Increment(references_);
}

void ResultMarshaller::RemoveRef() {
  if (tavik::osa::Interlocked::Decrement(references_) == 0) {
    delete this;
  }
}

void ResultMarshaller::RemoveCallerRef() {
  if (finished_.load() == 0) {
    try {
      OnException("AsyncCall was deleted without having been called");
    } catch (...) {
      // The waiting side learns nothing more; the reference still goes.
    }
  }
  RemoveRef();
}

void ResultMarshaller::Join() {
  done_->Lock(tavik::osa::Mutex::kInfinite);
}

void ResultMarshaller::GetResult() {
  Join();
  // A failure whose text is empty is still a failure.
  if (failed_) {
    throw tavik::osa::Exception(error_);
  }
}

void ResultMarshaller::OnFinished() {
  finished_ = 1;
  done_->Release();
}

void ResultMarshaller::OnException(const std::string& text) {
  error_ = text;
  failed_ = true;
  finished_ = 1;
  done_->Release();
}

AsyncResult::AsyncResult(ResultMarshaller* marshaller) : marshaller_(marshaller) {}

AsyncResult::~AsyncResult() {
  marshaller_->RemoveRef();
}

void AsyncResult::GetResult() {
  marshaller_->GetResult();
}

namespace {

// Runs the wrapped task and reports its outcome to the marshaller.
class AsyncCall : public IVoidDelegate0 {
 public:
  AsyncCall(ResultMarshaller* marshaller, IVoidDelegate0* task)
      : marshaller_(marshaller), task_(task) {
    marshaller_->AddRef();
  }
  ~AsyncCall() override {
    delete task_;
    marshaller_->RemoveCallerRef();
  }

  bool Matches(void* target) const override { return task_->Matches(target); }

  void Call() override {
    std::string failure;
    bool failed = false;
    try {
      task_->Call();
    } catch (const std::exception& e) {
      failed = true;
      failure = e.what();
    } catch (...) {
      failed = true;
      failure = "unknown exception";
    }
    try {
      if (failed) {
        marshaller_->OnException(failure);
      } else {
        marshaller_->OnFinished();
      }
    } catch (...) {
      // Only a second call of the same call gets here; its outcome is
      // already reported.
    }
  }

 private:
  ResultMarshaller* marshaller_;  // One reference.
  IVoidDelegate0* task_;          // Owned.
};

}  // namespace

std::pair<IVoidDelegate0*, AsyncResult*> CreateAsyncCall(IVoidDelegate0* task) {
  auto* marshaller = new ResultMarshaller();
  auto* call = new AsyncCall(marshaller, task);
  marshaller->AddRef();
  auto* result = new AsyncResult(marshaller);
  marshaller->RemoveRef();
  return {call, result};
}

}  // namespace tavik::core
