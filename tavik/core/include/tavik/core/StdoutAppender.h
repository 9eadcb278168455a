#pragma once

#include "tavik/core/FileAppender.h"

namespace tavik::core {

// Writes lines to standard output in the layout of FileAppender; the stream
// is not closed.
class StdoutAppender : public FileAppender {
 public:
  StdoutAppender();
  ~StdoutAppender() override;
};

}  // namespace tavik::core
