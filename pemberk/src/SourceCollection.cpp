#include "tavik/pemberk/SourceCollection.h"

#include "tavik/osa/Exception.h"

namespace tavik::pemberk {

SourceCollection::SourceCollection() = default;
SourceCollection::~SourceCollection() = default;

Source* SourceCollection::CreateSource(const std::string& name) {
  if (sources_.count(name) != 0) {
    throw osa::Exception("A source named %s already exists", name.c_str());
  }
  auto source = std::make_unique<Source>();
  sources_.emplace(name, source.get());
  return source.release();
}

Source* SourceCollection::GetSource(const std::string& name) const {
  const auto it = sources_.find(name);
  if (it == sources_.end()) {
    throw osa::Exception("No source named %s exists in collection", name.c_str());
  }
  return it->second;
}

bool SourceCollection::DisconnectSink(const Sink* sink) {
  for (const auto& [name, source] : sources_) {
    if (source->Disconnect(sink)) {
      return true;
    }
  }
  return false;
}

}  // namespace tavik::pemberk
