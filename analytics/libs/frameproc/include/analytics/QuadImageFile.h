#pragma once

#include <memory>
#include <string>

#include "analytics/Types.h"

namespace analytics {

class QuadImageFileImpl;

// A debug image an engine dumps as a grey JPEG (quality 50, baseline) at the
// fixed path kJpegFilePath; every dump replaces the previous one, also one of
// another engine. The file is written beside the path and renamed into place,
// so a symbolic link there is replaced, never followed.
// One thread at a time per object.
class QuadImageFile {
 public:
  static constexpr const char* kJpegFilePath = "/tmp/sorvik.jpg";
  static constexpr int kDefaultQuality = 50;

  QuadImageFile();
  ~QuadImageFile();
  QuadImageFile(const QuadImageFile&) = delete;
  QuadImageFile& operator=(const QuadImageFile&) = delete;

  // Only mark the file open (the name is not used) and return 0.
  RESULT Open();
  RESULT Open(const std::string& fileName);
  RESULT Close();
  bool IsOpen() const;
  // Writes width x height bytes from image (stride = width), whether open or
  // not. 0, or F_FAILED when the file cannot be written ("can't open <path>"
  // on standard error) or the image is empty.
  RESULT Write(const unsigned char* image, int width, int height, int imageSize) const;

 private:
  std::unique_ptr<QuadImageFileImpl> m_impl;
};

}  // namespace analytics
