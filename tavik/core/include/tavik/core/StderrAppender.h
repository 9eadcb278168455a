#pragma once

#include "tavik/core/FileAppender.h"

namespace tavik::core {

// Writes lines to standard error in the layout of FileAppender; the stream
// is not closed.
class StderrAppender : public FileAppender {
 public:
  StderrAppender();
  ~StderrAppender() override;
};

}  // namespace tavik::core
