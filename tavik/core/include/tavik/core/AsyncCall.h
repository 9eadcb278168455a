#pragma once

#include <utility>

#include "tavik/core/AsyncResult.h"
#include "tavik/core/Delegate.h"

namespace tavik::core {

// Wraps `task` (owned from now on) so that the thread that queues it can wait
// for it and receive its failure. Returns the call, to be queued in an
// ITaskQueue or called directly (it owns the task and never throws out of
// Call; withdrawing by target withdraws it as it would the task), and the
// result, which the caller deletes.
std::pair<IVoidDelegate0*, AsyncResult*> CreateAsyncCall(IVoidDelegate0* task);

}  // namespace tavik::core
