#include "tavik/osa/PipeStream.h"

namespace tavik::osa {

// The buffer member is built after the stream base, which starts without it.
PipeStream::PipeStream() : std::iostream(nullptr) {
  rdbuf(&buf_);
}

PipeStream::~PipeStream() = default;

void PipeStream::ClosePipe() {
  buf_.ClosePipe();
}

}  // namespace tavik::osa
