#include "tavik/osa/PipeStreamPair.h"

#include <istream>
#include <ostream>

#include "tavik/osa/PipeStreamBuf.h"

namespace tavik::osa {

// One pipe stream buffer serves both streams: its reading side (the buffered
// get area) and its writing side (unbuffered writes) share no state, so one
// thread may read while another writes.
class PipeStreamPair::PipeStreamPairImpl {
 public:
  PipeStreamPairImpl() : in(&buf), out(&buf) {}

  PipeStreamBuf buf;
  std::istream in;
  std::ostream out;
};

PipeStreamPair::PipeStreamPair() : impl_(std::make_unique<PipeStreamPairImpl>()) {}

PipeStreamPair::~PipeStreamPair() = default;

std::istream& PipeStreamPair::GetIstream() {
  return impl_->in;
}

std::ostream& PipeStreamPair::GetOstream() {
  return impl_->out;
}

void PipeStreamPair::ClosePipe() {
  impl_->buf.ClosePipe();
}

}  // namespace tavik::osa
