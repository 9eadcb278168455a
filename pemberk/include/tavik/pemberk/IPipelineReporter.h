#pragma once

#include <string>

namespace tavik::pemberk {

// Where fatal failures of pipeline threads and of plug-ins' own threads go.
// Called from any thread.
class IPipelineReporter {
 public:
  // The component `name` has failed with `message`.
  virtual void ReportFailure(const std::string& name, const std::string& message) = 0;
  virtual ~IPipelineReporter() = default;
};

// Ignores every report.
class DefaultPipelineReporter : public IPipelineReporter {
 public:
  void ReportFailure(const std::string& name, const std::string& message) override;
};

}  // namespace tavik::pemberk
