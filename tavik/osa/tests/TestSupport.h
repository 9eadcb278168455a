#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tavik/osa/Exception.h"

// Helpers shared by the tests of the osa module.
namespace tavik::osa::test_support {

// The text of the `E` that `action` throws, or "(nothing thrown)".
template <class E = Exception, class F>
std::string ThrownText(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// The LockException that `action` throws; a test failure when it throws none.
template <class F>
LockException CatchLock(F&& action) {
  try {
    std::forward<F>(action)();
  } catch (const LockException& e) {
    return e;
  }
  ADD_FAILURE() << "no LockException";
  return LockException("(nothing thrown)", LockException::kLockFailed);
}

}  // namespace tavik::osa::test_support
