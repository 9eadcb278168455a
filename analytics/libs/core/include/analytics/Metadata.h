#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "analytics/ObjectTree.h"
#include "analytics/TimeStamp.h"
#include "analytics/userdata/Primitives.h"

namespace analytics {

// What an engine hands to its rules: its id, the frame time, its raw output
// record (not owned, valid during the call), an object tree and overlay
// primitives (owned, never missing). One thread at a time.
class Metadata {
 public:
  Metadata(const std::string& id, const TimeStamp& timeStamp);
  ~Metadata();
  Metadata(const Metadata&) = delete;
  Metadata& operator=(const Metadata&) = delete;

  const std::string& Id() const { return m_id; }
  void Id(const std::string& id) { m_id = id; }
  TimeStamp GetTimeStamp() const { return m_timeStamp; }
  void SetTimeStamp(const TimeStamp& timeStamp) { m_timeStamp = timeStamp; }
  size_t DataSize() const { return m_size; }
  void* Data() const { return m_data; }
  void Data(size_t size, void* data);

  // The list takes ownership; null is ignored.
  void Add(userdata::Primitive* primitive);
  userdata::Primitives* Primitives() const { return m_primitives.get(); }

  const ObjectTree& GetObjectTree() const { return m_tree; }
  void SetObjectTree(const ObjectTree& tree) { m_tree = tree; }
  bool HasObjectTreeNodes() const { return m_tree.HasObjectTreeNodes(); }

 private:
  std::string m_id;
  TimeStamp m_timeStamp;
  std::uint32_t m_size = 0;
  void* m_data = nullptr;
  ObjectTree m_tree;
  std::unique_ptr<userdata::Primitives> m_primitives;
};

}  // namespace analytics
