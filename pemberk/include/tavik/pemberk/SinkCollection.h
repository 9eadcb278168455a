#pragma once

#include <memory>
#include <string>

#include "tavik/pemberk/PipelinePlugin.h"
#include "tavik/pemberk/Sink.h"

namespace tavik::pemberk {

// A plug-in's single input, found by the name "default". Owns its sink. No
// lock.
class SinkCollection : public PipelinePlugin::IGetSinkHandler {
 public:
  explicit SinkCollection(Sink* sink);
  SinkCollection(const SinkCollection&) = delete;
  SinkCollection& operator=(const SinkCollection&) = delete;
  ~SinkCollection() override;

  // The sink for exactly "default", else null.
  Sink* OnGetSink(const std::string& name) override;

 private:
  std::unique_ptr<Sink> sink_;
};

}  // namespace tavik::pemberk
