#pragma once

#include <fstream>
#include <ios>
#include <string>

#include "tavik/pemberk/BasicSinkPlugin.h"

namespace tavik::pemberk {

// Writes the bytes of the buffers it receives to "filename", truncating or
// appending ("openmode"), optionally only those numbered (from 1) strictly
// between "start.count" and "end.count". The file is created or truncated
// when the first buffer to be written arrives and closed for good after
// "end.count". Runs on the delivering thread; no lock.
class FileSink : public BasicSinkPlugin {
 public:
  explicit FileSink(const IPluginConfiguration& config);
  ~FileSink() override;

  // Throws "Failed to open file <name>" when the file cannot be opened.
  void OnBuffer(const Sink* sink, Buffer* buffer) override;

  // "truncate" or "append" in any case; else throws "Invalid openmode: <text>".
  static std::ios_base::openmode ParseOpenMode(const std::string& text);

 private:
  std::string file_name_;
  std::ofstream file_;
  std::ios_base::openmode open_mode_;
  int start_count_;
  int end_count_;
  int buffer_number_ = 0;
  bool closed_for_good_ = false;
};

}  // namespace tavik::pemberk
