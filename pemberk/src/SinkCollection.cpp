#include "tavik/pemberk/SinkCollection.h"

namespace tavik::pemberk {

SinkCollection::SinkCollection(Sink* sink) : sink_(sink) {}
SinkCollection::~SinkCollection() = default;

Sink* SinkCollection::OnGetSink(const std::string& name) {
  return name == "default" ? sink_.get() : nullptr;
}

}  // namespace tavik::pemberk
