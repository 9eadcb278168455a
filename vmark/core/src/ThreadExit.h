#pragma once

// Work to run when the calling thread ends (private to the library).
//
// The IPC keeps resources per calling thread (an initiator's transport, a
// target's sending sockets). A thread registers a release for each at its
// first use; the releases run on that thread as it ends, so that threads that
// come and go leave no poll threads or sockets behind, and a later thread
// that happens to get the same identifier starts afresh.

#include <functional>
#include <memory>

namespace vmark::core {

// Runs release on the calling thread when it ends, unless owner has expired
// by then. Entries of expired owners are dropped on the way.
void RunAtThreadExit(std::weak_ptr<void> owner, std::function<void()> release);

}  // namespace vmark::core
