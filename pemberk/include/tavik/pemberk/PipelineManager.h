#pragma once

#include <memory>

#include "tavik/core/IniFile.h"
#include "tavik/pemberk/IPluginFactory.h"

namespace tavik::pemberk {

// Runs the pipelines of a description, one thread each (named after the
// pipeline), until they run out of data, are asked to stop, or one fails;
// a failure of any pipeline or plug-in thread stops them all.
//
// Host's order: construct; LoadFromIniFile; PipelinesConstructed; Start;
// WaitForFinish (or poll IsRunning); Stop or SignalShutdown; destroy.
// SignalShutdown, IsRunning and WaitForFinish may be called from any thread;
// the others belong to the host's thread.
class PipelineManager {
 public:
  class PipelineManagerImpl;

  // With a PluginManager of its own, whose environment reports failures to
  // this manager.
  PipelineManager();
  // `factory` is deleted with the manager when `owns_factory`.
  PipelineManager(IPluginFactory* factory, bool owns_factory);
  PipelineManager(const PipelineManager&) = delete;
  PipelineManager& operator=(const PipelineManager&) = delete;
  // Stops and frees every pipeline; never waits for pipelines that were not
  // started.
  virtual ~PipelineManager();

  // Builds the pipelines listed in "t.pipelines" of group "pemberk".
  // Throws tavik::osa::Exception for a description error; the pipelines
  // built before it stay.
  void LoadFromIniFile(const core::IniFile& ini);
  void PipelinesConstructed();
  void Start();
  bool IsRunning() const;
  // Asks every pipeline to stop; returns at once.
  void SignalShutdown();
  // Waits for every started pipeline to end, then throws the first failure
  // "<name> shut down with fatal error: <text>", if any.
  void WaitForFinish();
  void Stop();

 private:
  std::unique_ptr<PipelineManagerImpl> impl_;
};

}  // namespace tavik::pemberk
