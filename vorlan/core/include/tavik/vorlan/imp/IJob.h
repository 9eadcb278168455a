#pragma once

#include <string>

namespace tavik::vorlan::imp {

// Work that runs later, as part of a whole queue (see JobQueueManager).
class IJob {
 public:
  virtual ~IJob() = default;
  // Does the work. True asks the service to stop: no further job of this run
  // executes.
  virtual bool Execute() = 0;
  virtual std::string ToString() = 0;
};

}  // namespace tavik::vorlan::imp
