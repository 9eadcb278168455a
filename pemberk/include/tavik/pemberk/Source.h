#pragma once

#include <memory>

#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/BufferFormat.h"
#include "tavik/pemberk/Sink.h"

namespace tavik::pemberk {

// The output end of connections: a list of sinks in connection order and the
// current format. Pushing a buffer hands it to every sink, synchronously on
// the pushing thread: duplicates to all but the last, the buffer itself to
// the last.
//
// Thread-safe: a recursive mutex guards the list and the format and is held
// while the sinks' handlers run (so a sink's handler may call back into this
// source, and a connecting thread waits for a push in progress). A sink
// (dis)connected by a handler during a push takes effect for the sinks not
// yet served. Failures are tavik::osa::Exception.
class Source {
 public:
  class SourceImpl;

  Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  // The sinks are not told.
  virtual ~Source();

  // Appends `sink` and announces the current format to it; "Incompatible
  // formats" when it requires what the format lacks. A connected sink is
  // left as it is.
  void ConnectTo(Sink* sink);
  // True when `sink` was connected and is now removed.
  bool Disconnect(const Sink* sink);

  // Takes ownership of `buffer`. An exception from a sink leaves the later
  // sinks without the buffer and reaches the caller.
  void PushBuffer(Buffer* buffer);

  BufferFormat GetFormat() const;
  // Checks and announces the new format sink by sink; keeps the old format
  // when one refuses ("Incompatible formats").
  void SetFormat(const BufferFormat& format);

 private:
  std::unique_ptr<SourceImpl> impl_;
};

}  // namespace tavik::pemberk
