#pragma once

namespace analytics {

// The analytics share of the camera's processing budget: the resource "CPU"
// of the consumer "Analytics", kept by the settings server. Every call opens
// its own single-threaded settings connection and closes it again, so any
// thread may call at any time. Settings client failures propagate
// (tavik::osa::Exception).
class ResourceUsageServer {
 public:
  ResourceUsageServer();
  ~ResourceUsageServer();

  // How much of the resource analytics may still use.
  int AvailableResources();
  // Records `amount` as the current use; always true (a refusal of the
  // budget is only traced).
  bool ReserveResources(int amount);
};

}  // namespace analytics
