#pragma once

#include <memory>

#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/BufferFormat.h"

namespace tavik::pemberk {

// The input end of a connection: hands what a Source pushes to the plug-in
// behind it, and states in its format which properties it requires of the
// sources it is connected to.
//
// A sink does not know its sources: whoever destroys it disconnects it from
// each first. It has no lock; the thread that pushes into a connected source
// drives it.
class Sink {
 public:
  class IBufferHandler {
   public:
    // Takes ownership of `buffer`.
    virtual void OnBuffer(const Sink* sink, Buffer* buffer) = 0;
    virtual ~IBufferHandler() = default;
  };

  class IFormatHandler {
   public:
    virtual void OnNewFormat(const Sink* sink, const BufferFormat& format) = 0;
    virtual ~IFormatHandler() = default;
  };

  // `handler` (not owned) may be null: buffers are then dropped with a
  // warning.
  explicit Sink(IBufferHandler* handler);
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  virtual ~Sink();

  // Once only: a second call throws "Can't switch FormatHandlers after one has
  // already been specified" and keeps the first.
  void SetFormatHandler(IFormatHandler* handler);

  // Hands `buffer` and its ownership to the buffer handler.
  void PushBuffer(Buffer* buffer) const;
  // Tells the format handler, if any; the sink's own format is unchanged.
  void PushFormat(const BufferFormat& format) const;

  // The sink's requirements.
  const BufferFormat& GetFormat() const;
  void SetFormat(const BufferFormat& format);

 private:
  struct Record;
  std::unique_ptr<Record> record_;
};

}  // namespace tavik::pemberk
