#pragma once

#include <memory>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/pemberk/IPluginFactory.h"
#include "tavik/pemberk/PluginContainer.h"

namespace tavik::pemberk {

// Builds one pipeline of the description: the head plug-in named by
// "t.pipeline.head", then, depth first, every plug-in named in the
// "t.pipeline.next" lists of those already built, connecting each to the
// output that names it.
class PipelineLoader {
 public:
  class PipelineLoaderImpl;

  // `factory` is not owned.
  explicit PipelineLoader(IPluginFactory* factory);
  PipelineLoader(const PipelineLoader&) = delete;
  PipelineLoader& operator=(const PipelineLoader&) = delete;
  ~PipelineLoader();

  // Fills `container` with the pipeline's plug-ins, head first. On failure
  // the container is unchanged and the plug-ins made so far are released. A
  // next-list leading back to a plug-in on the current path fails.
  void LoadPipeline(PluginContainer& container, const core::IniFile& ini,
                    const std::string& pipeline);

 private:
  std::unique_ptr<PipelineLoaderImpl> impl_;
};

}  // namespace tavik::pemberk
