#pragma once

#include <iostream>

#include "tavik/osa/PipeStreamBuf.h"

namespace tavik::osa {

// Standard stream over a PipeStreamBuf: write on one thread, read the same
// bytes back on another.
class PipeStream : public std::iostream {
 public:
  PipeStream();
  ~PipeStream() override;

  void ClosePipe();

 private:
  PipeStreamBuf buf_;
};

}  // namespace tavik::osa
