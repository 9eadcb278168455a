#include "tavik/pemberk/SourceCollection.h"

#include <memory>
#include <mutex>
#include <vector>

#include "tavik/osa/Exception.h"

namespace tavik::pemberk {
namespace {

// Every source a collection made: they stay valid, and reachable, for the
// rest of the process. Never destroyed, so that no exit-time destructor
// pulls a source from under a thread still pushing into it.
void KeepForTheProcess(std::unique_ptr<Source> source) {
  static auto* mutex = new std::mutex;
  static auto* sources = new std::vector<std::unique_ptr<Source>>;
  std::lock_guard<std::mutex> lock(*mutex);
  sources->push_back(std::move(source));
}

}  // namespace

SourceCollection::SourceCollection() = default;
SourceCollection::~SourceCollection() = default;

Source* SourceCollection::CreateSource(const std::string& name) {
  if (sources_.count(name) != 0) {
    throw osa::Exception("A source named %s already exists", name.c_str());
  }
  auto source = std::make_unique<Source>();
  Source* created = source.get();
  sources_.emplace(name, created);
  KeepForTheProcess(std::move(source));
  return created;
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
