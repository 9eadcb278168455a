#pragma once

#include <memory>

#include "tavik/pemberk/PipelinePlugin.h"

namespace tavik::pemberk {

// A chain of plug-ins assembled in code, behaving as one plug-in: its sink is
// the first plug-in's, its output the last one's. Owns one reference of each
// plug-in appended. Used by its owner's thread; no lock.
class Pipeline : public PipelinePlugin {
 public:
  class PipelineImpl;

  Pipeline();
  ~Pipeline() override;

  // Connects the last plug-in's output to `plugin`'s sink and appends it.
  // Takes over the caller's reference, also when it throws ("Pipeline: ..."
  // texts, or the connection's own).
  void AppendPlugin(PipelinePlugin* plugin);

 private:
  std::unique_ptr<PipelineImpl> pipeline_;
};

}  // namespace tavik::pemberk
