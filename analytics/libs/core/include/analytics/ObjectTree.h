#pragma once

#include <list>
#include <map>
#include <utility>
#include <vector>

namespace analytics {

using IntVecMap = std::map<unsigned, std::vector<unsigned>>;

// Renames, splits, merges and ends of tracked objects in one frame. Copyable
// value.
class ObjectTree {
 public:
  void AddRenameNode(unsigned from, unsigned to);
  // The first record of a key is stored as given; a later one is joined with
  // it as a sorted union (an id occurs as often as in the list holding it most).
  void AddSplitNode(unsigned from, const std::vector<unsigned>& to);
  void AddMergeNode(const std::vector<unsigned>& from, unsigned to);
  void AddDeleteNode(unsigned id);

  const std::list<std::pair<unsigned, unsigned>>& GetRenameNodes() const { return m_renameNodes; }
  const IntVecMap& GetSplitNodes() const { return m_splitNodes; }
  const IntVecMap& GetMergeNodes() const { return m_mergeNodes; }
  const std::list<unsigned>& GetDeleteNodes() const { return m_deleteNodes; }
  bool HasObjectTreeNodes() const;

  bool operator==(const ObjectTree& other) const = default;

 private:
  std::list<std::pair<unsigned, unsigned>> m_renameNodes;
  IntVecMap m_splitNodes;
  IntVecMap m_mergeNodes;
  std::list<unsigned> m_deleteNodes;
};

}  // namespace analytics
