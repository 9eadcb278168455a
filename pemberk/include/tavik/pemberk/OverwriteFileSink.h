#pragma once

#include <string>

#include "tavik/pemberk/BasicSinkPlugin.h"

namespace tavik::pemberk {

// Replaces the whole content of "filename" with each buffer: the bytes go to
// "temp.filename" (default: the file name and ".tmp"), which is then renamed
// over the target, so readers only ever see a complete buffer. A buffer that
// cannot be written whole leaves the previous content (with a warning) and
// no temporary file. Runs on the delivering thread; no lock.
class OverwriteFileSink : public BasicSinkPlugin {
 public:
  explicit OverwriteFileSink(const IPluginConfiguration& config);
  ~OverwriteFileSink() override;

  void OnBuffer(const Sink* sink, Buffer* buffer) override;

 private:
  std::string file_name_;
  std::string temp_file_name_;
};

}  // namespace tavik::pemberk
