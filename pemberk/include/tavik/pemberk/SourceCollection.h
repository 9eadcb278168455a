#pragma once

#include <map>
#include <string>

#include "tavik/pemberk/Sink.h"
#include "tavik/pemberk/Source.h"

namespace tavik::pemberk {

// A plug-in's named outputs. A source, once created, stays valid for the rest
// of the process: the collection never destroys it, since a sink may still
// be pushed into through it while plug-ins are taken down. No lock.
class SourceCollection {
 public:
  SourceCollection();
  SourceCollection(const SourceCollection&) = delete;
  SourceCollection& operator=(const SourceCollection&) = delete;
  virtual ~SourceCollection();

  // Throws "A source named <name> already exists".
  Source* CreateSource(const std::string& name);
  // Throws "No source named <name> exists in collection".
  Source* GetSource(const std::string& name) const;
  // Disconnects `sink` from the first source (in name order) that has it;
  // false when none had.
  bool DisconnectSink(const Sink* sink);

 private:
  std::map<std::string, Source*> sources_;
};

}  // namespace tavik::pemberk
