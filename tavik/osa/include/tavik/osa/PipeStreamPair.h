#pragma once

#include <istream>
#include <memory>
#include <ostream>

namespace tavik::osa {

// An anonymous pipe of the process with a separate input stream (reading the
// pipe) and output stream (writing it, unbuffered). Meant for one writer
// thread and one reader thread. Throws Exception "pipe() failed".
class PipeStreamPair {
 public:
  PipeStreamPair();
  ~PipeStreamPair();

  PipeStreamPair(const PipeStreamPair&) = delete;
  PipeStreamPair& operator=(const PipeStreamPair&) = delete;

  std::istream& GetIstream();
  std::ostream& GetOstream();
  // Closes both ends that are still open; a second call does nothing.
  void ClosePipe();

  class PipeStreamPairImpl;

 private:
  std::unique_ptr<PipeStreamPairImpl> impl_;
};

}  // namespace tavik::osa
