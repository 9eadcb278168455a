#include "tavik/pemberk/ForwardSource.h"

namespace tavik::pemberk {

class ForwardSource::ForwardSourceImpl : public Sink::IBufferHandler, public Sink::IFormatHandler {
 public:
  ForwardSourceImpl() : sink(this) { sink.SetFormatHandler(this); }

  void OnBuffer(const Sink* /*from*/, Buffer* buffer) override {
    if (destination == nullptr) {
      delete buffer;
      return;
    }
    destination->PushBuffer(buffer);
  }

  void OnNewFormat(const Sink* /*from*/, const BufferFormat& format) override {
    if (destination != nullptr) {
      destination->SetFormat(format);
    }
  }

  Sink sink;
  Source* forwarded = nullptr;
  Source* destination = nullptr;
};

ForwardSource::ForwardSource() : impl_(std::make_unique<ForwardSourceImpl>()) {}
ForwardSource::~ForwardSource() = default;

bool ForwardSource::SetForwardedSource(Source* source) {
  if (source != nullptr) {
    source->ConnectTo(&impl_->sink);
    if (impl_->destination != nullptr) {
      try {
        impl_->destination->SetFormat(source->GetFormat());
      } catch (...) {
        source->Disconnect(&impl_->sink);
        throw;
      }
    }
  }
  bool was_connected = false;
  if (impl_->forwarded != nullptr && impl_->forwarded != source) {
    was_connected = impl_->forwarded->Disconnect(&impl_->sink);
  }
  impl_->forwarded = source;
  return was_connected;
}

void ForwardSource::SetDestinationSource(Source* destination) {
  if (destination != nullptr && impl_->forwarded != nullptr) {
    destination->SetFormat(impl_->forwarded->GetFormat());
  }
  impl_->destination = destination;
}

}  // namespace tavik::pemberk
