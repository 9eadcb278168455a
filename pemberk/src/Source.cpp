#include "tavik/pemberk/Source.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace tavik::pemberk {

class Source::SourceImpl {
 public:
  bool IsConnected(const Sink* sink) const {
    return std::find(sinks.begin(), sinks.end(), sink) != sinks.end();
  }

  // In connection order, no sink twice. Guarded by mutex.
  std::vector<Sink*> sinks;
  mutable osa::Mutex mutex;
  // Guarded by mutex.
  BufferFormat format;
};

Source::Source() : impl_(std::make_unique<SourceImpl>()) {}
Source::~Source() = default;

void Source::ConnectTo(Sink* sink) {
  osa::MutexAutoLock lock(&impl_->mutex);
  if (impl_->IsConnected(sink)) {
    return;
  }
  if (!sink->GetFormat().IsCompatibleWith(impl_->format)) {
    throw osa::Exception("Incompatible formats");
  }
  impl_->sinks.push_back(sink);
  try {
    sink->PushFormat(impl_->format);
  } catch (...) {
    impl_->sinks.erase(std::find(impl_->sinks.begin(), impl_->sinks.end(), sink));
    throw;
  }
}

bool Source::Disconnect(const Sink* sink) {
  osa::MutexAutoLock lock(&impl_->mutex);
  const auto it = std::find(impl_->sinks.begin(), impl_->sinks.end(), sink);
  if (it == impl_->sinks.end()) {
    return false;
  }
  impl_->sinks.erase(it);
  return true;
}

void Source::PushBuffer(Buffer* buffer) {
  std::unique_ptr<Buffer> owned(buffer);
  osa::MutexAutoLock lock(&impl_->mutex);
  // A handler may connect or disconnect sinks of this source while it runs
  // (the lock is recursive): walk a snapshot, skip the sinks removed
  // meanwhile, and decide at each step whether a later one is still there.
  const std::vector<Sink*> snapshot = impl_->sinks;
  for (std::size_t i = 0; i < snapshot.size() && owned; ++i) {
    Sink* sink = snapshot[i];
    if (!impl_->IsConnected(sink)) {
      continue;
    }
    const bool later =
        std::any_of(snapshot.begin() + static_cast<std::ptrdiff_t>(i) + 1, snapshot.end(),
                    [&](const Sink* s) { return impl_->IsConnected(s); });
    if (later) {
      sink->PushBuffer(owned->Duplicate());
    } else {
      sink->PushBuffer(owned.release());
    }
  }
}

BufferFormat Source::GetFormat() const {
  osa::MutexAutoLock lock(&impl_->mutex);
  return impl_->format;
}

void Source::SetFormat(const BufferFormat& format) {
  osa::MutexAutoLock lock(&impl_->mutex);
  const std::vector<Sink*> snapshot = impl_->sinks;
  for (Sink* sink : snapshot) {
    if (!sink->GetFormat().IsCompatibleWith(format)) {
      throw osa::Exception("Incompatible formats");
    }
    sink->PushFormat(format);
  }
  impl_->format = format;
}

}  // namespace tavik::pemberk
