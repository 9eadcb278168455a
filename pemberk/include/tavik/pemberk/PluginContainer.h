#pragma once

#include <memory>

#include "tavik/pemberk/PipelinePlugin.h"

namespace tavik::pemberk {

// Every plug-in of one pipeline, however connected. Holds one reference per
// addition (the same plug-in may be added more than once) and gives them
// back when destroyed; generation goes to the first plug-in added.
//
// Built on the loading thread, then used by its pipeline's thread; no lock.
class PluginContainer : public PipelinePlugin {
 public:
  class PluginContainerImpl;

  PluginContainer();
  // Tells each plug-in in the order added; a plug-in that throws is logged
  // with its name and the text, and the later ones are not told.
  void PipelinesConstructed() override;
  ~PluginContainer() override;

  // Takes over the caller's reference of `plugin`, which must not be null.
  void AddPlugin(PipelinePlugin* plugin);
  void swap(PluginContainer& other) noexcept;

 private:
  std::unique_ptr<PluginContainerImpl> container_;
};

}  // namespace tavik::pemberk
