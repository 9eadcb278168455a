#include "tavik/pemberk/Sink.h"

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"

namespace tavik::pemberk {

struct Sink::Record {
  explicit Record(IBufferHandler* handler) : buffer_handler(handler) {}

  IBufferHandler* buffer_handler;
  IFormatHandler* format_handler = nullptr;
  BufferFormat format;
};

Sink::Sink(IBufferHandler* handler) : record_(std::make_unique<Record>(handler)) {}
Sink::~Sink() = default;

void Sink::SetFormatHandler(IFormatHandler* handler) {
  if (record_->format_handler != nullptr) {
    throw osa::Exception("Can't switch FormatHandlers after one has already been specified");
  }
  record_->format_handler = handler;
}

void Sink::PushBuffer(Buffer* buffer) const {
  if (record_->buffer_handler == nullptr) {
    core::Logger::GetLogger("Sink")->Warning("Received a buffer but no listener was attached!");
    delete buffer;
    return;
  }
  record_->buffer_handler->OnBuffer(this, buffer);
}

void Sink::PushFormat(const BufferFormat& format) const {
  if (record_->format_handler != nullptr) {
    record_->format_handler->OnNewFormat(this, format);
  }
}

const BufferFormat& Sink::GetFormat() const {
  return record_->format;
}
void Sink::SetFormat(const BufferFormat& format) {
  record_->format = format;
}

}  // namespace tavik::pemberk
