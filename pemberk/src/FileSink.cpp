#include "tavik/pemberk/FileSink.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "tavik/osa/Exception.h"

namespace tavik::pemberk {

FileSink::FileSink(const IPluginConfiguration& config)
    : BasicSinkPlugin(config),
      file_name_(config.GetStringOrDefault("filename", "")),
      open_mode_(ParseOpenMode(config.GetStringOrDefault("openmode", "truncate"))),
      start_count_(config.GetIntOrDefault("start.count", 0)),
      end_count_(config.GetIntOrDefault("end.count", 0)) {
  if (file_name_.empty()) {
    Error("You must provide a valid setting for filename");
  }
}

FileSink::~FileSink() = default;

std::ios_base::openmode FileSink::ParseOpenMode(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "truncate") {
    return std::ios_base::binary | std::ios_base::out | std::ios_base::trunc;
  }
  if (lower == "append") {
    return std::ios_base::binary | std::ios_base::out | std::ios_base::app;
  }
  throw osa::Exception("Invalid openmode: " + text);
}

void FileSink::OnBuffer(const Sink* /*sink*/, Buffer* buffer) {
  std::unique_ptr<Buffer> owned(buffer);
  ++buffer_number_;
  if (start_count_ != end_count_) {
    if (buffer_number_ > end_count_ && !closed_for_good_) {
      file_.close();
      closed_for_good_ = true;
    }
    if (!(start_count_ < buffer_number_ && buffer_number_ < end_count_)) {
      return;
    }
  }
  if (!file_.is_open()) {
    logger_->Information("Opening file %s", file_name_.c_str());
    file_.clear();
    file_.open(file_name_, open_mode_);
    if (!file_.is_open()) {
      throw osa::Exception("Failed to open file " + file_name_);
    }
  }
  file_.write(reinterpret_cast<const char*>(owned->GetData()),
              static_cast<std::streamsize>(owned->GetLength()));
  // Each buffer reaches the file before the next arrives, for readers of
  // the file and for a process that ends without destroying the sink.
  file_.flush();
}

}  // namespace tavik::pemberk
