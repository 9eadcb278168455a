#pragma once

#include <memory>

#include "tavik/pemberk/Sink.h"
#include "tavik/pemberk/Source.h"

namespace tavik::pemberk {

// Relays a forwarded source into a destination source: buffers and format
// changes of the one reach the sinks of the other. Neither source is owned.
// Driven by the forwarded source's pushing thread; no lock of its own.
class ForwardSource {
 public:
  class ForwardSourceImpl;

  ForwardSource();
  ForwardSource(const ForwardSource&) = delete;
  ForwardSource& operator=(const ForwardSource&) = delete;
  // Does not disconnect: set the forwarded source to null first.
  virtual ~ForwardSource();

  // Connects to `source` (may be null) and leaves the previous one; returns
  // whether the previous one had this forwarder connected.
  bool SetForwardedSource(Source* source);
  // Gives `destination` (may be null) the forwarded source's format first.
  void SetDestinationSource(Source* destination);

 private:
  std::unique_ptr<ForwardSourceImpl> impl_;
};

}  // namespace tavik::pemberk
