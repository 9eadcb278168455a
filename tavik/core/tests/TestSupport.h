#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "tavik/core/Delegate.h"
#include "tavik/osa/Exception.h"

// Helpers shared by the task and memory tests of the core module.
namespace tavik::core::testing {

// A task that runs a function, may be bound to a target, and counts its
// deletion.
class FunctionTask : public IVoidDelegate0 {
 public:
  FunctionTask(std::function<void()> body, std::atomic<int>* deleted = nullptr,
               void* target = nullptr)
      : body_(std::move(body)), deleted_(deleted), target_(target) {}
  ~FunctionTask() override {
    if (deleted_ != nullptr) {
      ++*deleted_;
    }
  }
  bool Matches(void* target) const override { return target_ != nullptr && target == target_; }
  void Call() override { body_(); }

 private:
  std::function<void()> body_;
  std::atomic<int>* deleted_;
  void* target_;
};

// The text of the framework exception that `action` throws, or
// "(nothing thrown)".
template <typename F>
std::string ExceptionText(F&& action) {
  try {
    action();
  } catch (const tavik::osa::Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

}  // namespace tavik::core::testing
